// Line sets: QLLineSet, QLLine, QLLinePoint, the line type codes, and the chain builder's entry
// points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "base/heap_list.h"
#include "base/record_pool.h"
#include "base/vector.h"
#include "scene/line_families.h"

namespace quillo {

class QLGeometry;
class QLLineSet;
struct QLEdge;

// The geometry's edge list that the builder walks for a line type code of kLineIntersection or
// above (the family table's edge list: intersectionEdges, ..., silhouetteEdges for 0 and up).
// Precondition: the code names a family (checked in debug builds).
std::vector<QLEdge*>& familyEdges(QLGeometry& geometry, int32_t lineType);

// `shapeId` of a set that has no viewport shape registered (QuilloLineSet's, or a set whose
// node never created one). Shape IDs handed out by the shape registry never take this value.
constexpr uint32_t kNoShape = 0xFFFFFFFFu;

// One point of a line with its per-point attributes (exposed under the port names in brackets).
// Points are made only by their set (`QLLineSet::newPoint`), which owns their storage.
class QLLinePoint {
 public:
  QLVector3 position;     // [Position]
  QLVector3 direction;    // [Direction] the segment vector the point stands for; not normalised
  QLVector3 normal;       // [Normal] unit length whenever the builder's value was longer than 1e-6
  float length = 0.0f;    // [Length] extent of the segment along `direction`
  float radius = 0.0f;    // [Radius] thickness of the line at the point
  int32_t lineId = 0;     // [LineID] line type code of its line
  int32_t sublineId = 0;  // [SublineID] number of its line within the build that made it
  float color[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // [Color] r, g, b, a

 private:
  friend class QLLineSet;
  QLLinePoint() = default;
};

// One polyline. Lines are made only by their set (`QLLineSet::newLine`); the set owns them and
// their points.
class QLLine {
 public:
  // The points in line order. Entry i is the i-th point; point numbering across a set runs
  // through all points of lines[0], then lines[1], ...: with lines of 3 and 2 points, set point
  // 4 is lines[1]->points[1].
  QLHeapList<QLLinePoint*> points;
  int32_t firstEdge = -1;  // mesh edge at which the builder started the line (swapped by reverse)
  int32_t lastEdge = -1;   // last edge the builder's walk appended; -1 until it appends one
  int32_t lineId = 0;      // line type code (kLine* above, or a view index)
  int32_t sublineId = 0;   // 0 for the first line of a build, then 1, 2, ...
  bool closed = false;     // the walk ended on the edge it started from

  // Adds `point` at the end; the line's set keeps owning it. The caller adds 1 to the set's
  // `pointCount`.
  void appendPoint(QLLinePoint* point) { points.push_back(point); }
  // Empties `points`. The caller subtracts the removed count from the set's `pointCount`; the
  // point records return to the set's storage when the set is next cleared.
  void clearPoints() { points.clear(); }
  // Reverses the order of the points, negates every point's direction and swaps firstEdge and
  // lastEdge. A line of one point keeps its point and gets its direction negated.
  void reverse();
  // Thins the points to the spacing `distance` (see the definition in chaining.cpp); the first
  // and last points always stay. Returns how many points it removed: the caller subtracts that
  // from the set's `pointCount`. Distance 0 keeps every point; NaN removes every inner point.
  uint32_t filterPoints(float distance);
  // Pushes the line's ends out by `extend` (pulls them in when negative): a single point's
  // length grows by the factor (1 + extend); otherwise each end point moves extend / 2 away
  // from its neighbour and its length grows by (1 + extend / 2). No effect for 0 or NaN. The
  // way from the neighbour is normalised when longer than kMinLength `unit`s (the model unit
  // of the geometry the line was built on, see normalizeIfLong).
  void extendEnds(float extend, float unit);

 private:
  friend class QLLineSet;
  QLLine() = default;
};

// A set of lines: the record a line node owns in its user data and sends, copied byte for byte,
// on its `QuilloLine` output.
//
// The record holds its lists as QLHeapLists and its lines and points in pools of its own, so a
// byte copy (copyRecordTo / fromRecord) reaches the same lines and points and can be read without
// owning anything. Such a copy is valid until the owner next clears or rebuilds the set, and a
// reader never clears, builds or appends through it. Only the owning record changes the set.
class QLLineSet {
 public:
  QLLineSet() = default;
  // Clears the set and frees every list, line and point it holds.
  ~QLLineSet();
  QLLineSet(const QLLineSet&) = delete;
  QLLineSet& operator=(const QLLineSet&) = delete;

