/*
 * Turns a Report's list of checks into output for people or programs, and filters text from
 * outside on the way. printable lets through tab, printable ASCII and whole, valid UTF-8
 * sequences, and puts '?' in place of everything else. write_text prints one line per check, with
 * the state padded to six columns and quoted lines indented below it. write_json builds one JSON
 * object with can_sign, exit_status and a checks array in a rapidjson buffer. Report::add returns
 * a reference into the vector, so callers chain field() on it before the next add can reallocate.
 */
#include "report.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "command_line.h"

namespace {

// Each enumerator is covered by the switch.
const char* state_name(CheckState state) {
  switch (state) {
    case CheckState::kOk:
      return "OK";
    case CheckState::kWarn:
      return "WARN";
    case CheckState::kFail:
      return "FAIL";
  }
  // Reached only by a value outside the enumerators, which is then reported as a failure.
  return "FAIL";
}

// The length of the valid UTF-8 sequence starting at text[i], or 0.
std::size_t utf8_length(const std::string& text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  unsigned int min = 0;
  // 0xC0 and 0xC1 could only start overlong two-byte forms, and leads from 0xF5 up exceed
  // U+10FFFF, so these three ranges are the only valid leads.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid, and the bounds are checked before any
  // continuation byte is read.
  if (i + length > text.size()) return 0;
  // The mask keeps the lead's payload bits: 0x1F for length 2, 0x0F for 3 and 0x07 for 4. For
  // example, C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9, which is at least 0x80, so the length is
  // 2.
  unsigned int code = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    // Every continuation byte must have the form 10xxxxxx.
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
  if (code < min || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  return length;
}

}  // namespace

std::string printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      // Newline, carriage return, the other control characters and DEL become '?', so outside text
      // cannot split a check's line.
      out += (c < 0x20 && c != '\t') || c == 0x7F ? '?' : static_cast<char>(c);
      ++i;
    } else if (const std::size_t length = utf8_length(text, i)) {
      out.append(text, i, length);
      i += length;
    } else {
      // A byte that starts no valid sequence is replaced on its own, and scanning resumes at the
      // next byte, so a broken sequence gives one '?' per byte.
      out += '?';
      ++i;
    }
  }
  return out;
}

// Returns the check itself so that calls can be chained. Fields keep the order in which they were
// added.
Check& Check::field(std::string name, std::string value) {
  fields.emplace_back(std::move(name), std::move(value));
  return *this;
}

Check& Report::add(std::string topic, CheckState state, std::string found, std::string fix) {
  Check check;
  check.topic = std::move(topic);
  check.state = state;
  check.found = std::move(found);
  check.fix = std::move(fix);
  checks.push_back(std::move(check));
  return checks.back();
}

// Depends only on can_sign: FAIL or WARN lines on other topics do not change the exit status.
int exit_status(const Report& report) { return report.can_sign ? kExitOk : kExitFailed; }

void write_text(const Report& report, std::ostream& out) {
  for (const Check& check : report.checks) {
    std::string state = state_name(check.state);
    // Pads "OK" and "WARN" to the width of "FAIL" plus two, so every found text starts in the same
    // column as the six-space "      | " prefix of quoted lines.
    state.resize(6, ' ');
    out << state << printable(check.found);
    if (!check.fix.empty()) out << " -- " << printable(check.fix);
    out << "\n";
    for (const std::string& line : check.lines) out << "      | " << printable(line) << "\n";
  }
}

void write_json(const Report& report, std::ostream& out) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> json(buffer);
  const auto text = [&](const std::string& value) { json.String(printable(value).c_str()); };
  json.StartObject();
  json.Key("can_sign");
  json.Bool(report.can_sign);
  json.Key("exit_status");
  json.Int(exit_status(report));
  json.Key("checks");
  json.StartArray();
  for (const Check& check : report.checks) {
    json.StartObject();
    json.Key("topic");
    text(check.topic);
    json.Key("state");
    json.String(state_name(check.state));
    json.Key("found");
    text(check.found);
    // fix, fields and lines are left out when empty, so a reader must take a missing key to mean
    // empty.
    if (!check.fix.empty()) {
      json.Key("fix");
      text(check.fix);
    }
    if (!check.fields.empty()) {
      json.Key("fields");
      json.StartObject();
      for (const auto& [name, value] : check.fields) {
        json.Key(name.c_str());
        text(value);
      }
      json.EndObject();
    }
    if (!check.lines.empty()) {
      json.Key("lines");
      json.StartArray();
      for (const std::string& line : check.lines) text(line);
      json.EndArray();
    }
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  // The whole object is built in the buffer first and then written as one line.
  out << buffer.GetString() << "\n";
}
