// Small text helpers the command's readers share.
#pragma once

#include <string>
#include <vector>

// text without its leading and trailing blanks, tabs and carriage returns.
std::string trim(const std::string& text);

// The lines of text, without their line feeds; a last line feed ends the
// last line rather than starting an empty one.
std::vector<std::string> split_lines(const std::string& text);
