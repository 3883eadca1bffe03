// STL files, ASCII or binary: each facet one polygon, each ASCII solid one part.
#include <cmath>
#include <cstring>

#include "host/mesh/mesh_assemble.h"
#include "host/mesh/reader_support.h"

namespace qhost {
namespace meshread {

namespace {

// Folds ASCII capitals of `word` only, so `lower` must already be in lower case. Sizes are
// compared first, so a longer word such as "solids" does not match "solid".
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
  // substr clamps its length, so data that ends early gives a shorter word, which equalsLower
  // rejects. Past that test, i + 5 is at most data.size().
  const std::string_view word = data.substr(i, 5);
  if (!equalsLower(word, "solid")) return false;
  // The word must end here: "solid7" does not count as the keyword.
  return i + 5 == data.size() || isBlank(data[i + 5]) || data[i + 5] == '\n';
}

Mesh readBinaryStl(std::string_view data, const Where& where, uint32_t triangleCount) {
  // Keeps 3 * t within both uint32_t and int32_t below: INT32_MAX / 3 is 715827882, and three
  // times that is 2147483646.
  if (triangleCount > static_cast<uint32_t>(INT32_MAX / 3)) where.fail("too many triangles");
  // Comes before the reserves below, so the estimate is made before their memory is taken. Corners
  // are not shared yet, hence three vertices for each triangle.
  checkReading(where.name(), where.memoryLimit(), where.held(), 3 * uint64_t(triangleCount),
               3 * uint64_t(triangleCount), triangleCount, false);
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  std::vector<double> xyz;
  xyz.reserve(9 * static_cast<size_t>(triangleCount));
  std::vector<PolygonSoup> parts(1);
  PolygonSoup& part = parts.front();
  part.counts.reserve(triangleCount);
  part.indices.reserve(3 * static_cast<size_t>(triangleCount));
  part.sources.reserve(triangleCount);
  for (uint32_t t = 0; t < triangleCount; ++t) {
    // Records of 50 bytes follow the 84-byte header, and the 12 bytes of the normal are skipped:
    // triangle 1 has its corners from byte 146. No bounds are checked here, because readStl calls
    // this only when the size matches the count exactly.
    const unsigned char* corner = bytes + 84 + 50 * static_cast<size_t>(t) + 12;
    for (int k = 0; k < 9; ++k, corner += 4) {
      const double value = decodeBinary(corner, PlyType::Float32, false);
      if (!std::isfinite(value)) {
        where.failRecord("triangle", t, "NaN or infinite coordinate " + numberText(value));
      }
      xyz.push_back(value);
    }
    // Each triangle pushed nine values, so triangle t owns vertices 3t to 3t + 2. Its source is t
    // counted from 0, as in the failure message above.
    addPolygon(part, static_cast<int32_t>(3 * t), 3, t);
  }
  return assemble(where, xyz, parts, "triangle");
}

// With a memory budget, the vertices an ASCII STL states (its "vertex" lines, each a corner of
// a facet), counted in one pass before it is parsed, and the reading estimated from them.
void checkAsciiStlReading(std::string_view text, const Where& where) {
  uint64_t vertices = 0;
  LineReader lines(text);
  for (std::string_view line; lines.next(line);) {
    size_t i = 0;
    while (i < line.size() && isBlank(line[i])) ++i;
    vertices +=
        i + 6 < line.size() && equalsLower(line.substr(i, 6), "vertex") && isBlank(line[i + 6]);
  }
  // A facet needs at least three corners, so vertices / 3 is the most facets the text can validly
  // hold.
  checkReading(where.name(), where.memoryLimit(), where.held(), vertices, vertices, vertices / 3,
               false);
}

Mesh readAsciiStl(std::string_view text, const Where& where) {
  // A limit of 0 means no bound, and the extra pass over the text is then skipped.
  if (where.memoryLimit() > 0) checkAsciiStlReading(text, where);
  std::vector<double> xyz;
  std::vector<PolygonSoup> parts;
  std::vector<std::string_view> words;
  LineReader lines(text);
  // The flags nest: inLoop implies inFacet, and inFacet implies inSolid. The require calls below
  // keep this so.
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
      // A solid without facets leaves its part empty, and the next solid reuses it. Since a facet
      // needs inSolid, parts.back() exists by the time endfacet uses it.
      if (parts.empty() || !parts.back().counts.empty()) parts.emplace_back();
      inSolid = true;
    } else if (equalsLower(key, "facet")) {
      require(inSolid, "'facet' outside a solid");
      require(!inFacet, "'facet' inside a facet (missing endfacet)");
      require(words.size() == 5 && equalsLower(words[1], "normal"),
              "bad facet line (expected: facet normal <x> <y> <z>)");
      // The normal is checked for form and then dropped; a NaN passes here, unlike in a vertex.
      for (size_t k = 2; k < 5; ++k) requireNumber(where, n, words[k]);
      inFacet = true;
      facetLine = n;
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
      // Checked at each vertex, so that the int32_t casts at endfacet cannot overflow.
      if (xyz.size() / 3 > static_cast<size_t>(INT32_MAX)) where.failAt(n, "too many vertices");
    } else if (equalsLower(key, "endloop")) {
      require(inLoop, "'endloop' outside a loop");
      inLoop = false;
    } else if (equalsLower(key, "endfacet")) {
      require(inFacet && !inLoop, "'endfacet' outside a facet or before endloop");
      // With facetStart 6 and 27 values in xyz, the facet has 9 - 6 = 3 corners, vertices 6 to 8.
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
      where.failAt(n, "unknown STL statement " + shownKeyword(key));
    }
  }
  // An open facet was never added to a part, so ending here would lose it silently. A missing
  // endsolid alone is accepted.
  if (inFacet) {
    where.failAt(lines.number(),
                 "the file ends inside the facet begun on line " + std::to_string(facetLine));
  }
  return assemble(where, xyz, parts, nullptr);
}

}  // namespace

Mesh readStl(std::string_view data, const Where& where) {
  // Only a hint: where the size fits a binary file exactly, that wins over the leading word.
  const bool text = startsWithSolid(data);
  if (data.size() >= 84) {
    const uint32_t count = static_cast<uint32_t>(decodeBinary(
        reinterpret_cast<const unsigned char*>(data.data()) + 80, PlyType::UInt32, false));
    // Computed in 64 bits, as a large count times 50 would wrap in 32. A count of 100 needs 5084
    // bytes.
    const uint64_t needed = 84 + 50 * static_cast<uint64_t>(count);
    // A binary header may begin with "solid" too; an exact size decides.
    if (needed == data.size()) return readBinaryStl(data, where, count);
    if (!text) {
      // Too few bytes would be read short; too many hold triangles the count leaves out.
      const uint64_t room = (data.size() - 84) / 50;
      where.fail(std::string(needed > data.size() ? "truncated binary data"
                                                  : "binary data past its count") +
                 ": the header declares " + plural(count, "triangle", "triangles") + " (" +
                 std::to_string(needed) + " bytes), the file has " + std::to_string(data.size()) +
                 " bytes (room for " + plural(room, "triangle", "triangles") + ")");
    }
  } else if (!text) {
    where.fail("truncated binary data: a binary STL has an 84-byte header, the file has " +
               plural(data.size(), "byte", "bytes"));
  }
  // Reached only by data that starts with "solid", since both branches above fail without it.
  return readAsciiStl(data, where);
}

}  // namespace meshread
}  // namespace qhost
