/*
 * Builds the text in one string, with a stack holding one flag per open container. Keys and values
 * go through BeforeValue, which writes the comma and the indented line break, except right after a
 * key. With a sink, Newline hands over the text once it reaches PieceBytes and Finish the
 * remainder; without one, everything stays for Text.
 */
#include "output/json_writer.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace OrvPlay {

JsonWriter::JsonWriter(Sink sink) : sink_(std::move(sink)) {
  // The extra quarter leaves room for the line that carries the text past PieceBytes, as the size
  // is checked only at a line break.
  text_.reserve(PieceBytes + PieceBytes / 4);
}

void JsonWriter::Finish() {
  text_ += '\n';
  sink_(text_.data(), text_.size());
  text_.clear();
}

void JsonWriter::Newline() {
  // Here the pieces are whole lines.
  if (sink_ && text_.size() >= PieceBytes) {
    sink_(text_.data(), text_.size());
    text_.clear();
  }
  text_ += '\n';
  text_.append(2 * hasValue_.size(), ' ');
}

void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (hasValue_.empty()) return;
  if (hasValue_.back()) text_ += ',';
  hasValue_.back() = true;
  Newline();
}

JsonWriter& JsonWriter::Key(const std::string& key) {
  BeforeValue();
  AppendString(key);
  text_ += ": ";
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::BeginObject() {
  BeforeValue();
  text_ += '{';
  hasValue_.push_back(false);
  return *this;
}

void JsonWriter::Close(char bracket) {
  // The flag is read before the pop, and the pop precedes Newline so that the bracket is indented
  // at the parent's depth. An empty container closes on its own line, as {}.
  const bool any = hasValue_.back();
  hasValue_.pop_back();
  if (any) Newline();
  text_ += bracket;
}

JsonWriter& JsonWriter::EndObject() {
  Close('}');
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  BeforeValue();
  text_ += '[';
  hasValue_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  Close(']');
  return *this;
}

JsonWriter& JsonWriter::String(const std::string& value) {
  BeforeValue();
  AppendString(value);
  return *this;
}

void JsonWriter::AppendString(const std::string& value) {
  text_ += '"';
  // Unsigned, so that UTF-8 bytes from 0x80 up pass through unchanged; as negative chars they
  // would fall under 0x20 and be escaped.
  for (unsigned char c : value) {
    switch (c) {
      case '"':
        text_ += "\\\"";
        break;
      case '\\':
        text_ += "\\\\";
        break;
      case '\n':
        text_ += "\\n";
        break;
      case '\t':
        text_ += "\\t";
        break;
      default:
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof(escape), "\\u%04x", c);
          text_ += escape;
        } else {
          text_ += static_cast<char>(c);
        }
    }
  }
  text_ += '"';
}

JsonWriter& JsonWriter::Int(std::int64_t value) {
  BeforeValue();
  text_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Number(double value, int digits) {
  BeforeValue();
  if (!std::isfinite(value)) {
    text_ += "null";
    return *this;
  }
  char number[64];
  std::snprintf(number, sizeof(number), "%.*f", digits, value);
  text_ += number;
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  text_ += "null";
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  text_ += value ? "true" : "false";
  return *this;
}

}  // namespace OrvPlay
