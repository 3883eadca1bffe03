// Shared reading helpers of the mesh file readers.
#include "host/mesh/reader_support.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/mesh/mesh_assemble.h"
#include "host/mesh/mesh_gen.h"

namespace qhost {
namespace meshread {

std::string shown(std::string_view token) {
  std::string text;
  for (char c : token.substr(0, 32)) text += (c >= 0x20 && c < 0x7f) ? c : '?';
  if (token.size() > 32) text += "...";
  return text;
}

std::string shownKeyword(std::string_view key) {
  bool plain = !key.empty() && key.size() <= 16;
  for (char c : key)
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_');
  return plain ? "'" + std::string(key) + "'" : std::string("at the start of the line");
}

std::string numberText(double value) {
  if (value == std::floor(value) && std::fabs(value) < 1e18) {
    return std::to_string(static_cast<int64_t>(value));
  }
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, result.ptr);
  // An exponent as one writes it: 1e30, 1e-310, not 1e+30.
  const size_t e = text.find('e');
  if (e != std::string::npos && e + 1 < text.size() && text[e + 1] == '+') text.erase(e + 1, 1);
  return text;
}

// Splits a line into words; with `comments`, '#' ends the line.
void split(std::string_view line, std::vector<std::string_view>& words, bool comments) {
  words.clear();
  size_t i = 0;
  const size_t n = line.size();
  const char stop = comments ? '#' : '\n';  // a line holds no '\n'
  while (i < n) {
    while (i < n && isBlank(line[i])) ++i;
    if (i == n || line[i] == stop) break;
    const size_t start = i;
    while (i < n && !isBlank(line[i]) && line[i] != stop) ++i;
    words.push_back(line.substr(start, i - start));
  }
}

// Reads the next line that has words; false at the end of the text.
bool nextWords(LineReader& lines, std::vector<std::string_view>& words, bool comments) {
  std::string_view line;
  while (lines.next(line)) {
    split(line, words, comments);
    if (!words.empty()) return true;
  }
  return false;
}

Number parseNumber(std::string_view word, double& value) {
  if (word.size() > 1 && word[0] == '+' && word[1] != '-' && word[1] != '+') word.remove_prefix(1);
  if (word.empty()) return Number::Invalid;
  const char* end = word.data() + word.size();
  const auto result = std::from_chars(word.data(), end, value, std::chars_format::general);
  if (result.ptr != end) return Number::Invalid;
  if (result.ec == std::errc::result_out_of_range) {
    // Overflow or underflow: strtod tells them apart (infinity or a tiny value).
    const std::string copy(word);
    value = std::strtod(copy.c_str(), nullptr);
  } else if (result.ec != std::errc()) {
    return Number::Invalid;
  }
  return std::isfinite(value) ? Number::Ok : Number::NotFinite;
}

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

int32_t sourceNumber(int64_t number) {
  return static_cast<int32_t>(std::min<int64_t>(number, INT32_MAX));
}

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
  const FacePlace place = [record](size_t, int32_t source) {
    return (record ? std::string(record) + " " : std::string("line ")) + std::to_string(source);
  };
  return assembleParts(where.name(), xyz, parts, place, where.warnings(), where.memoryLimit(),
                       where.held());
}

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
  for (size_t i = 0; i < size; ++i) {
    const size_t weight = bigEndian ? size - 1 - i : i;
    raw |= static_cast<uint64_t>(bytes[i]) << (8 * weight);
  }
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

}  // namespace meshread
}  // namespace qhost
