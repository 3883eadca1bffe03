// Wavefront OBJ files: vertices and faces, other statements ignored.
#include "host/mesh/mesh_assemble.h"
#include "host/mesh/reader_support.h"

namespace qhost {
namespace meshread {

namespace {

// readObj walks the text one line at a time, pushes coordinates into one flat array and face
// corners into the current PolygonSoup, and hands both to assemble at the end. Each corner goes
// through objCorner, which resolves it against the vertices read so far, so a face can name only
// vertices stated above it. Keywords in the table below are passed over, while one that is neither
// handled nor listed fails the read. With a memory limit set, checkObjReading first counts through
// the whole text.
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
  const size_t slash = word.find('/');
  int64_t index = 0;
  bool valid = parseInteger(word.substr(0, slash), index);
  if (valid && slash != std::string_view::npos) {
    // vt and vn are ignored, but must be integers or empty.
    std::string_view rest = word.substr(slash + 1);
    // At most two more parts may follow the first slash: "1//3" passes with an empty vt, while
    // "1/2/3/4" still finds a slash in the second part and is refused.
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
  // Positive indices count from 1, negative ones back from the latest vertex: with 8 vertices
  // read, 3 gives 2 and -1 gives 7. Zero names no vertex and is refused below.
  const int64_t vertex = index > 0 ? index - 1 : vertexCount + index;
  if (index == 0 || vertex < 0 || vertex >= vertexCount) {
    where.failAt(line, "face index " + std::to_string(index) + " out of range (" +
                           plural(vertexCount, "vertex", "vertices") + ")");
  }
  return static_cast<int32_t>(vertex);
}

}  // namespace

namespace {

// With a memory budget, the vertices and face corners an OBJ text states, counted in one pass
// before it is parsed, and the reading estimated from them (host/mesh/mesh_assemble.h).
void checkObjReading(std::string_view text, const Where& where) {
  uint64_t vertices = 0, corners = 0, faces = 0;
  LineReader lines(text);
  for (std::string_view line; lines.next(line);) {
    size_t i = 0;
    while (i < line.size() && isBlank(line[i])) ++i;
    // Only one-letter keywords followed by a blank count, which leaves out "vt" and "vn" as well
    // as a bare "v".
    if (i + 1 >= line.size() || !isBlank(line[i + 1])) continue;
    if (line[i] == 'v') {
      ++vertices;
    } else if (line[i] == 'f') {
      ++faces;
      // A corner begins where a blank is followed by a non-blank, so "f 1 2 3" counts 3 however
      // wide the gaps are.
      for (size_t k = i + 1; k + 1 < line.size(); ++k)
        corners += isBlank(line[k]) && !isBlank(line[k + 1]);
    }
  }
  checkReading(where.name(), where.memoryLimit(), where.held(), vertices, corners, faces, false);
}

}  // namespace

Mesh readObj(std::string_view text, const Where& where) {
  // A byte order mark of UTF-8 is no statement.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (where.memoryLimit() > 0) checkObjReading(text, where);
  std::vector<double> xyz;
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
      if (words.size() < 4 || words.size() > 8) {
        where.failAt(n, "vertex has " + plural(words.size() - 1, "number", "numbers") +
                            " (expected 3 to 7)");
      }
      for (size_t k = 1; k <= 3; ++k) xyz.push_back(coordinate(where, n, words[k]));
      for (size_t k = 4; k < words.size(); ++k) requireNumber(where, n, words[k]);
      // Keeps vertex numbers within the int32_t that objCorner returns.
      if (xyz.size() / 3 > static_cast<size_t>(INT32_MAX)) where.failAt(n, "too many vertices");
    } else if (key == "f" || key == "fo") {
      const int64_t corners = static_cast<int64_t>(words.size()) - 1;
      if (corners < 3) {
        where.failAt(n, "face has " + plural(corners, "point", "points") + " (needs at least 3)");
      }
      PolygonSoup& part = parts.back();
      const int64_t vertexCount = static_cast<int64_t>(xyz.size() / 3);
      for (size_t k = 1; k < words.size(); ++k) {
        part.indices.push_back(objCorner(where, n, words[k], vertexCount));
      }
      part.counts.push_back(static_cast<int32_t>(corners));
      part.sources.push_back(sourceNumber(n));
    } else if (key == "o" || key == "g") {
      // A new part opens only once the current one has faces, so an "o" directly followed by a "g"
      // leaves no empty part between them. The vertices stay in one array for all parts, since OBJ
      // indices run on through the file.
      if (!parts.back().counts.empty()) parts.emplace_back();
    } else if (!ignoredObjStatement(key)) {
      where.failAt(n, "unknown statement " + shownKeyword(key));
    }
  }
  return assemble(where, xyz, parts, nullptr);
}

}  // namespace meshread
}  // namespace qhost
