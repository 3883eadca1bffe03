// Mesh file readers (OBJ, PLY, OFF, STL) and the OBJ writer.
#include "host/mesh_io.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <utility>
#include <vector>

#include "host/mesh_build.h"
#include "host/mesh_gen.h"

namespace qhost {

namespace {

// A token as a message shows it: at most 32 bytes, unprintable bytes as '?'.
std::string shown(std::string_view token) {
  // A multi-byte UTF-8 character turns into one '?' per byte, and a 40-byte token shows as 32
  // characters followed by "...", so hostile or binary input cannot flood or garble a message.
  std::string text;
  for (char c : token.substr(0, 32)) text += (c >= 0x20 && c < 0x7f) ? c : '?';
  if (token.size() > 32) text += "...";
  return text;
}

// Whole numbers go through int64_t because to_chars alone picks the shortest form, which for
// 100000 is "1e+05". The bound keeps the cast in range: infinity equals its own floor but fails
// the bound, and NaN fails the equality, so neither is ever cast.
std::string numberText(double value) {
  if (value == std::floor(value) && std::fabs(value) < 1e18) {
    return std::to_string(static_cast<int64_t>(value));
  }
  char buffer[64];
  // The shortest form of a double that reads back exactly takes at most 24 characters, so the
  // 64-byte buffer cannot run out and the error code needs no test.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Count stays a template parameter so that signed and unsigned counts of different widths print
// without a conversion. Zero takes the plural form: "0 vertices".
template <typename Count>
std::string plural(Count count, const char* singular, const char* pluralForm) {
  return std::to_string(count) + " " + (count == 1 ? singular : pluralForm);
}

// The file a reader works on, for messages.
class Where {
 public:
  explicit Where(const std::string& name) : name_(name) {}

  // The three fail methods throw MeshError and do not return. The attribute lets callers such as
  // coordinate() end in a failure without a dummy return value, and lets code after a check rely
  // on that check having passed.
  [[noreturn]] void fail(const std::string& what) const { throw MeshError(name_ + ": " + what); }
  [[noreturn]] void failAt(int64_t line, const std::string& what) const {
    throw MeshError(name_ + ":" + std::to_string(line) + ": " + what);
  }
  // For binary input, where no line numbers exist. The readers pass record numbers counted from 0,
  // while failAt takes lines counted from 1.
  [[noreturn]] void failRecord(const char* record, int64_t number, const std::string& what) const {
    throw MeshError(name_ + ": " + record + " " + std::to_string(number) + ": " + what);
  }

 private:
  // A reference, not a copy: the string passed to the constructor must outlive this object.
  // readMesh keeps it alive for the whole read.
  const std::string& name_;
};

// Lines of a text, without their "\n" or "\r\n", numbered from 1.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  // The returned line is a view into the text, so it stays valid as long as the text does. A last
  // line without a newline is still returned, and a newline at the very end adds no empty line:
  // "a\n\nb" gives "a", "" and "b" with offsets 2, 3 and 4 after them.
  bool next(std::string_view& line) {
    if (offset_ >= text_.size()) return false;
    const size_t end = text_.find('\n', offset_);
    const size_t stop = end == std::string_view::npos ? text_.size() : end;
    line = text_.substr(offset_, stop - offset_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    offset_ = end == std::string_view::npos ? text_.size() : end + 1;
    ++number_;
    return true;
  }
  int64_t number() const { return number_; }
  // The byte just past the newline of the last line read. PlyReader takes it as the start of the
  // body once the header has been read, so no line may be read ahead.
  size_t offset() const { return offset_; }

 private:
  std::string_view text_;
  size_t offset_ = 0;
  int64_t number_ = 0;
};

// '\n' is missing here because LineReader has already cut the text at newlines; startsWithSolid,
// which looks at raw data, tests for it separately.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Splits a line into words; with `comments`, '#' ends the line.
void split(std::string_view line, std::vector<std::string_view>& words, bool comments) {
  // Clearing keeps the vector's capacity, so a reader that passes the same vector for each line
  // soon stops allocating. The words are views into the line's text.
  words.clear();
  size_t i = 0;
  const size_t n = line.size();
  while (i < n) {
    while (i < n && isBlank(line[i])) ++i;
    // A '#' also ends a word it touches: "3#note" gives the word "3", and the next round of the
    // loop then stops here at the '#'.
    if (i == n || (comments && line[i] == '#')) break;
    const size_t start = i;
    while (i < n && !isBlank(line[i]) && !(comments && line[i] == '#')) ++i;
    words.push_back(line.substr(start, i - start));
  }
}

// Reads the next line that has words; false at the end of the text.
bool nextWords(LineReader& lines, std::vector<std::string_view>& words, bool comments) {
  // Blank lines are skipped, and with `comments` so are lines holding only a comment. They still
  // count, so lines.number() names the true line of the file; after a false result it is the last
  // line of the text.
  std::string_view line;
  while (lines.next(line)) {
    split(line, words, comments);
    if (!words.empty()) return true;
  }
  return false;
}

// NotFinite is kept apart from Invalid because the two callers differ: coordinate() refuses both,
// while requireNumber() accepts a NaN or infinity in a value that is not used.
enum class Number { Ok, NotFinite, Invalid };

Number parseNumber(std::string_view word, double& value) {
  // from_chars does not take a leading '+', so one is dropped. It stays in front of a second sign,
  // so that "+-1" is refused instead of being read as -1.
  if (word.size() > 1 && word[0] == '+' && word[1] != '-' && word[1] != '+') word.remove_prefix(1);
  if (word.empty()) return Number::Invalid;
  const char* end = word.data() + word.size();
  const auto result = std::from_chars(word.data(), end, value, std::chars_format::general);
  // The whole word has to be consumed, which refuses "1.5x". This test may come before the range
  // test because from_chars moves ptr past the number even when its value is out of range.
  if (result.ptr != end) return Number::Invalid;
  if (result.ec == std::errc::result_out_of_range) {
    // Overflow or underflow: strtod tells them apart (infinity or a tiny value).
    const std::string copy(word);
    // strtod needs a terminating null, which a view into the file does not have, hence the copy.
    // "1e999" becomes infinity and ends as NotFinite; "1e-999" becomes zero or a tiny value and
    // ends as Ok.
    value = std::strtod(copy.c_str(), nullptr);
  } else if (result.ec != std::errc()) {
    return Number::Invalid;
  }
  return std::isfinite(value) ? Number::Ok : Number::NotFinite;
}

// Accepts a decimal integer that fills the whole word and fits int64_t. "3.0" and "7x" fail
// because characters are left over, and a number too large fails through the error code. The value
// may be used only after a true result.
bool parseInteger(std::string_view word, int64_t& value) {
  if (word.size() > 1 && word[0] == '+' && word[1] != '-' && word[1] != '+') word.remove_prefix(1);
  if (word.empty()) return false;
  const char* end = word.data() + word.size();
  const auto result = std::from_chars(word.data(), end, value);
  return result.ptr == end && result.ec == std::errc();
}

double coordinate(const Where& where, int64_t line, std::string_view word) {
  double value = 0;
  switch (parseNumber(word, value)) {
    case Number::Ok:
      return value;
    case Number::NotFinite:
      where.failAt(line, "NaN or infinite coordinate '" + shown(word) + "'");
    case Number::Invalid:
      // Leaves the switch for the failure below, which throws; no path returns the placeholder
      // zero.
      break;
  }
  where.failAt(line, "'" + shown(word) + "' is not a number");
}

// A further number on a line (vertex colour, weight, normal): only its form is checked.
void requireNumber(const Where& where, int64_t line, std::string_view word) {
  double value = 0;
  if (parseNumber(word, value) == Number::Invalid) {
    where.failAt(line, "'" + shown(word) + "' is not a number");
  }
}

// Source numbers are stored as int32_t, so a line number past INT32_MAX is held at that maximum
// instead of wrapping to a negative one.
int32_t sourceNumber(int64_t number) {
  return static_cast<int32_t>(std::min<int64_t>(number, INT32_MAX));
}

// For formats that repeat the coordinates of each corner: the polygon uses `count` consecutive
// points from `first` on. STL triangle 2 has first = 6 and gets the corners 6, 7 and 8; points
// shared between facets are left to the weld in assemble().
void addPolygon(PolygonSoup& part, int32_t first, int32_t count, int64_t source) {
  part.counts.push_back(count);
  for (int32_t k = 0; k < count; ++k) part.indices.push_back(first + k);
  part.sources.push_back(sourceNumber(source));
}

// Welds and builds each part that has faces; several parts become
// sub-geometries. `record` names the unit of the soups' sources in a binary
// file ("triangle"); null when they are lines.
Mesh assemble(const Where& where, const std::vector<double>& xyz,
              const std::vector<PolygonSoup>& parts, const char* record) {
  // All parts index the same xyz array, so a part may use points that were listed before it began.
  std::vector<Mesh> pieces;
  for (const PolygonSoup& part : parts) {
    if (part.counts.empty()) continue;
    if (part.indices.size() > static_cast<size_t>(INT32_MAX)) where.fail("too many face corners");
    Mesh piece;
    // A result of zero or more is the number of the refused polygon within this part. It is looked
    // up in part.sources to name the line or record it came from, which is why sources must run
    // parallel to counts.
    const int64_t bad = buildWeldedPiece(xyz, part, piece).first;
    if (bad >= 0) {
      const char* what = "face has fewer than three distinct points";
      if (record) where.failRecord(record, part.sources[bad], what);
      where.failAt(part.sources[bad], what);
    }
    pieces.push_back(std::move(piece));
  }
  if (pieces.empty()) where.fail("no faces");
  // A single piece is returned as it is, without going through mergeParts. The explicit move is
  // needed because an element of a vector is not moved implicitly on return.
  if (pieces.size() == 1) return std::move(pieces.front());
  return mergeParts(pieces);
}

// Known statements that carry nothing this reader uses. The match is exact and case-sensitive, and
// a key found neither here nor in readObj's own branches is an error, so a misspelt statement is
// reported and not dropped silently.
bool ignoredObjStatement(std::string_view key) {
  static const char* const kIgnored[] = {
      "vt",     "vn",     "vp",     "l",        "p",          "s",         "usemtl",
      "mtllib", "lod",    "maplib", "usemap",   "shadow_obj", "trace_obj", "ctech",
      "stech",  "cstype", "deg",    "bmat",     "step",       "curv",      "curv2",
      "surf",   "parm",   "trim",   "hole",     "scrv",       "sp",        "end",
      "con",    "mg",     "bevel",  "c_interp", "d_interp",   "call",      "csh"};
  for (const char* ignored : kIgnored) {
    if (key == ignored) return true;
  }
  return false;
}

// The vertex of an OBJ face corner (v, v/vt, v//vn or v/vt/vn), 0-based.
int32_t objCorner(const Where& where, int64_t line, std::string_view word, int64_t vertexCount) {
  // Without a slash the position is npos, and substr(0, npos) then yields the whole word as the
  // vertex number.
  const size_t slash = word.find('/');
  int64_t index = 0;
  bool valid = parseInteger(word.substr(0, slash), index);
  if (valid && slash != std::string_view::npos) {
    // vt and vn are ignored, but must be integers or empty.
    std::string_view rest = word.substr(slash + 1);
    // Takes at most two items after the first slash. For "7//3" the first item is empty, the
    // second is "3" and the loop stops. For "1/2/3/4" another slash follows the second item, where
    // part is 1, so the corner is refused.
    for (int part = 0; part < 2 && valid; ++part) {
      const size_t next = rest.find('/');
      const std::string_view item = rest.substr(0, next);
      int64_t unused = 0;
      valid = item.empty() || parseInteger(item, unused);
      if (next == std::string_view::npos) break;
      rest = rest.substr(next + 1);
      valid = valid && part == 0;
    }
  }
  if (!valid) where.failAt(line, "bad face corner '" + shown(word) + "'");
  // Positive numbers count from 1, negative ones back from the latest vertex read: with 10
  // vertices, 1 and -10 both give 0, -1 gives 9, and -11 gives -1, which is refused. Zero names no
  // vertex.
  const int64_t vertex = index > 0 ? index - 1 : vertexCount + index;
  if (index == 0 || vertex < 0 || vertex >= vertexCount) {
    where.failAt(line, "face index " + std::to_string(index) + " out of range (" +
                           plural(vertexCount, "vertex", "vertices") + ")");
  }
  return static_cast<int32_t>(vertex);
}

Mesh readObj(std::string_view text, const Where& where) {
  std::vector<double> xyz;
  // One part exists from the start, so faces that come before the first "o" or "g" have a place
  // and parts.back() is valid.
  std::vector<PolygonSoup> parts(1);
  std::vector<std::string_view> words;
  LineReader lines(text);
  std::string_view line;
  while (lines.next(line)) {
    split(line, words, true);
    if (words.empty()) continue;
    const int64_t n = lines.number();
    const std::string_view key = words[0];
    if (key == "v") {
      // The key counts as a word, so 4 to 8 words mean 3 to 7 numbers. The first three are the
      // position; the others are checked for form and dropped.
      if (words.size() < 4 || words.size() > 8) {
        where.failAt(n, "vertex has " + plural(words.size() - 1, "number", "numbers") +
                            " (expected 3 to 7)");
      }
      for (size_t k = 1; k <= 3; ++k) xyz.push_back(coordinate(where, n, words[k]));
      for (size_t k = 4; k < words.size(); ++k) requireNumber(where, n, words[k]);
      if (xyz.size() / 3 > static_cast<size_t>(INT32_MAX)) where.failAt(n, "too many vertices");
    } else if (key == "f" || key == "fo") {
      const int64_t corners = static_cast<int64_t>(words.size()) - 1;
      if (corners < 3) {
        where.failAt(n, "face has " + plural(corners, "point", "points") + " (needs at least 3)");
      }
      PolygonSoup& part = parts.back();
      // Counted at this line and not at the end of the file, because negative numbers are relative
      // to the vertices read so far. It follows that a face cannot use a vertex listed after it.
      const int64_t vertexCount = static_cast<int64_t>(xyz.size() / 3);
      for (size_t k = 1; k < words.size(); ++k) {
        part.indices.push_back(objCorner(where, n, words[k], vertexCount));
      }
      part.counts.push_back(static_cast<int32_t>(corners));
      part.sources.push_back(sourceNumber(n));
    } else if (key == "o" || key == "g") {
      // A new part opens only once the current one has faces, so an "o" followed directly by a "g"
      // does not leave an empty part behind. Vertex numbering runs on across parts.
      if (!parts.back().counts.empty()) parts.emplace_back();
    } else if (!ignoredObjStatement(key)) {
      where.failAt(n, "unknown statement '" + shown(key) + "'");
    }
  }
  return assemble(where, xyz, parts, nullptr);
}

enum class PlyType : uint8_t { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

// Each type has an old and a sized name, such as "uchar" and "uint8". An unknown name returns
// false and leaves `type` unchanged.
bool plyType(std::string_view name, PlyType& type) {
  static const std::pair<const char*, PlyType> kTypes[] = {
      {"char", PlyType::Int8},      {"int8", PlyType::Int8},       {"uchar", PlyType::UInt8},
      {"uint8", PlyType::UInt8},    {"short", PlyType::Int16},     {"int16", PlyType::Int16},
      {"ushort", PlyType::UInt16},  {"uint16", PlyType::UInt16},   {"int", PlyType::Int32},
      {"int32", PlyType::Int32},    {"uint", PlyType::UInt32},     {"uint32", PlyType::UInt32},
      {"float", PlyType::Float32},  {"float32", PlyType::Float32}, {"double", PlyType::Float64},
      {"float64", PlyType::Float64}};
  for (const auto& entry : kTypes) {
    if (name == entry.first) {
      type = entry.second;
      return true;
    }
  }
  return false;
}

// The result is at least 1 on every path; readBinary divides by it.
size_t plySize(PlyType type) {
  switch (type) {
    case PlyType::Int8:
    case PlyType::UInt8:
      return 1;
    case PlyType::Int16:
    case PlyType::UInt16:
      return 2;
    case PlyType::Int32:
    case PlyType::UInt32:
    case PlyType::Float32:
      return 4;
    case PlyType::Float64:
      return 8;
  }
  return 1;
}

// One binary value; `bytes` holds plySize(type) bytes.
double decodeBinary(const unsigned char* bytes, PlyType type, bool bigEndian) {
  const size_t size = plySize(type);
  uint64_t raw = 0;
  // The value is put together with shifts, so the result does not depend on the byte order of the
  // host and the bytes need no alignment. The bytes 01 02 give 258 when big-endian (weights 1 and
  // 0) and 513 when little-endian.
  for (size_t i = 0; i < size; ++i) {
    const size_t weight = bigEndian ? size - 1 - i : i;
    raw |= static_cast<uint64_t>(bytes[i]) << (8 * weight);
  }
  // Undoes two's complement in unsigned arithmetic. For the Int8 byte 0xFE, raw is 254 and top is
  // 128, so the result is -(256 - 254) = -2. It serves sizes up to 4 bytes, whose values a double
  // holds exactly.
  auto signedValue = [raw, size] {
    const uint64_t top = uint64_t{1} << (8 * size - 1);
    return raw >= top ? -static_cast<double>(2 * top - raw) : static_cast<double>(raw);
  };
  switch (type) {
    case PlyType::Int8:
    case PlyType::Int16:
    case PlyType::Int32:
      return signedValue();
    case PlyType::UInt8:
    case PlyType::UInt16:
    case PlyType::UInt32:
      return static_cast<double>(raw);
    case PlyType::Float32: {
      // The bits are copied into the float with memcpy, since reading them through a pointer of
      // another type would be undefined behaviour.
      const uint32_t bits = static_cast<uint32_t>(raw);
      float value;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
    case PlyType::Float64: {
      double value;
      std::memcpy(&value, &raw, sizeof value);
      return value;
    }
  }
  return 0;
}

struct PlyProperty {
  std::string name;
  bool list = false;
  PlyType countType = PlyType::UInt8;  // lists only
  PlyType type = PlyType::Float32;     // the value type (of the items, for a list)
};

// Elements, and the properties within each, stay in header order. The body stores its values in
// that same order without any tags, so reordering these vectors would misread it.
struct PlyElement {
  std::string name;
  uint64_t count = 0;
  int64_t line = 0;  // header line of the element statement
  std::vector<PlyProperty> properties;
};

// None means that no format line has been seen yet; readHeader refuses to finish in that state.
enum class PlyFormat { None, Ascii, LittleEndian, BigEndian };

// The role of a property while reading the body: vertex x/y/z, the face
// list, or anything else (skipped).
struct PlyRoles {
  // SIZE_MAX stands for "not found". It matches no real position, so comparisons such as e ==
  // roles_.vertexElement are simply false for an absent element.
  size_t vertexElement = SIZE_MAX;
  size_t faceElement = SIZE_MAX;
  size_t axisProperty[3] = {SIZE_MAX, SIZE_MAX, SIZE_MAX};
  size_t faceProperty = SIZE_MAX;
};

class PlyReader {
 public:
  PlyReader(std::string_view data, const Where& where) : data_(data), where_(where), lines_(data) {}

  // The order of the steps matters. readHeader leaves lines_ at the first byte of the body,
  // findRoles fills in the vertex count, and checkSizes needs both before it reserves memory.
  // Moving part_ out at the end means a reader object serves for one read.
  Mesh read() {
    readHeader();
    findRoles();
    checkSizes();
    if (format_ == PlyFormat::Ascii) {
      readAscii();
    } else {
      readBinary();
    }
    std::vector<PolygonSoup> parts(1);
    parts.front() = std::move(part_);
    return assemble(where_, xyz_, parts, format_ == PlyFormat::Ascii ? nullptr : "face");
  }

 private:
  void readHeader() {
    std::string_view line;
    std::vector<std::string_view> words;
    if (lines_.next(line)) split(line, words, false);
    if (words.size() != 1 || words[0] != "ply") {
      where_.failAt(1, "not a PLY file (the first line is not 'ply')");
    }
    while (nextWords(lines_, words, false)) {
      const int64_t n = lines_.number();
      const std::string_view key = words[0];
      // Returns at once, so that the line reader stops right behind this line's newline. In a
      // binary file the next byte is already data and must not be searched for words.
      if (key == "end_header") {
        if (format_ == PlyFormat::None) where_.failAt(n, "the PLY header has no format line");
        return;
      }
      if (key == "comment" || key == "obj_info") continue;
      if (key == "format") {
        if (words.size() != 3) where_.failAt(n, "bad format line");
        if (words[1] == "ascii") {
          format_ = PlyFormat::Ascii;
        } else if (words[1] == "binary_little_endian") {
          format_ = PlyFormat::LittleEndian;
        } else if (words[1] == "binary_big_endian") {
          format_ = PlyFormat::BigEndian;
        } else {
          where_.failAt(n, "unknown PLY format '" + shown(words[1]) + "'");
        }
      } else if (key == "element") {
        int64_t count = 0;
        if (words.size() != 3 || !parseInteger(words[2], count) || count < 0) {
          where_.failAt(n, "bad element line (expected: element <name> <count>)");
        }
        elements_.push_back({std::string(words[1]), static_cast<uint64_t>(count), n, {}});
      } else if (key == "property") {
        // A property belongs to the latest element line, and elements_.back() below needs one to
        // exist.
        if (elements_.empty()) where_.failAt(n, "property before any element");
        PlyProperty property;
        bool valid = false;
        if (words.size() == 3) {
          valid = plyType(words[1], property.type);
          property.name = std::string(words[2]);
        } else if (words.size() == 5 && words[1] == "list") {
          property.list = true;
          // A list length has to be an integer type. A line with three words whose type is "list"
          // fails in plyType, so an incomplete list line ends in the same message.
          valid = plyType(words[2], property.countType) && plyType(words[3], property.type) &&
                  property.countType != PlyType::Float32 && property.countType != PlyType::Float64;
          property.name = std::string(words[4]);
        }
        if (!valid) {
          where_.failAt(n,
                        "bad property line (expected: property <type> <name> or property list "
                        "<integer type> <type> <name>)");
        }
        elements_.back().properties.push_back(std::move(property));
      } else {
        where_.failAt(n, "unknown header line '" + shown(key) + "'");
      }
    }
    where_.failAt(lines_.number(), "the file ends in the PLY header (no end_header)");
  }

  void findRoles() {
    for (size_t e = 0; e < elements_.size(); ++e) {
      const PlyElement& element = elements_[e];
      // The first element of each name takes the role. A later one with the same name is read past
      // like any other element.
      if (element.name == "vertex" && roles_.vertexElement == SIZE_MAX) {
        roles_.vertexElement = e;
        static const char* const kAxes[3] = {"x", "y", "z"};
        for (int axis = 0; axis < 3; ++axis) {
          // The search does not stop at a match, so of several scalar properties with the same
          // name the last one supplies the axis. List properties cannot supply one.
          for (size_t p = 0; p < element.properties.size(); ++p) {
            if (!element.properties[p].list && element.properties[p].name == kAxes[axis]) {
              roles_.axisProperty[axis] = p;
            }
          }
          if (roles_.axisProperty[axis] == SIZE_MAX) {
            where_.failAt(element.line,
                          std::string("the vertex element has no property ") + kAxes[axis]);
          }
        }
        if (element.count > static_cast<uint64_t>(INT32_MAX)) {
          where_.failAt(element.line, "too many vertices");
        }
      } else if (element.name == "face" && roles_.faceElement == SIZE_MAX) {
        roles_.faceElement = e;
        for (size_t p = 0; p < element.properties.size(); ++p) {
          const PlyProperty& property = element.properties[p];
          if (property.list &&
              (property.name == "vertex_indices" || property.name == "vertex_index")) {
            roles_.faceProperty = p;
          }
        }
        if (roles_.faceProperty == SIZE_MAX) {
          where_.failAt(element.line, "the face element has no vertex_indices list");
        }
        if (element.count > static_cast<uint64_t>(INT32_MAX)) {
          where_.failAt(element.line, "too many faces");
        }
      }
    }
    // Tested after the loop because the header may declare the faces before the vertices.
    if (roles_.faceElement != SIZE_MAX && roles_.vertexElement == SIZE_MAX) {
      where_.failAt(elements_[roles_.faceElement].line, "faces but no vertex element");
    }
    // Taken from the header, not from the vertices read, so face indices can be range-checked even
    // when the face data comes first in the body.
    vertexCount_ = roles_.vertexElement == SIZE_MAX ? 0 : elements_[roles_.vertexElement].count;
  }

  // Every element needs some bytes (binary: its scalars and list counts;
  // text: a word and a separator per property), so the counts of the header
  // must fit the rest of the file before anything is allocated for them.
  void checkSizes() {
    const bool text = format_ == PlyFormat::Ascii;
    const uint64_t body = data_.size() - lines_.offset();
    uint64_t needed = 0;
    for (const PlyElement& element : elements_) {
      uint64_t least = 0;
      for (const PlyProperty& property : element.properties) {
        // The smallest size of one element. In binary, float x, y and z make 12 bytes, while a
        // list counts only its length field because it may be empty. In text, three properties
        // make 6.
        least += text ? 2 : plySize(property.list ? property.countType : property.type);
      }
      // Without properties `least` is zero and the division below would fail; such an element
      // takes no space in the body.
      if (least == 0 || element.count == 0) continue;
      // Text: the last word of the file may lack its newline.
      const uint64_t available = body + (text ? 1 : 0) - std::min(needed, body);
      // Dividing avoids the overflow that count * least could have with a huge count. With 100
      // bytes left and 12 per element, 100 / 12 = 8, so a count of 9 is refused. In text, "1 2\n3
      // 4" has 7 bytes and just passes for two elements of 4 bytes, thanks to the extra one.
      if (element.count > available / least) {
        const std::string what = "the header declares " + std::to_string(element.count) + " '" +
                                 element.name + "' element" + (element.count == 1 ? "" : "s") +
                                 " of at least " + std::to_string(least) +
                                 " bytes each, the file has " + std::to_string(body) +
                                 " bytes after the header";
        where_.failAt(element.line,
                      text ? "the file is too short: " + what : "truncated binary data: " + what);
      }
      needed += element.count * least;
    }
    // Both counts have passed the size test by now, since findRoles made sure that these elements
    // have properties. Three corners per face is a first guess; larger faces let the vector grow.
    xyz_.reserve(3 * vertexCount_);
    if (roles_.faceElement != SIZE_MAX) {
      const size_t faces = static_cast<size_t>(elements_[roles_.faceElement].count);
      part_.counts.reserve(faces);
      part_.sources.reserve(faces);
      part_.indices.reserve(3 * faces);
    }
  }

  // A list length or face index read as a double: an integer in [0, limit).
  static bool isIndex(double value, double limit) {
    // NaN fails the first comparison. With a limit of 8, 7 passes while 7.5, 8 and -1 do not. The
    // later cast to an integer type relies on this test.
    return value >= 0 && value < limit && value == std::floor(value);
  }

  void readAscii() {
    std::vector<std::string_view> words;
    for (size_t e = 0; e < elements_.size(); ++e) {
      const PlyElement& element = elements_[e];
      // An element without properties occupies no line, so its declared count must not consume
      // any.
      if (element.properties.empty()) continue;
      for (uint64_t r = 0; r < element.count; ++r) {
        if (!nextWords(lines_, words, false)) {
          where_.failAt(lines_.number(), "the file ends after " + std::to_string(r) + " of " +
                                             std::to_string(element.count) + " '" + element.name +
                                             "' element" + (element.count == 1 ? "" : "s"));
        }
        const int64_t n = lines_.number();
        // The next unread word of the line. Each element takes one line, and w has to end exactly
        // at the number of words.
        size_t w = 0;
        double position[3] = {0, 0, 0};
        for (size_t p = 0; p < element.properties.size(); ++p) {
          const PlyProperty& property = element.properties[p];
          if (w >= words.size())
            where_.failAt(n, "the line has fewer values than the header declares");
          if (!property.list) {
            // Stays -1 for any property that is not x, y or z of the vertex element; such a value
            // is checked for form and dropped.
            int axis = -1;
            if (e == roles_.vertexElement) {
              for (int a = 0; a < 3; ++a) axis = roles_.axisProperty[a] == p ? a : axis;
            }
            if (axis >= 0) {
              position[axis] = coordinate(where_, n, words[w]);
            } else {
              requireNumber(where_, n, words[w]);
            }
            ++w;
            continue;
          }
          // The limit is exclusive and counts the length word itself. For "3 0 1 2" it is 4, so a
          // length of 3 passes and 4 is refused. The item loops below can therefore index words
          // without a test of their own.
          double count = 0;
          if (parseNumber(words[w], count) != Number::Ok ||
              !isIndex(count, static_cast<double>(words.size() - w))) {
            where_.failAt(n, "bad list length '" + shown(words[w]) + "' (the line has " +
                                 std::to_string(words.size() - w - 1) + " more values)");
          }
          ++w;
          const size_t items = static_cast<size_t>(count);
          if (e == roles_.faceElement && p == roles_.faceProperty) {
            // The face helpers are shared with the binary reader and take the failure as a
            // callback, here one that names the line. The callback throws, so nothing is stored
            // after a failed check.
            checkFaceSize(items, [&](const std::string& what) { where_.failAt(n, what); });
            for (size_t k = 0; k < items; ++k, ++w) {
              double index = 0;
              if (parseNumber(words[w], index) != Number::Ok) {
                where_.failAt(n, "bad face index '" + shown(words[w]) + "'");
              }
              addIndex(index, [&](const std::string& what) { where_.failAt(n, what); });
            }
            finishFace(items, n);
          } else {
            for (size_t k = 0; k < items; ++k, ++w) requireNumber(where_, n, words[w]);
          }
        }
        if (w != words.size())
          where_.failAt(n, "the line has more values than the header declares");
        // Added only when the whole line has been accepted, with the axes in x, y, z order
        // whatever order the header gives them.
        if (e == roles_.vertexElement) xyz_.insert(xyz_.end(), position, position + 3);
      }
    }
    if (nextWords(lines_, words, false)) {
      where_.failAt(lines_.number(), "data after the last element of the header");
    }
  }

  void readBinary() {
    const bool big = format_ == PlyFormat::BigEndian;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data_.data());
    // Values lie packed one after another with no padding. Each step below checks the space left
    // before it moves the offset, so offset never exceeds the data size and the subtractions from
    // it cannot wrap around.
    size_t offset = lines_.offset();
    for (size_t e = 0; e < elements_.size(); ++e) {
      const PlyElement& element = elements_[e];
      if (element.properties.empty()) continue;
      const char* record = e == roles_.vertexElement ? "vertex"
                           : e == roles_.faceElement ? "face"
                                                     : "element";
      for (uint64_t r = 0; r < element.count; ++r) {
        auto fail = [&](const std::string& what) {
          where_.failRecord(record, static_cast<int64_t>(r), what);
        };
        // Captures offset by reference, so the message gives the position at the time of the
        // failure and not that at the start of the element.
        auto truncated = [&] {
          fail("truncated binary data (element '" + element.name + "' at byte " +
               std::to_string(offset) + " of " + std::to_string(data_.size()) + ")");
        };
        double position[3] = {0, 0, 0};
        for (size_t p = 0; p < element.properties.size(); ++p) {
          const PlyProperty& property = element.properties[p];
          if (!property.list) {
            const size_t size = plySize(property.type);
            if (data_.size() - offset < size) truncated();
            if (e == roles_.vertexElement) {
              for (int axis = 0; axis < 3; ++axis) {
                if (roles_.axisProperty[axis] == p) {
                  position[axis] = decodeBinary(bytes + offset, property.type, big);
                }
              }
            }
            offset += size;
            continue;
          }
          const size_t countSize = plySize(property.countType);
          if (data_.size() - offset < countSize) truncated();
          const double count = decodeBinary(bytes + offset, property.countType, big);
          offset += countSize;
          const size_t itemSize = plySize(property.type);
          // One more than the number of whole items that fit, as isIndex excludes its limit. With
          // 10 bytes left and 4-byte items, 2 fit and room is 3: a length of 2 passes and 3 counts
          // as truncated. This also covers the item loop and the skip below.
          const double room = static_cast<double>((data_.size() - offset) / itemSize) + 1;
          if (!isIndex(count, room)) {
            // The header admits only integer length types, so a refused length is either negative,
            // which takes a signed type, or larger than the data left.
            if (count < 0) fail("negative list length " + numberText(count));
            truncated();
          }
          const size_t items = static_cast<size_t>(count);
          if (e == roles_.faceElement && p == roles_.faceProperty) {
            checkFaceSize(items, fail);
            for (size_t k = 0; k < items; ++k, offset += itemSize) {
              addIndex(decodeBinary(bytes + offset, property.type, big), fail);
            }
            finishFace(items, static_cast<int64_t>(r));
          } else {
            offset += items * itemSize;
          }
        }
        if (e == roles_.vertexElement) {
          // Binary floats can hold any bit pattern, so NaN and infinity are looked for here.
          // Properties that are not an axis are skipped without being decoded.
          for (double value : position) {
            if (!std::isfinite(value)) fail("NaN or infinite coordinate " + numberText(value));
          }
          xyz_.insert(xyz_.end(), position, position + 3);
        }
      }
    }
  }

  template <typename Fail>
  void checkFaceSize(size_t items, const Fail& fail) {
    // Runs before the indices of the face are added, so the total number of corners stays within
    // int32_t.
    if (items < 3) fail("face has " + plural(items, "point", "points") + " (needs at least 3)");
    if (part_.indices.size() + items > static_cast<size_t>(INT32_MAX))
      fail("too many face corners");
  }

  template <typename Fail>
  void addIndex(double index, const Fail& fail) {
    // The index arrives as a double because the header may give the list any type, even float; a
    // fractional or NaN index is refused here, before the cast.
    if (!isIndex(index, static_cast<double>(vertexCount_))) {
      fail("face index " + numberText(index) + " out of range (" +
           plural(vertexCount_, "vertex", "vertices") + ")");
    }
    part_.indices.push_back(static_cast<int32_t>(index));
  }

  // Closes a face after exactly `items` calls of addIndex. The counts are what divides the flat
  // index array into faces, so the two must agree.
  void finishFace(size_t items, int64_t source) {
    part_.counts.push_back(static_cast<int32_t>(items));
    part_.sources.push_back(sourceNumber(source));
  }

  std::string_view data_;
  const Where& where_;
  LineReader lines_;
  PlyFormat format_ = PlyFormat::None;
  std::vector<PlyElement> elements_;
  PlyRoles roles_;
  uint64_t vertexCount_ = 0;
  std::vector<double> xyz_;
  PolygonSoup part_;
};

Mesh readOff(std::string_view text, const Where& where) {
  LineReader lines(text);
  std::vector<std::string_view> words;
  if (!nextWords(lines, words, true)) where.fail("empty file (no OFF header)");
  int64_t n = lines.number();

  // [ST][C][N][4][n]OFF: texture coordinates, colours and normals ride along
  // on the vertex lines; 4D and n-dimensional variants are not read.
  std::string_view keyword = words[0];
  if (keyword.size() < 3 || keyword.substr(keyword.size() - 3) != "OFF") {
    where.failAt(n, "not an OFF file (the first word is not OFF)");
  }
  std::string_view prefix = keyword.substr(0, keyword.size() - 3);
  // Each flag is removed at most once and in this order. "STCNOFF" leaves an empty prefix and is
  // read; "NCOFF" loses only the N, and "4OFF" loses nothing, so both are refused.
  for (const char* flag : {"ST", "C", "N"}) {
    if (prefix.substr(0, std::strlen(flag)) == flag) prefix.remove_prefix(std::strlen(flag));
  }
  if (!prefix.empty()) where.failAt(n, "unsupported OFF variant '" + shown(keyword) + "'");
  if (words.size() > 1 && words[1] == "BINARY") where.failAt(n, "binary OFF is not supported");

  // The counts may follow the keyword on its own line, as in "OFF 8 6 12", or stand on the next
  // line with words. Either way `words` holds only the counts afterwards.
  if (words.size() == 1) {
    if (!nextWords(lines, words, true)) where.failAt(n, "the file ends before the counts line");
    n = lines.number();
  } else {
    words.erase(words.begin());
  }
  int64_t counts[3] = {0, 0, 0};
  // The edge count may be left out. When present it is checked like the others and not used
  // further.
  bool valid = words.size() == 2 || words.size() == 3;
  for (size_t k = 0; valid && k < words.size(); ++k) {
    valid = parseInteger(words[k], counts[k]) && counts[k] >= 0 && counts[k] <= INT32_MAX;
  }
  if (!valid) where.failAt(n, "bad counts line (expected: vertices faces edges)");
  const int64_t vertexCount = counts[0], faceCount = counts[1];
  // Every vertex and face takes a line of at least two bytes: counts beyond that are refused
  // before anything is reserved. The bound is loose on purpose, so that a short malformed line
  // ("2 0 1", "0 0") reaches the check that names it.
  const uint64_t rest = text.size() - lines.offset();
  // Each count is at most INT32_MAX, so the sum stays far inside int64_t. The extra byte allows
  // for a last line without a newline: 8 vertices and 6 faces make 28, so at least 27 bytes must
  // follow.
  if (static_cast<uint64_t>(2 * vertexCount + 2 * faceCount) > rest + 1) {
    where.failAt(n, "the file is too short for " + plural(vertexCount, "vertex", "vertices") +
                        " and " + plural(faceCount, "face", "faces"));
  }

  std::vector<double> xyz;
  xyz.reserve(3 * static_cast<size_t>(vertexCount));
  for (int64_t v = 0; v < vertexCount; ++v) {
    if (!nextWords(lines, words, true)) {
      where.failAt(lines.number(), "the file ends after " + std::to_string(v) + " of " +
                                       plural(vertexCount, "vertex", "vertices"));
    }
    n = lines.number();
    if (words.size() < 3) {
      where.failAt(n, "vertex has " + plural(words.size(), "number", "numbers") + " (needs 3)");
    }
    for (size_t k = 0; k < 3; ++k) xyz.push_back(coordinate(where, n, words[k]));
    for (size_t k = 3; k < words.size(); ++k) requireNumber(where, n, words[k]);
  }

  std::vector<PolygonSoup> parts(1);
  PolygonSoup& part = parts.front();
  part.counts.reserve(static_cast<size_t>(faceCount));
  part.sources.reserve(static_cast<size_t>(faceCount));
  for (int64_t f = 0; f < faceCount; ++f) {
    if (!nextWords(lines, words, true)) {
      where.failAt(lines.number(), "the file ends after " + std::to_string(f) + " of " +
                                       plural(faceCount, "face", "faces"));
    }
    n = lines.number();
    int64_t corners = 0;
    if (!parseInteger(words[0], corners)) {
      where.failAt(n, "bad face size '" + shown(words[0]) + "'");
    }
    if (corners < 3) {
      where.failAt(n, "face has " + plural(corners, "point", "points") + " (needs at least 3)");
    }
    // The cast to unsigned is sound because the corner count is at least 3 here. The check keeps
    // words[k] in the loop below within the line.
    if (static_cast<uint64_t>(corners) > words.size() - 1) {
      where.failAt(n, "face of " + std::to_string(corners) + " points lists " +
                          std::to_string(words.size() - 1) + " values");
    }
    for (int64_t k = 1; k <= corners; ++k) {
      int64_t index = 0;
      if (!parseInteger(words[k], index)) {
        where.failAt(n, "bad face index '" + shown(words[k]) + "'");
      }
      // Indices count from 0 in this format, and a negative one is an error instead of counting
      // back as in OBJ.
      if (index < 0 || index >= vertexCount) {
        where.failAt(n, "face index " + std::to_string(index) + " out of range (" +
                            plural(vertexCount, "vertex", "vertices") + ")");
      }
      part.indices.push_back(static_cast<int32_t>(index));
    }
    for (size_t k = static_cast<size_t>(corners) + 1; k < words.size(); ++k) {
      requireNumber(where, n, words[k]);  // a face colour
    }
    part.counts.push_back(static_cast<int32_t>(corners));
    part.sources.push_back(sourceNumber(n));
  }
  return assemble(where, xyz, parts, nullptr);
}

// Only the ASCII letters of `word` are folded, independent of the locale; `lower` has to be in
// lower case already.
bool equalsLower(std::string_view word, const char* lower) {
  const size_t size = std::strlen(lower);
  if (word.size() != size) return false;
  for (size_t i = 0; i < size; ++i) {
    char c = word[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

bool startsWithSolid(std::string_view data) {
  size_t i = 0;
  while (i < data.size() && (isBlank(data[i]) || data[i] == '\n')) ++i;
  const std::string_view word = data.substr(i, 5);
  if (!equalsLower(word, "solid")) return false;
  // The word must end after its fifth letter, so a file that begins with "solids" does not count.
  // data[i + 5] can be read because the match above proved that five bytes are there.
  return i + 5 == data.size() || isBlank(data[i + 5]) || data[i + 5] == '\n';
}

// The caller must have checked that the data holds 84 + 50 * triangleCount bytes; no bounds are
// tested here.
Mesh readBinaryStl(std::string_view data, const Where& where, uint32_t triangleCount) {
  // Every triangle brings three points of its own, and their numbers have to fit int32_t. The
  // limit also keeps 3 * t from overflowing.
  if (triangleCount > static_cast<uint32_t>(INT32_MAX / 3)) where.fail("too many triangles");
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  std::vector<double> xyz;
  xyz.reserve(9 * static_cast<size_t>(triangleCount));
  std::vector<PolygonSoup> parts(1);
  PolygonSoup& part = parts.front();
  part.counts.reserve(triangleCount);
  part.indices.reserve(3 * static_cast<size_t>(triangleCount));
  part.sources.reserve(triangleCount);
  for (uint32_t t = 0; t < triangleCount; ++t) {
    // The first 84 bytes are the header and the count; each 50-byte record starts with a 12-byte
    // normal, which is skipped. Triangle 1 has its corners at 84 + 50 + 12 = 146. The nine floats
    // take 36 bytes, and the last 2 bytes of the record are not read.
    const unsigned char* corner = bytes + 84 + 50 * static_cast<size_t>(t) + 12;
    for (int k = 0; k < 9; ++k, corner += 4) {
      const double value = decodeBinary(corner, PlyType::Float32, false);
      if (!std::isfinite(value)) {
        where.failRecord("triangle", t, "NaN or infinite coordinate " + numberText(value));
      }
      xyz.push_back(value);
    }
    addPolygon(part, static_cast<int32_t>(3 * t), 3, t);
  }
  return assemble(where, xyz, parts, "triangle");
}

Mesh readAsciiStl(std::string_view text, const Where& where) {
  std::vector<double> xyz;
  // Starts empty, unlike in the other readers: a facet needs an open solid, and "solid" creates a
  // part, so parts.back() is valid by the time a facet ends.
  std::vector<PolygonSoup> parts;
  std::vector<std::string_view> words;
  LineReader lines(text);
  // These flags track the nesting of solid, facet and loop. Each statement tests them first, so
  // one out of place is reported on its own line.
  bool inSolid = false, inFacet = false, inLoop = false;
  int64_t facetLine = 0;
  size_t facetStart = 0;
  while (nextWords(lines, words, false)) {
    const int64_t n = lines.number();
    const std::string_view key = words[0];
    auto require = [&](bool condition, const char* what) {
      if (!condition) where.failAt(n, what);
    };
    if (equalsLower(key, "solid")) {
      require(!inFacet, "'solid' inside a facet");
      // A solid without facets leaves its part empty, and the next solid takes that part over.
      if (parts.empty() || !parts.back().counts.empty()) parts.emplace_back();
      inSolid = true;
    } else if (equalsLower(key, "facet")) {
      require(inSolid, "'facet' outside a solid");
      require(!inFacet, "'facet' inside a facet (missing endfacet)");
      require(words.size() == 5 && equalsLower(words[1], "normal"),
              "bad facet line (expected: facet normal <x> <y> <z>)");
      for (size_t k = 2; k < 5; ++k) requireNumber(where, n, words[k]);
      inFacet = true;
      facetLine = n;
      // The number of points before this facet. At endfacet the difference to the current number
      // gives the corner count, so facets with more than three vertices are accepted as polygons.
      facetStart = xyz.size() / 3;
    } else if (equalsLower(key, "outer")) {
      require(inFacet && !inLoop, "'outer loop' outside a facet");
      require(words.size() == 2 && equalsLower(words[1], "loop"),
              "bad line (expected: outer loop)");
      inLoop = true;
    } else if (equalsLower(key, "vertex")) {
      require(inLoop, "'vertex' outside an outer loop");
      require(words.size() == 4, "bad vertex line (expected: vertex <x> <y> <z>)");
      for (size_t k = 1; k < 4; ++k) xyz.push_back(coordinate(where, n, words[k]));
      if (xyz.size() / 3 > static_cast<size_t>(INT32_MAX)) where.failAt(n, "too many vertices");
    } else if (equalsLower(key, "endloop")) {
      require(inLoop, "'endloop' outside a loop");
      inLoop = false;
    } else if (equalsLower(key, "endfacet")) {
      require(inFacet && !inLoop, "'endfacet' outside a facet or before endloop");
      const size_t corners = xyz.size() / 3 - facetStart;
      if (corners < 3) {
        where.failAt(facetLine,
                     "facet has " + plural(corners, "vertex", "vertices") + " (needs at least 3)");
      }
      addPolygon(parts.back(), static_cast<int32_t>(facetStart), static_cast<int32_t>(corners),
                 facetLine);
      inFacet = false;
    } else if (equalsLower(key, "endsolid")) {
      require(!inFacet, "'endsolid' inside a facet");
      inSolid = false;
    } else {
      where.failAt(n, "unknown STL statement '" + shown(key) + "'");
    }
  }
  // Only an open facet is an error at the end of the text. A missing endsolid is accepted, because
  // finished facets are already stored in their part.
  if (inFacet) {
    where.failAt(lines.number(),
                 "the file ends inside the facet begun on line " + std::to_string(facetLine));
  }
  return assemble(where, xyz, parts, nullptr);
}

Mesh readStl(std::string_view data, const Where& where) {
  const bool text = startsWithSolid(data);
  if (data.size() >= 84) {
    const uint32_t count = static_cast<uint32_t>(decodeBinary(
        reinterpret_cast<const unsigned char*>(data.data()) + 80, PlyType::UInt32, false));
    // Computed in 64 bits, since 50 times a large count does not fit 32. For 12 triangles it is
    // 684. Data that begins with "solid" is taken as binary only at exactly this size and is
    // otherwise read as text; other data may have extra bytes after the last triangle.
    const uint64_t needed = 84 + 50 * static_cast<uint64_t>(count);
    // A binary header may begin with "solid" too; an exact size decides.
    if (needed == data.size() || (!text && needed <= data.size())) {
      return readBinaryStl(data, where, count);
    }
    if (!text) {
      where.fail("truncated binary data: the header declares " +
                 plural(count, "triangle", "triangles") + " (" + std::to_string(needed) +
                 " bytes), the file has " + std::to_string(data.size()) + " bytes");
    }
  } else if (!text) {
    where.fail("truncated binary data: a binary STL has an 84-byte header, the file has " +
               plural(data.size(), "byte", "bytes"));
  }
  return readAsciiStl(data, where);
}

}  // namespace

MeshFormat meshFormatOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a directory name, so "v1.2/mesh" has no extension. Both
  // kinds of slash count as separators.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    throw MeshError(path + ": no file extension (expected .obj, .ply, .off or .stl)");
  }
  std::string extension = path.substr(dot);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (extension == ".obj") return MeshFormat::Obj;
  if (extension == ".ply") return MeshFormat::Ply;
  if (extension == ".off") return MeshFormat::Off;
  if (extension == ".stl") return MeshFormat::Stl;
  throw MeshError(path + ": unknown mesh format '" + shown(path.substr(dot)) +
                  "' (expected .obj, .ply, .off or .stl)");
}

// The readers work on views into `bytes` and keep a reference to `name`, so both must stay alive
// until this call returns.
Mesh readMesh(std::string_view bytes, MeshFormat format, const std::string& name) {
  const Where where(name);
  switch (format) {
    case MeshFormat::Obj:
      return readObj(bytes, where);
    case MeshFormat::Ply:
      return PlyReader(bytes, where).read();
    case MeshFormat::Off:
      return readOff(bytes, where);
    case MeshFormat::Stl:
      return readStl(bytes, where);
  }
  where.fail("unknown mesh format");
}

Mesh readMesh(const std::string& path) {
  // Settled before the file is opened, so a path with an unknown extension fails without touching
  // the disk.
  const MeshFormat format = meshFormatOf(path);
  std::error_code error;
  // On some platforms a directory opens as a stream and fails only when read, so it is caught by
  // name here. The overload with an error code does not throw; a missing path gives false and is
  // reported by the open below.
  if (std::filesystem::is_directory(path, error)) throw MeshError(path + ": is a directory");
  // Cleared so that a failed open does not report the cause of some earlier error. The value is
  // copied right after the failure, before building the message can change it.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int cause = errno;
    throw MeshError(path + ": cannot open file" +
                    (cause ? std::string(" (") + std::strerror(cause) + ")" : std::string()));
  }
  // The braces matter: with parentheses this line would declare a function. The whole file is held
  // in memory while it is parsed.
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw MeshError(path + ": cannot read file");
  return readMesh(bytes, format, path);
}

void writeObj(const Mesh& mesh, std::ostream& out) {
  std::string line;
  char buffer[32];
  auto number = [&](double value) {
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // and it ignores the locale, so the decimal separator is always a point.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    line.push_back(' ');
    line.append(buffer, result.ptr);
  };
  auto index = [&](int32_t point) {
    // OBJ counts points from 1. The addition is done in 64 bits, so the largest int32_t cannot
    // overflow.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, int64_t{point} + 1);
    line.push_back(' ');
    line.append(buffer, result.ptr);
  };

  // A copy, because a mesh without sub-geometries gets one piece that spans all of it; the loop
  // below then handles both cases, and only named pieces write an "o" line.
  std::vector<SubGeometry> pieces = mesh.subGeometries;
  const bool named = !pieces.empty();
  if (!named) pieces.push_back({mesh.pointCount(), mesh.segmentCount(), mesh.triangleCount()});
  const bool facesFromTriangles = mesh.polygonCounts.empty();
  // These positions run on from piece to piece and are not reset, so the points come out in mesh
  // order and the mesh's own indices stay right in the file.
  size_t point = 0, polygon = 0, corner = 0, triangle = 0;
  for (size_t k = 0; k < pieces.size(); ++k) {
    const bool last = k + 1 == pieces.size();
    if (named) out << "o part" << k << '\n';
    const size_t pointEnd = std::min<size_t>(point + pieces[k].pointCount, mesh.pointCount());
    for (; point < pointEnd; ++point) {
      line = "v";
      for (int axis = 0; axis < 3; ++axis) number(mesh.positions[3 * point + axis]);
      line.push_back('\n');
      out << line;
    }
    if (facesFromTriangles) {
      // The last piece takes all remaining triangles whatever its own count says; the others are
      // cut off at the size of the mesh.
      const size_t triangleEnd =
          last ? mesh.triangleCount()
               : std::min<size_t>(triangle + pieces[k].triangleCount, mesh.triangleCount());
      for (; triangle < triangleEnd; ++triangle) {
        line = "f";
        for (int c = 0; c < 3; ++c) index(mesh.triangles[3 * triangle + c]);
        line.push_back('\n');
        out << line;
      }
      continue;
    }
    // A piece's polygons are those that start among its points.
    for (; polygon < mesh.polygonCounts.size(); ++polygon) {
      // The max keeps a negative count from turning into a huge size_t.
      const size_t count = static_cast<size_t>(std::max(mesh.polygonCounts[polygon], 0));
      // Stops when the index array is too short for this polygon. Neither position moves, so later
      // pieces stop here as well.
      if (corner + count > mesh.polygonIndices.size()) break;
      // With pieces of 8 and 4 points, pointEnd is 8 for the first, and a polygon that starts at
      // point 8 waits for the second. This relies on polygons being stored in the order of the
      // pieces; the last piece takes whatever is left.
      if (!last && count > 0 && static_cast<size_t>(mesh.polygonIndices[corner]) >= pointEnd) break;
      line = "f";
      for (size_t c = 0; c < count; ++c) index(mesh.polygonIndices[corner + c]);
      line.push_back('\n');
      out << line;
      corner += count;
    }
  }
}

void writeObj(const Mesh& mesh, const std::string& path) {
  // Binary mode keeps the line ends as "\n" on Windows too.
  std::ofstream out(path, std::ios::binary);
  if (!out) throw MeshError(path + ": cannot open file for writing");
  writeObj(mesh, out);
  // Output may still sit in the stream's buffer. Flushing before the test brings a late failure
  // such as a full disk to light here; in the destructor it would go unnoticed.
  out.flush();
  if (!out) throw MeshError(path + ": cannot write file");
}

}  // namespace qhost
