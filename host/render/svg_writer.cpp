// SVG line pictures: projection, splitting into lines, paths through the lines' pieces.
#include "host/render/svg_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace qhost {

static_assert(static_cast<int>(LineFamily::Other) == static_cast<int>(quillo::kLineFamilyCount),
              "one LineFamily per edge family of the table, in its order, then Other");

LineFamily lineFamily(int32_t lineId) {
  const quillo::QLLineFamily* family = quillo::lineFamilyOf(lineId);
  return family ? static_cast<LineFamily>(family->edges) : LineFamily::Other;
}

const char* lineFamilyName(LineFamily f) {
  return f == LineFamily::Other ? quillo::kOtherLineName
                                : quillo::lineFamilyOf(static_cast<quillo::QLEdgeFamily>(f)).name;
}
const char* lineFamilyColor(LineFamily f) {
  return f == LineFamily::Other ? quillo::kOtherLineColor
                                : quillo::lineFamilyOf(static_cast<quillo::QLEdgeFamily>(f)).color;
}

namespace {

// Makes text fit for a double-quoted XML attribute. Each input character is replaced once, so the
// ampersands added here are not escaped again.
std::string escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void appendNumber(std::string& out, double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  // "-0.00" and trailing zeros only lengthen the file.
  std::string s = buf;
  if (s == "-0.00") s = "0.00";
  while (s.back() == '0') s.pop_back();
  // The decimal point stops the zero stripping, so "100.00" becomes "100." and then "100", not
  // "1".
  if (s.back() == '.') s.pop_back();
  out += s;
}

// Appends the "x y" of a pixel position.
void appendPoint(std::string& d, double x, double y) {
  appendNumber(d, x);
  d += ' ';
  appendNumber(d, y);
}

// The path of a polyline, or an empty string when no vertex lies in front. Vertices nearer than
// the near plane break it into subpaths; a subpath of one vertex is a dot (a zero-length
// segment drawn with round caps). An unbroken closed polyline ends with "Z".
std::string polylinePath(const quillo::JoinedLine& line, const CameraProjection& view) {
  const size_t n = line.vertexCount();
  // A broken loop is drawn as an open polyline that returns to its first vertex.
  std::vector<std::array<double, 2>> pixels;
  // Parallel to pixels. A vertex behind the near plane still gets an entry, {0, 0}, which keeps
  // the indices aligned and is never drawn.
  std::vector<bool> inFront;
  for (size_t i = 0; i < n; ++i) {
    const double p[3] = {line.xyz[3 * i], line.xyz[3 * i + 1], line.xyz[3 * i + 2]};
    double x = 0, y = 0, depth = 0;
    inFront.push_back(view.project(p, x, y, depth));
    pixels.push_back({x, y});
  }
  const bool broken = std::find(inFront.begin(), inFront.end(), false) != inFront.end();
  // Closing with "Z" would join to the start of the last subpath only. With vertices 0 to 3 and 2
  // behind, the repeat gives 0-1 and 3-0.
  if (line.closed && broken && n > 0) {
    pixels.push_back(pixels[0]);
    inFront.push_back(inFront[0]);
  }
  std::string d;
  size_t run = 0;  // vertices of the current subpath
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (!inFront[i]) {
      // The subpath ends at the last vertex in front; the segment crossing the near plane is
      // dropped, not clipped.
      if (run == 1) d += " h0";
      run = 0;
      continue;
    }
    d += run == 0 ? (d.empty() ? "M" : " M") : " L";
    appendPoint(d, pixels[i][0], pixels[i][1]);
    ++run;
  }
  // The loop closes a subpath only on meeting a vertex behind, so the last one is handled here.
  if (run == 1) d += " h0";
  if (line.closed && !broken && n > 0) d += " Z";
  return d;
}

}  // namespace

