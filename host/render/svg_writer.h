// SVG pictures of line sets: each line drawn through the pieces of its points, projected
// through the camera as one path in the colour of its line family.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/line_pieces.h"
#include "host/render/camera_values.h"
#include "host/render/visibility.h"
#include "scene/line_families.h"

namespace qhost {

// The family of a line, from its line type code (LineID), as the family table
// (scene/line_families.h) decodes it: one entry per edge family, in its order, and Other for a
// code that names no family.
enum class LineFamily { Intersection, Cluster, Boundary, Crease, Silhouette, Other };

LineFamily lineFamily(int32_t lineId);
// The family table's name ("crease"), or "other".
const char* lineFamilyName(LineFamily family);
// The family table's stroke colour, as an SVG colour ("#1f77b4"), or the colour of "other".
const char* lineFamilyColor(LineFamily family);

// One line set in the form a QuilloLineGet node gives it: per-point arrays, points numbered
// through the set's lines. A line is a maximal run of consecutive points with equal
// (LineID, SublineID): with lineIds {-1, -1, -1, -2, -2} and sublineIds {0, 0, 0, 0, 0},
// points 0-2 are one crease line and points 3-4 one boundary line.
struct SvgLineSet {
  std::string label;              // the set's name in the picture (an id of its group)
  std::vector<float> positions;   // x y z per point
  std::vector<float> directions;  // x y z per point; missing entries count as 0
  std::vector<float> lengths;     // per point; missing entries count as 0
  std::vector<int32_t> lineIds, sublineIds;

  size_t pointCount() const { return positions.size() / 3; }
};

// The points [begin, end) of one line of a set, and its line type code.
struct SvgLineRange {
  size_t begin, end;
  int32_t lineId;
};
// The lines of a set, in order.
std::vector<SvgLineRange> lineRanges(const SvgLineSet& set);
// The connected polyline drawn for points [begin, end) of a set, through the pieces of line
// they stand for (base/line_pieces.h); closed when its ends meet (the arrays carry no
// closed flag). Precondition: begin <= end <= set.pointCount().
quillo::JoinedLine joinedLine(const SvgLineSet& set, size_t begin, size_t end);

// One line of a set with its runs: `line` the polyline drawn for its points (joinedLine),
// `runs` its stretches seen and hidden (lineRuns).
struct RunLine {
  size_t set = 0;  // index into the sets
  int32_t lineId = 0;
  Polyline3 line;
  std::vector<LineRun> runs;
};

// Every line of every set, in order, with its runs seen through `camera` in a width x height
// picture; the visibility of all of them is found in one batch.
std::vector<RunLine> runLines(const std::vector<SvgLineSet>& sets, const OccluderIndex& occluders,
                              const LookAt& camera, int width, int height);

// How the runs of a picture become paths: runs of one family and state (visible or hidden) that
// meet end to end, within kJoinPixels, joined into one path, points within kDropPixels of the
// one before left out (Joined: the strokes a plotter or a vector editor wants); or one path per
// run, as the lines' IDs give them (Lines).
enum class Strokes { Joined, Lines };
// "joined", "lines".
const char* strokesName(Strokes s);
constexpr double kJoinPixels = 0.1, kDropPixels = 0.01;

// Pattern of a dashed hidden run, in stroke widths (dash, gap), and the opacity that makes it
// lighter than the visible lines.
constexpr double kHiddenDash = 4, kHiddenGap = 3, kHiddenOpacity = 0.45;

// An SVG document of width x height pixels on a white background: one group per set (in
// order), one path per line, its joined polyline projected by CameraProjection, stroked
// `strokeWidth` pixels wide in the colour of its family; the path of a closed line ends with
// "Z". A line passing behind the near plane is broken there (and not closed); a line with no
// vertex in front of it is left out, and a line drawn as a single vertex becomes a dot.
std::string svgDocument(const std::vector<SvgLineSet>& sets, const LookAt& camera, int width,
                        int height, double strokeWidth = 1.0);
// The same document with each line drawn as its runs (runLines of the same sets, camera and
// size): one path per run (Strokes::Lines) or per chain of joined runs of one set (Joined),
// whose class is the family and "visible" or "hidden" (class="crease hidden"). A chain whose
// ends meet ends with "Z". Hidden runs are left out (Remove), drawn dashed kHiddenDash on
// kHiddenGap stroke widths at kHiddenOpacity (Dashed), or drawn as the visible ones (Show;
// the scene's "show" draws every line whole instead, with the document above).
// A run that is a whole closed line ends with "Z"; a run of one vertex is a dot.
std::string svgDocument(const std::vector<SvgLineSet>& sets, const std::vector<RunLine>& lines,
                        HiddenLines hidden, const LookAt& camera, int width, int height,
                        double strokeWidth = 1.0, Strokes strokes = Strokes::Joined);

}  // namespace qhost