  // The mesh the lines were last built from; borrowed from the QuilloGetData node's scene data,
  // valid only during the evaluation in which it was set.
  QLGeometry* geometry = nullptr;
  // The polylines in the order they were built or appended; the set owns them.
  QLHeapList<QLLine*> lines;
  float width = 0.0f;           // Width: the radius of every point the builder makes
  float breakAngle = 0.0f;      // BreakAngle in radians; kept, read by nothing
  float filterDistance = 0.0f;  // FilterPoints: spacing kept by the point filter
  float creaseAngle = 0.0f;     // Crease of QuilloCrease, in radians
  float extend = 0.0f;          // Extend: how far the builder pushes line ends out
  uint32_t viewCount = 0;       // number of view points QuilloSilhouette read
  // Total points over all lines, never negative; kept up to date by every operation here and
  // by the callers of QLLine::appendPoint / clearPoints / filterPoints.
  int32_t pointCount = 0;
  bool smoothSilhouette = false;  // SmoothSilhouette of QuilloSilhouette
  // Chain builder state: the mesh point the last midpoint-mode point left from, -1 for none.
  int32_t lastVertex = -1;
  // View positions of QuilloSilhouette; entry i is view point i (line type code i).
  QLHeapList<QLVector3> viewPoints;
  // Facing bias of each view point: entry i belongs to viewPoints[i]. (A QLHeapList rather than
  // the host's float array, so that the byte copy of the record stays plain data.)
  QLHeapList<float> viewBiases;
  bool oglDraw = false;  // OGLDraw; kept, read by nothing (the set's shape is always drawn)
  // ID of the set's registered viewport shape, or kNoShape.
  uint32_t shapeId = kNoShape;

  // Most points a node builds into one set of its own where a few input values choose how many:
  // QuilloSilhouette makes one build per view point (up to twice its silhouette edges each),
  // QuilloLineMerge copies every set it is given, the same one as often as it is connected.
  static constexpr uint64_t kMaxPoints = 20000000;

  // --- Records ---

  // A new line (no points, firstEdge and lastEdge -1, ids 0, open), owned by this set but not yet
  // in `lines`: append it with appendLine. It lives until the set is cleared or destroyed.
  QLLine* newLine();
  // A new point with every field zero, owned by this set, living until the set is cleared or
  // destroyed. Give it to a line with QLLine::appendPoint and add 1 to `pointCount`.
  QLLinePoint* newPoint();
  // Adds a line made by newLine at the end of `lines`. Its points must already be counted.
  void appendLine(QLLine* line) { lines.push_back(line); }

  // --- Set operations ---

  // Destroys every line and point; `lines` empty, `pointCount` 0. Other fields stay. Line and
  // point storage is kept for the next build, so copies made before are no longer valid.
  void clear();
  // Recomputes pointCount as the sum of the lines' point counts, stores and returns it.
  int32_t countPoints();
  // Appends a deep copy of every line of `source`, in order: each point keeps position,
  // direction, normal, length, radius, lineId and sublineId and gets colour (0, 0, 0, 0); each
  // line keeps lineId, closed, firstEdge and lastEdge. Adds the copied points to pointCount.
  // The copies share nothing with `source` (which may be a byte copy of another set, or this set).
  void appendCopies(const QLLineSet& source);
  // Makes every line tell apart by its (lineId, sublineId) pair, the pair of its first point
  // (the one QuilloLineGet shows): in line order, a line repeating the pair of an earlier line
  // gets the next sublineId its lineId has free (one above the highest in use), on every point
  // and on the line. A line whose pair is the first of its kind keeps it and gets it as the
  // line's sublineId; lines without points are left alone.
  void separateRepeatedPairs();

  // --- Record copies (QuilloLine values) ---

  static constexpr uint32_t recordSize() { return static_cast<uint32_t>(sizeof(QLLineSet)); }
  // Copies the record's bytes (recordSize() of them) to `destination`, a QuilloLine element.
  void copyRecordTo(void* destination) const;
  // The set a QuilloLine element holds: null when `data` is null or `size` is not recordSize().
  // The element must be aligned for the record (host element storage is).
  static const QLLineSet* fromRecord(const void* data, size_t size);
  // The same for a consumer that changes point attributes in place (QuilloLineModify).
  static QLLineSet* fromRecordMutable(void* data, size_t size);

  // --- Edge chaining (chaining.cpp) ---

