// OFF files (OFF, COFF, NOFF, STOFF and their combinations) in text.
#include <cstring>

#include "host/mesh/mesh_assemble.h"
#include "host/mesh/reader_support.h"

namespace qhost {
namespace meshread {

Mesh readOff(std::string_view text, const Where& where) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // UTF-8 byte order mark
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
  for (const char* flag : {"ST", "C", "N"}) {
    if (prefix.substr(0, std::strlen(flag)) == flag) prefix.remove_prefix(std::strlen(flag));
  }
  if (!prefix.empty()) where.failAt(n, "unsupported OFF variant '" + shown(keyword) + "'");
  if (words.size() > 1 && words[1] == "BINARY") where.failAt(n, "binary OFF is not supported");

  if (words.size() == 1) {
    if (!nextWords(lines, words, true)) where.failAt(n, "the file ends before the counts line");
    n = lines.number();
  } else {
    words.erase(words.begin());
  }
  int64_t counts[3] = {0, 0, 0};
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
  if (static_cast<uint64_t>(2 * vertexCount + 2 * faceCount) > rest + 1) {
    where.failAt(n, "the file is too short for " + plural(vertexCount, "vertex", "vertices") +
                        " and " + plural(faceCount, "face", "faces"));
  }

  // The reading and its build (triangles at the least) against the budget before anything is
  // reserved.
  checkReading(where.name(), where.memoryLimit(), where.held(), static_cast<uint64_t>(vertexCount),
               3 * static_cast<uint64_t>(faceCount), static_cast<uint64_t>(faceCount), false);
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
    if (static_cast<uint64_t>(corners) > words.size() - 1) {
      where.failAt(n, "face of " + std::to_string(corners) + " points lists " +
                          std::to_string(words.size() - 1) + " values");
    }
    for (int64_t k = 1; k <= corners; ++k) {
      int64_t index = 0;
      if (!parseInteger(words[k], index)) {
        where.failAt(n, "bad face index '" + shown(words[k]) + "'");
      }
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

}  // namespace meshread
}  // namespace qhost
