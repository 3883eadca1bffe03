// JSON text written as it is produced, straight into a stream, with no document held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace qhost {

// Writes one JSON value piece by piece as nlohmann's dump() writes a document whose
// floating-point numbers are floats: no spaces, floats in the library's shortest form that reads
// back to the same float (0.1f as 0.1, 1 as 1.0, -0 as -0.0, 1e+20), NaN and infinities as null,
// strings escaped as the library escapes them.
//
// The calls must form one valid value (the writer only places the commas). Text is buffered:
// finish() writes out the rest, and a writer destroyed without it drops what it buffered.
// Errors of the stream are the stream's (an exception it is set to throw passes through).
class JsonWriter {
 public:
  explicit JsonWriter(std::ostream& out);
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void beginArray() { open('['); }
  void endArray() { close(']'); }
  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  // The key of the next value in an object. Throws nlohmann's type_error for a name that is
  // not UTF-8, as dump() does.
  void key(const std::string& name);
  void null();
  void boolean(bool value);
  void integer(int64_t value);
  void number(float value);
  // Writes `text` as it stands, outside any value (a final newline).
  void raw(const char* text);
  // Writes out everything buffered.
  void finish();

 private:
  static constexpr size_t kBufferSize = 1 << 16;
  // The most one number or punctuation mark takes, with its comma.
  static constexpr size_t kMaxToken = 64;

  // Room for one token, the comma before a value included.
  char* reserve();
  void beforeValue();
  void literal(const char* text);
  void open(char bracket);
  void close(char bracket);

  std::ostream& out_;
  std::vector<char> buffer_;
  size_t used_ = 0;
  bool comma_ = false;  // a value was written at this level: the next one needs a comma
};

}  // namespace qhost
