// The program that asked for a signature, as the service and the log are
// told about it.
#pragma once

#include <string>

// The full path of the calling process's executable, however long; empty
// when it cannot be read.
std::string executable_path();

// The last component of path as POSIX basename gives it: "." for an empty
// path, "/" for the root, trailing slashes ignored.
std::string file_name(const std::string& path);