std::vector<SvgLineRange> lineRanges(const SvgLineSet& set) {
  // Missing ids count as 0, so a set without ids is one silhouette line.
  auto id = [](const std::vector<int32_t>& v, size_t i) { return i < v.size() ? v[i] : 0; };
  std::vector<SvgLineRange> out;
  const size_t n = set.pointCount();
  // end starts one past begin, so each range holds at least one point and the loop advances.
  for (size_t begin = 0; begin < n;) {
    size_t end = begin + 1;
    while (end < n && id(set.lineIds, end) == id(set.lineIds, begin) &&
           id(set.sublineIds, end) == id(set.sublineIds, begin))
      ++end;
    out.push_back({begin, end, id(set.lineIds, begin)});
    begin = end;
  }
  return out;
}

quillo::JoinedLine joinedLine(const SvgLineSet& set, size_t begin, size_t end) {
  const size_t count = end - begin;
  // joinLine gets arrays of exactly count entries, indexed from the line's first point; zeros
  // stand where the set's arrays are short.
  std::vector<float> directions(3 * count, 0.0f), lengths(count, 0.0f);
  for (size_t i = begin; i < end; ++i) {
    for (size_t c = 0; c < 3; ++c)
      if (3 * i + c < set.directions.size())
        directions[3 * (i - begin) + c] = set.directions[3 * i + c];
    if (i < set.lengths.size()) lengths[i - begin] = set.lengths[i];
  }
  return quillo::joinLine(set.positions.data() + 3 * begin, directions.data(), lengths.data(),
                          count, false);
}

