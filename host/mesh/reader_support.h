// What the mesh file readers share: messages naming the file and line, lines and words of a
// text, numbers, binary values, and welding a file's parts into one mesh.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/mesh/mesh.h"
#include "host/mesh/mesh_build.h"
#include "host/mesh/mesh_io.h"

namespace qhost {
namespace meshread {

// A token as a message shows it: at most 32 bytes, unprintable bytes as '?'.
std::string shown(std::string_view token);

// A statement's keyword for a message: "'mtllib'" when it looks like one (at most 16 letters,
// digits or '_'), else "at the start of the line" unquoted, so that a file that is no mesh
// (a list of accounts, a key) is never shown in a message.
std::string shownKeyword(std::string_view key);

// The shortest text of a value that reads back as it: integers without a fraction or exponent
// below 1e18 (1000000, 2147483648), others as 0.1, 1e30, 1e-310.
std::string numberText(double value);

template <typename Count>
std::string plural(Count count, const char* singular, const char* pluralForm) {
  return std::to_string(count) + " " + (count == 1 ? singular : pluralForm);
}

// The file a reader works on, for messages, and where its warnings go (nowhere when
// `warnings` is null).
class Where {
 public:
  explicit Where(const std::string& name, std::vector<std::string>* warnings = nullptr)
      : name_(name), warnings_(warnings ? warnings : &ignored_) {}

  const std::string& name() const { return name_; }
  // The memory the reading may take (0: no bound) and the bytes of the file held meanwhile.
  void limitMemory(uint64_t limit, uint64_t held) {
    memoryLimit_ = limit;
    held_ = held;
  }
  uint64_t memoryLimit() const { return memoryLimit_; }
  uint64_t held() const { return held_; }
  std::vector<std::string>& warnings() const { return *warnings_; }
  void warnAt(int64_t line, const std::string& what) const {
    warnings_->push_back(name_ + ":" + std::to_string(line) + ": " + what);
  }

  [[noreturn]] void fail(const std::string& what) const { throw MeshError(name_ + ": " + what); }
  [[noreturn]] void failAt(int64_t line, const std::string& what) const {
    throw MeshError(name_ + ":" + std::to_string(line) + ": " + what);
  }
  [[noreturn]] void failRecord(const char* record, int64_t number, const std::string& what) const {
    throw MeshError(name_ + ": " + record + " " + std::to_string(number) + ": " + what);
  }

 private:
  const std::string& name_;
  std::vector<std::string>* warnings_;
  mutable std::vector<std::string> ignored_;
  uint64_t memoryLimit_ = 0, held_ = 0;
};

// Lines of a text, without their "\n", "\r\n" or lone "\r" (old Mac line ends), numbered
// from 1.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  bool next(std::string_view& line) {
    if (offset_ >= text_.size()) return false;
    size_t end = text_.find('\n', offset_);
    size_t stop = end == std::string_view::npos ? text_.size() : end;
    // A '\r' before the end of the line ends it too, unless it is the '\r' of "\r\n".
    const size_t cr = text_.substr(offset_, stop - offset_).find('\r');
    if (cr != std::string_view::npos && offset_ + cr + 1 < stop) end = stop = offset_ + cr;
    line = text_.substr(offset_, stop - offset_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    offset_ = end == std::string_view::npos ? text_.size() : end + 1;
    ++number_;
    return true;
  }
  int64_t number() const { return number_; }
  size_t offset() const { return offset_; }

 private:
  std::string_view text_;
  size_t offset_ = 0;
  int64_t number_ = 0;
};

inline bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Splits a line into words; with `comments`, '#' ends the line.
void split(std::string_view line, std::vector<std::string_view>& words, bool comments);

// Reads the next line that has words; false at the end of the text.
bool nextWords(LineReader& lines, std::vector<std::string_view>& words, bool comments);

enum class Number { Ok, NotFinite, Invalid };

Number parseNumber(std::string_view word, double& value);
bool parseInteger(std::string_view word, int64_t& value);

// A coordinate word of `line`; fails for a NaN, an infinity or anything not a number.
double coordinate(const Where& where, int64_t line, std::string_view word);

// A further number on a line (vertex colour, weight, normal): only its form is checked.
void requireNumber(const Where& where, int64_t line, std::string_view word);

// A line or record number as a polygon's source, capped at INT32_MAX.
int32_t sourceNumber(int64_t number);

// Appends a polygon of `count` consecutive vertices from `first`.
void addPolygon(PolygonSoup& part, int32_t first, int32_t count, int64_t source);

// Welds and builds each part that has faces; several parts become
// sub-geometries; faces that collapse are left out with one warning
// (assembleParts, host/mesh/mesh_assemble.h). `record` names the unit of the
// soups' sources in a binary file ("triangle"); null when they are lines.
Mesh assemble(const Where& where, const std::vector<double>& xyz,
              const std::vector<PolygonSoup>& parts, const char* record);

// Binary value types, by PLY's names (binary STL uses them too).
enum class PlyType : uint8_t { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

size_t plySize(PlyType type);

// One binary value; `bytes` holds plySize(type) bytes.
double decodeBinary(const unsigned char* bytes, PlyType type, bool bigEndian);

// The readers of each format, on a whole file in memory (readMesh in host/mesh/mesh_io.h
// chooses one).
Mesh readObj(std::string_view text, const Where& where);
Mesh readPly(std::string_view data, const Where& where);
Mesh readOff(std::string_view text, const Where& where);
Mesh readStl(std::string_view data, const Where& where);

}  // namespace meshread
}  // namespace qhost