  // Chains the edges of one family of `geometry` into new lines appended to `lines` (adds their
  // points to pointCount) and leaves `visited` set on every edge it used. Lines start on the
  // edges of the family's list (boundaryEdges for kLineBoundary, silhouetteEdges for 0 and
  // above, ...), whose `visited` marks are cleared first, and run on through every neighbour
  // that nextEdge accepts, listed or not: a boundary line seen in part goes on along the
  // boundary out of view. An edge off the list counts as visited only once this build walked
  // it; the marks earlier builds left there do not stop the walk.
  // Crossing-mode lines (smoothed silhouettes of view 0, intersections) end at the crossing of
  // their last edge with a point of length 0, and one whose walk ends beside the edge of its
  // first point is a ring: its last point is made towards that edge, so that the last piece
  // ends where the first begins (`closed` stays as the walk set it).
  // Midpoint-mode directions are oriented along the line as output, after the ends are
  // extended and the points filtered.
  // No effect with a null geometry, a code below -4 or an empty list.
  // Reads width, extend, filterDistance and smoothSilhouette; resets and updates lastVertex.
  void build(int32_t lineType);
  // The first neighbour of edge `edgeIndex` (in the family's neighbour list) other than itself
  // and `excludedIndex` that is not `visited` and whose family flag is set and current, as the
  // frame arrays hold it: crease and silhouette flags count on visible edges only, since their
  // passes leave those of the edges outside the view as an earlier evaluation wrote them
  // (QLFlagCurrency in scene/line_families.h). -1 when there is none.
  // Precondition: geometry is set and edgeIndex is one of its edges.
  int32_t nextEdge(int32_t edgeIndex, int32_t excludedIndex, int32_t lineType) const;
  // Makes the point for edge `current` (continuing to `next`, or -1) and appends it to `line`,
  // from the positions, normals and `t` of the frame arrays:
  // in crossing mode (smoothed silhouettes of view 0 and intersections) between the feature
  // points of the two edges, or with no next edge a point of length 0 at the current edge's
  // feature point; otherwise at the edge's midpoint. Adds 1 to pointCount; may update
  // lastVertex. Midpoint-mode directions get their final orientation in `build`; outside a
  // build they are left as -v (v = first point - second point of the edge).
  void addPoint(int32_t current, int32_t next, QLLine& line);

  // --- Feature-edge collection (silhouette and boundary nodes) ---

  // Refills the mesh's silhouetteEdges for view point `viewIndex`: clears isSilhouette on the
  // visible edges, computes point facing with that view point and its bias (0 when viewBiases
  // has no entry for it), and lists every visible edge that testSilhouette accepts. With a view
  // index beyond viewPoints the list is only emptied. No effect with a null geometry.
  void collectSilhouetteEdges(uint32_t viewIndex);
  // Clears the set, then for each view point in order collects its silhouette edges and builds
  // their lines with line type = view index. Before each build it checks that the points built
  // so far plus the most that build can add (two per silhouette edge: one where the walk passes,
  // one more where a line starts) stay within `maxPoints`. When they would not, it clears the
  // set again, leaves that view's edges in the mesh's silhouetteEdges and returns the view's
  // index, before allocating any of its points; otherwise it returns viewPoints.size().
  uint32_t buildSilhouettes(uint64_t maxPoints = kMaxPoints);
  // Clears the set, then refills the mesh's boundaryEdges with the visible edges whose
  // isBoundary is set, in visibleEdges order. With a null geometry only the set is cleared.
  void collectBoundaryEdges();

 private:
  // How a point of the line being built was made.
  enum PointMode : uint8_t {
    kCrossingPoint = 0,   // crossing mode; its direction is left as it is
    kMidpointMinusV = 1,  // midpoint mode, direction currently -v
    kMidpointPlusV = 2,   // midpoint mode, direction currently +v (negated by a reversal)
  };
  // The edge a point of the line being built was made for, and how.
  struct BuildPoint {
    int32_t edge;
    uint8_t mode;
  };

  int32_t walkNext(int32_t edgeIndex, int32_t excludedIndex, int32_t lineType) const;
  void markWalked(int32_t edgeIndex);
  bool crossingFamily(int32_t lineId) const;
  PointMode fillPoint(QLLinePoint& point, int32_t current, int32_t next, const QLLine& line);
  void reverseBuildLine(QLLine& line);
  void closeRing(QLLine& line);
  uint32_t filterBuildLine(QLLine& line);
  void orientMidpointDirections(QLLine& line);

  QLRecordPool<QLLine> linePool_;
  QLRecordPool<QLLinePoint> pointPool_;
  QLHeapList<BuildPoint> buildPoints_;  // entry i for point i of the line being built
  // Per edge index during a build: kListedEdge for the family list (kListedVisited once its
  // `visited` is set), kWalkedOffList for an edge off the list that this build walked (listed
  // in offList_); all 0 between builds.
  QLHeapList<uint8_t> edgeMarks_;
  QLHeapList<int32_t> offList_;
};

static_assert(std::is_trivially_copyable<QLHeapList<QLLine*>>::value,
              "a QuilloLine byte copy must reach the same lines");
static_assert(std::is_trivially_copyable<QLHeapList<QLVector3>>::value, "");
static_assert(std::is_trivially_copyable<QLRecordPool<QLLinePoint>>::value, "");
static_assert(std::is_trivially_copyable<QLLinePoint>::value, "");

}  // namespace quillo