namespace {

// Leaves the svg element and the outer group open; the caller must append both closing tags. The
// viewBox equals the pixel size, so projected coordinates are written unscaled.
void documentStart(std::string& out, int width, int height, double strokeWidth) {
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
         "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) +
         " " + std::to_string(height) + "\">\n";
  // SVG paints in document order, so the background comes before the paths.
  out += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  out += "<g fill=\"none\" stroke-width=\"";
  appendNumber(out, strokeWidth);
  out += "\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n";
}

// A path of a line of the given family; `classes` and `attributes` follow the family's.
void appendPath(std::string& out, int32_t lineId, const char* classes,
                const std::string& attributes, const std::string& d) {
  const LineFamily family = lineFamily(lineId);
  out += "<path class=\"";
  out += lineFamilyName(family);
  out += classes;
  out += "\" stroke=\"";
  out += lineFamilyColor(family);
  out += "\"" + attributes + " d=\"" + d + "\"/>\n";
}

// The path of a run: its points projected (a run lies wholly in front of the near plane).
std::string runPath(const Polyline3& line, const LineRun& run, const CameraProjection& view) {
  const std::vector<double> points = runPoints(line, run);
  std::string d;
  // runPoints ends a loop with its first point again: 5 points give 4 vertices, and "Z" draws the
  // last edge.
  const size_t n = run.loop ? points.size() / 3 - 1 : points.size() / 3;  // a loop: no repeat
  for (size_t i = 0; i < n; ++i) {
    double x = 0, y = 0, depth = 0;
    view.project(&points[3 * i], x, y, depth);
    d += i == 0 ? "M" : " L";
    appendPoint(d, x, y);
  }
  if (n == 1) d += " h0";
  if (run.loop && n > 1) d += " Z";
  return d;
}

// A run in the picture: its points projected, those within kDropPixels of the one kept before
// left out.
struct Stroke {
  int32_t lineId = 0;
  bool hidden = false, loop = false, used = false;
  std::vector<std::array<double, 2>> points;
};

Stroke strokeOf(const RunLine& line, const LineRun& run, const CameraProjection& view) {
  Stroke s;
  s.lineId = line.lineId;
  s.hidden = run.hidden;
  s.loop = run.loop;
  const std::vector<double> points = runPoints(line.line, run);
  const size_t n = run.loop ? points.size() / 3 - 1 : points.size() / 3;
  for (size_t i = 0; i < n; ++i) {
    double x = 0, y = 0, depth = 0;
    view.project(&points[3 * i], x, y, depth);
    if (!s.points.empty() &&
        std::hypot(x - s.points.back()[0], y - s.points.back()[1]) < kDropPixels)
      continue;
    s.points.push_back({x, y});
  }
  return s;
}

std::string strokePath(const std::vector<std::array<double, 2>>& points, bool closed) {
  std::string d;
  for (size_t i = 0; i < points.size(); ++i) {
    d += i == 0 ? "M" : " L";
    appendPoint(d, points[i][0], points[i][1]);
  }
  if (points.size() == 1) d += " h0";
  if (closed && points.size() > 2) d += " Z";
  return d;
}

// The strokes of one set joined end to end into chains of one family and state, in the order of
// their first runs: each chain grows at its end, then at its start, by a stroke (either way
// round) whose end lies within kJoinPixels.
std::vector<Stroke> joinedStrokes(std::vector<Stroke> strokes) {
  auto key = [](const std::array<double, 2>& p, long dx, long dy) {
    return (int64_t(std::floor(p[0] / kJoinPixels)) + dx) * 1000003 +
           (int64_t(std::floor(p[1] / kJoinPixels)) + dy);
  };
  std::unordered_map<int64_t, std::vector<size_t>> ends;  // stroke ends: 2 s and 2 s + 1
  for (size_t s = 0; s < strokes.size(); ++s) {
    if (strokes[s].loop || strokes[s].points.empty()) continue;
    ends[key(strokes[s].points.front(), 0, 0)].push_back(2 * s);
    ends[key(strokes[s].points.back(), 0, 0)].push_back(2 * s + 1);
  }
  auto same = [](const Stroke& a, const Stroke& b) {
    return lineFamily(a.lineId) == lineFamily(b.lineId) && a.hidden == b.hidden;
  };
  // An unused stroke like `of` with an end within kJoinPixels of p: its end index, or SIZE_MAX.
  auto meeting = [&](const std::array<double, 2>& p, const Stroke& of) {
    for (long dx = -1; dx <= 1; ++dx)
      for (long dy = -1; dy <= 1; ++dy) {
        auto found = ends.find(key(p, dx, dy));
        if (found == ends.end()) continue;
        for (size_t e : found->second) {
          const Stroke& t = strokes[e / 2];
          if (t.used || !same(t, of)) continue;
          const auto& q = e % 2 ? t.points.back() : t.points.front();
          if (std::hypot(q[0] - p[0], q[1] - p[1]) <= kJoinPixels) return e;
        }
      }
    return SIZE_MAX;
  };
  std::vector<Stroke> out;
  for (size_t s = 0; s < strokes.size(); ++s) {
    if (strokes[s].used) continue;
    strokes[s].used = true;
    Stroke chain = strokes[s];
    if (!chain.loop && !chain.points.empty())
      for (int side = 0; side < 2; ++side) {
        if (side == 1) std::reverse(chain.points.begin(), chain.points.end());
        for (size_t e; (e = meeting(chain.points.back(), chain)) != SIZE_MAX;) {
          Stroke& next = strokes[e / 2];
          next.used = true;
          std::vector<std::array<double, 2>> more = next.points;
          if (e % 2) std::reverse(more.begin(), more.end());
          chain.points.insert(chain.points.end(), more.begin() + 1, more.end());
        }
        if (side == 1) std::reverse(chain.points.begin(), chain.points.end());
      }
    // A chain whose ends meet is closed.
    if (!chain.loop && chain.points.size() > 3 &&
        std::hypot(chain.points.front()[0] - chain.points.back()[0],
                   chain.points.front()[1] - chain.points.back()[1]) <= kJoinPixels) {
      chain.points.pop_back();
      chain.loop = true;
    }
    out.push_back(std::move(chain));
  }
  return out;
}

}  // namespace

const char* strokesName(Strokes s) {
  return s == Strokes::Joined ? "joined" : "lines";
}

