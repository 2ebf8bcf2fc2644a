// The service's JSON bodies, parsed without recursion: a reply nested
// thousands of levels deep must not exhaust the stack of the application
// that loaded the module.
#pragma once

#include <rapidjson/document.h>

#include <string>

// One JSON value, optionally surrounded by white space, nothing after it.
// The body ends at its first NUL byte.
inline bool parse_service_json(const std::string& body, rapidjson::Document& json) {
  json.Parse<rapidjson::kParseIterativeFlag>(body.c_str());
  return !json.HasParseError();
}
