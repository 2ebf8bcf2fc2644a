// Work done in a child process of its own, so that what it loads and
// initializes (NSS, and through it every module a database lists) starts
// clean each time and cannot hang, crash or leak into the caller.
#pragma once

#include <functional>
#include <string>

// Runs work in a forked child and answers what it answered: empty for
// success, otherwise why it failed. A child that throws, dies or outlives
// timeout_seconds (it is then killed) fails with the reason.
std::string run_in_child(const std::function<std::string()>& work, int timeout_seconds);