std::vector<RunLine> runLines(const std::vector<SvgLineSet>& sets, const OccluderIndex& occluders,
                              const LookAt& camera, int width, int height) {
  std::vector<RunLine> out;
  std::vector<Polyline3> polylines;
  for (size_t s = 0; s < sets.size(); ++s)
    for (const SvgLineRange& r : lineRanges(sets[s])) {
      const quillo::JoinedLine joined = joinedLine(sets[s], r.begin, r.end);
      RunLine line;
      line.set = s;
      line.lineId = r.lineId;
      line.line.points.assign(joined.xyz.begin(), joined.xyz.end());
      line.line.closed = joined.closed;
      // Silhouettes follow the smooth surface of their mesh, intersections the crossing of two
      // surfaces, the other families its facets.
      if (lineFamily(r.lineId) == LineFamily::Silhouette) line.line.surface = LineSurface::Smooth;
      if (lineFamily(r.lineId) == LineFamily::Intersection)
        line.line.surface = LineSurface::Intersection;
      polylines.push_back(line.line);
      out.push_back(std::move(line));
    }
  std::vector<std::vector<LineRun>> runs = lineRuns(occluders, polylines, camera, width, height);
  for (size_t l = 0; l < out.size(); ++l) out[l].runs = std::move(runs[l]);
  return out;
}

std::string svgDocument(const std::vector<SvgLineSet>& sets, const std::vector<RunLine>& lines,
                        HiddenLines hidden, const LookAt& camera, int width, int height,
                        double strokeWidth, Strokes strokes) {
  const CameraProjection view(camera, width, height);
  std::string dashed = " stroke-dasharray=\"";
  appendNumber(dashed, kHiddenDash * strokeWidth);
  dashed += ' ';
  appendNumber(dashed, kHiddenGap * strokeWidth);
  dashed += "\" stroke-opacity=\"";
  appendNumber(dashed, kHiddenOpacity);
  dashed += '"';
  std::string out;
  documentStart(out, width, height, strokeWidth);
  size_t next = 0;  // the first line of the set being written
  for (size_t s = 0; s < sets.size(); ++s) {
    out += "<g id=\"" + escaped(sets[s].label) + "\">\n";
    if (strokes == Strokes::Joined) {
      std::vector<Stroke> runs;
      for (; next < lines.size() && lines[next].set == s; ++next)
        for (const LineRun& run : lines[next].runs)
          if (!(run.hidden && hidden == HiddenLines::Remove))
            runs.push_back(strokeOf(lines[next], run, view));
      for (const Stroke& chain : joinedStrokes(std::move(runs)))
        appendPath(out, chain.lineId, chain.hidden ? " hidden" : " visible",
                   chain.hidden && hidden == HiddenLines::Dashed ? dashed : std::string(),
                   strokePath(chain.points, chain.loop));
      out += "</g>\n";
      continue;
    }
    for (; next < lines.size() && lines[next].set == s; ++next)
      for (const LineRun& run : lines[next].runs) {
        if (run.hidden && hidden == HiddenLines::Remove) continue;
        appendPath(out, lines[next].lineId, run.hidden ? " hidden" : " visible",
                   run.hidden && hidden == HiddenLines::Dashed ? dashed : std::string(),
                   runPath(lines[next].line, run, view));
      }
    out += "</g>\n";
  }
  out += "</g>\n</svg>\n";
  return out;
}

std::string svgDocument(const std::vector<SvgLineSet>& sets, const LookAt& camera, int width,
                        int height, double strokeWidth) {
  const CameraProjection view(camera, width, height);
  std::string out;
  documentStart(out, width, height, strokeWidth);
  for (const SvgLineSet& set : sets) {
    out += "<g id=\"" + escaped(set.label) + "\">\n";
    for (const SvgLineRange& r : lineRanges(set)) {
      const std::string d = polylinePath(joinedLine(set, r.begin, r.end), view);
      // An empty path means that no vertex lies in front of the near plane.
      if (!d.empty()) appendPath(out, r.lineId, "", "", d);
    }
    out += "</g>\n";
  }
  out += "</g>\n</svg>\n";
  return out;
}

}  // namespace qhost
