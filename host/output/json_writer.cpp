// Streamed JSON text in the form of nlohmann's dump().
#include "host/output/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <ostream>

namespace qhost {

JsonWriter::JsonWriter(std::ostream& out) : out_(out), buffer_(kBufferSize) {}

char* JsonWriter::reserve() {
  if (used_ + kMaxToken > kBufferSize) finish();
  return buffer_.data() + used_;
}

void JsonWriter::finish() {
  out_.write(buffer_.data(), static_cast<std::streamsize>(used_));
  used_ = 0;
}

void JsonWriter::beforeValue() {
  char* p = reserve();
  if (comma_) {
    *p = ',';
    ++used_;
  }
  comma_ = true;
}

void JsonWriter::open(char bracket) {
  beforeValue();
  buffer_[used_++] = bracket;
  comma_ = false;
}

void JsonWriter::close(char bracket) {
  reserve();
  buffer_[used_++] = bracket;
  comma_ = true;
}

void JsonWriter::key(const std::string& name) {
  beforeValue();
  // Keys are few and short: the library escapes them, exactly as its dump() does.
  const std::string quoted = nlohmann::json(name).dump();
  finish();
  out_.write(quoted.data(), static_cast<std::streamsize>(quoted.size()));
  reserve();
  buffer_[used_++] = ':';
  comma_ = false;
}

void JsonWriter::literal(const char* text) {
  beforeValue();
  const size_t n = std::strlen(text);
  std::memcpy(buffer_.data() + used_, text, n);
  used_ += n;
}

void JsonWriter::null() {
  literal("null");
}

void JsonWriter::boolean(bool value) {
  literal(value ? "true" : "false");
}

void JsonWriter::integer(int64_t value) {
  beforeValue();
  char* p = buffer_.data() + used_;
  used_ = static_cast<size_t>(std::to_chars(p, p + kMaxToken - 1, value).ptr - buffer_.data());
}

void JsonWriter::number(float value) {
  if (!std::isfinite(value)) return null();
  beforeValue();
  // The library's own conversion, so that every float reads as in its dump() (its digits are
  // not always those of std::to_chars, and its exponent form is its own).
  char* p = buffer_.data() + used_;
  used_ =
      static_cast<size_t>(nlohmann::detail::to_chars(p, p + kMaxToken - 1, value) - buffer_.data());
}

void JsonWriter::raw(const char* text) {
  const size_t n = std::strlen(text);
  if (n >= kMaxToken) {
    finish();
    out_.write(text, static_cast<std::streamsize>(n));
    return;
  }
  std::memcpy(reserve(), text, n);
  used_ += n;
}

}  // namespace qhost
