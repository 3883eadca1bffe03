// Hidden lines: which parts of 3D polylines the occluding meshes hide from the camera, as runs
// of visible and hidden line with their ends placed to a tenth of a pixel in the picture.
//
// The rule. A point P of a line is hidden when the segment from the camera position to P
// crosses a triangle of an occluder at a point X, unless that crossing is P's own surface:
//   - a crossing within the tolerance ε of P (the sight line reaching P itself) never hides it;
//   - a triangle that P lies on (P within ε of it), of any mesh, never hides P: the two meshes
//     an intersection line runs through, the faces a crease or boundary lies between;
//   - for a line that follows the smooth surface its mesh stands for (a silhouette,
//     LineSurface::Smooth), a crossing on the sheet P lies on whose chord X-P stays within the
//     band b of that sheet does not hide P. The sheet is the triangles reached from those P lies on
//     across their edges without leaving the chord's reach (within b of it); the chord stays
//     within the band when its points, b apart, all lie within b of that sheet.
// The band is where the facets depart from the smooth surface through their corners that the
// point normals describe. An edge from a to b whose end normals make angles with it departs
// from the arc through its ends by its sagitta, (|n_a·(b − a)| + |n_b·(b − a)|) / 8 (l²/8R for
// an edge of length l on a sphere of radius R); the band of a corner is kBandSagittas times the
// largest sagitta of its edges, and b at P the largest band of the corners of the triangles P
// lies on (at least ε). It scales with the facet size and the curvature, not with an angle or
// a number of rings.
// Why it holds. A smooth silhouette lies on the mesh where the interpolated normals turn from
// the camera, on back faces up to an edge beyond the facets' outline; its sight line grazes
// the smooth surface there and, on the mesh, runs under the front faces in front of it by
// about the offset of that interpolated zero from the facets' outline, one or two sagittas, on
// a coarse mesh several triangles away. Such a chord stays within the band of the sheet,
// whatever the number of triangles it passes. A sight line through another part of the mesh
// (the tube of a torus over its inner contour, the front of a cube over its back, the near rim
// of a hole over the far one) leaves the sheet by the thickness of the body, many sagittas on
// any mesh that is a fair picture of its surface, and a part that only touches or passes
// through P's sheet is not of it. The band shrinks with the square of the facet size: on fine
// meshes the rule is that of the triangles the point lies on. The same rule for the facets'
// silhouette (smooth silhouettes off) and the smoothed one makes them agree on what is seen to
// within the mesh's deviation from its surface. Lines that follow the facets (creases,
// boundaries, clusters: LineSurface::Facets) have a band of ε: a face in front of them hides
// them however near.
//   - An intersection line (LineSurface::Intersection) is not hidden by the triangles of either
//     mesh its points lie on: between two of its points a and b it is not hidden by a triangle
//     within |ab| of it of a part (triangles joined through edges) that a and b both lie
//     on and the midpoint of ab does not. Its points lie where an edge of one mesh crosses a
//     face of the other; between two that lie on different faces of a part the straight line
//     is a chord that cuts the corner where the faces bend (a box's edge that the ring passes,
//     whose own crossing the edge did not record), under them by up to a fraction of its
//     length. A segment that runs on a face of a part (its midpoint on the part too) is hidden
//     by that part's faces as a crease is: the front of a bar over the ring along its bottom.
// ε is the depth tolerance of the scene: kToleranceScale times the larger of the occluders'
// bounding-box diagonal and their largest coordinate. Triangles are joined across the edges of
// their meshes' point indices (the host welds mesh files on reading), and are taken with their
// winding (counter-clockwise seen from their front), as the meshes give them.
// Parts of a line nearer than the camera's near plane are clipped (in no run).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "host/render/camera_values.h"

namespace qhost {

struct Mesh;

// A mesh that hides lines, in world space. Refers to the arrays, which an index reads while it
// builds.
struct OccluderMesh {
  const double* positions = nullptr;   // x y z per point
  const int32_t* triangles = nullptr;  // three point indices per triangle
  uint32_t pointCount = 0;
  uint32_t triangleCount = 0;
};
OccluderMesh occluderOf(const Mesh& mesh);

// Depth tolerance per unit of scene size; the band of a corner in sagittas of its edges (two:
// the offset of the smoothed silhouette from the facets' outline, found on coarse tori and
// spheres); the
// longest chord, in bands, that may stay within the band (a longer one leaves it), and the most
// triangles of the sheet one chord searches.
constexpr double kToleranceScale = 1e-5;
constexpr double kBandSagittas = 2.0;
constexpr double kLongestChord = 128.0;
constexpr size_t kSheetTriangles = 128;

// The surface a line follows: the facets of its mesh (creases, boundaries, clusters), the smooth
// surface its point normals describe (silhouettes), or the crossing of two surfaces
// (intersections).
enum class LineSurface : uint8_t { Facets, Smooth, Intersection };
// Samples along a line are at most this far apart in the picture, and every change between
// visible and hidden is then placed by bisection to within kPlacement pixels.
constexpr double kSampleSpacing = 1.0;
constexpr double kPlacement = 0.1;

// How occluders are searched: the project's own bounding-box tree, or Embree's.
enum class OccluderSearch { Tree, Embree };

// The threads hidden-line work runs on: QUILLO_THREADS (1 to 64) when set, else
// min(hardware threads, 8).
unsigned visibilityThreads();

// The triangles of several meshes with a search structure over them.
class OccluderIndex {
 public:
  virtual ~OccluderIndex() = default;
  // Replaces what the index holds with the triangles of `meshes`, on `threads` threads (0:
  // visibilityThreads()), keeping the storage of the last build (an index kept from frame to
  // frame allocates nothing once the meshes stop growing). The meshes are read only while it
  // builds (the index keeps its own copy of the corners). Throws
  // std::invalid_argument naming the mesh and triangle of a point index out of range; the index
  // is then empty.
  virtual void build(const std::vector<OccluderMesh>& meshes, unsigned threads = 0) = 0;
  // As build, for meshes whose triangles are those of the last build with their points moved
  // (a scene's geometries move so): the search may keep what it drew from the triangles'
  // order and only take the new positions. A change in the number of triangles builds anew.
  virtual void refit(const std::vector<OccluderMesh>& meshes, unsigned threads = 0) {
    build(meshes, threads);
  }
  // Global triangle k: the triangles of the first mesh, then of the second, ...
  uint32_t triangleCount() const { return count_; }
  // The three corners of triangle k (x y z each), as float, as the plug-in's geometry holds them.
  void corners(uint32_t k, float out[9]) const;
  double tolerance() const { return tolerance_; }
  // The band of the rule at the corners of triangle k (the largest of its corners' bands).
  double band(uint32_t k) const;
  // The triangle across edge e (corner e to corner e + 1) of triangle k, UINT32_MAX for none;
  // where more than two triangles share an edge, each names the next, round the edge.
  uint32_t neighbour(uint32_t k, int e) const { return neighbours_[3 * size_t(k) + size_t(e)]; }
  // The part of triangle k: the lowest triangle joined to it through edges.
  uint32_t part(uint32_t k) const { return parts_[k]; }

  // The first crossing, in search order, of the segment from `from` to `to` with a triangle
  // for which accept(context, triangle, s) returns true; s in [0, 1] is where along the segment
  // the crossing lies. Returns whether there is one. Safe to call from several threads.
  using Accept = bool (*)(const void* context, uint32_t triangle, double s);
  virtual bool crossed(const double from[3], const double to[3], Accept accept,
                       const void* context) const = 0;
  // Calls visit(context, triangle) for triangles that may lie within `radius` of `point`, a
  // superset of those that do, until it returns true; returns whether it did.
  using Visit = bool (*)(const void* context, uint32_t triangle);
  virtual bool near(const double point[3], double radius, Visit visit,
                    const void* context) const = 0;

 protected:
  // Gathering the triangles: startGather empties the index, keeps the meshes and numbers their
  // triangles (meshFirst_); copyCorners copies the float corners of one (false, when a point
  // index is out of range, copies nothing); finishGather, with the bounds of the corners and
  // the first bad triangle (SIZE_MAX for none), sets the count, bounds and tolerance, or
  // empties the index and throws as build does, and finds the triangles' neighbours and the
  // corners' bands (the neighbours kept when the triangles name the points of the last build).
  // gather does all three with corners_ in mesh order.
  void startGather(const std::vector<OccluderMesh>& meshes);
  bool copyCorners(uint32_t triangle, float* out) const;
  void finishGather(const float lo[3], const float hi[3], size_t firstBad, unsigned threads);
  void gather(const std::vector<OccluderMesh>& meshes, unsigned threads);

  // Bounds and the first bad triangle of a chunk of gathered triangles.
  struct GatherExtent {
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    size_t bad = SIZE_MAX;
    void add(const float* corners) {  // three corners
      for (int i = 0; i < 9; i += 3)
        for (int k = 0; k < 3; ++k) {
          lo[k] = std::min(lo[k], corners[i + k]);
          hi[k] = std::max(hi[k], corners[i + k]);
        }
    }
    void add(const GatherExtent& e) {
      bad = std::min(bad, e.bad);
      for (int k = 0; k < 3; ++k)
        lo[k] = std::min(lo[k], e.lo[k]), hi[k] = std::max(hi[k], e.hi[k]);
    }
  };

  // A vector whose new elements are left uninitialised: the gathered arrays are written in
  // full right after they are sized.
  template <class T>
  struct Uninitialised : std::allocator<T> {
    template <class U>
    struct rebind {
      using other = Uninitialised<U>;
    };
    template <class U>
    void construct(U* p) noexcept {
      ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
      ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
  };
  std::vector<OccluderMesh> meshes_;
  std::vector<float, Uninitialised<float>> corners_;  // 9 floats per triangle
  uint32_t count_ = 0;                                // triangles of the index
  std::vector<uint32_t> meshFirst_;  // the meshes' first triangles, then the total: {0, 12, 40}
  double tolerance_ = 0;
  float lo_[3] = {0, 0, 0}, hi_[3] = {0, 0, 0};  // bounds of the meshes' points

 private:
  void findSurface(unsigned threads);
  // The meshes' points numbered through the meshes; three per triangle; each point's
  // triangles (pointTriangles_[pointStart_[p] .. pointStart_[p + 1])); three neighbours per
  // triangle; the band per point.
  std::vector<uint32_t> pointFirst_, trianglePoints_, pointStart_, pointTriangles_, neighbours_,
      parts_;
  std::vector<float> bands_;
};

// An empty index of the given search.
std::unique_ptr<OccluderIndex> makeOccluderIndex(OccluderSearch search);
// An index built over `meshes` (OccluderIndex::build).
std::unique_ptr<OccluderIndex> buildOccluderIndex(const std::vector<OccluderMesh>& meshes,
                                                  OccluderSearch search = OccluderSearch::Tree,
                                                  unsigned threads = 0);

// Whether `point`, of a line that follows `surface`, is hidden from `eye` by the rule above.
bool pointHidden(const OccluderIndex& index, const double eye[3], const double point[3],
                 LineSurface surface = LineSurface::Facets);

// A polyline: points x y z; segment k runs from point k to point k + 1, and a closed line has
// one more from its last point back to its first. A line of one point is a dot.
struct Polyline3 {
  std::vector<double> points;
  bool closed = false;
  LineSurface surface = LineSurface::Facets;
  size_t pointCount() const { return points.size() / 3; }
  size_t segmentCount() const;
};

// A place on a polyline: a fraction t in [0, 1] of segment `segment` (the dot of a one-point
// line is segment 0, t 0).
struct LinePlace {
  uint32_t segment = 0;
  double t = 0;
  bool operator==(const LinePlace& o) const { return segment == o.segment && t == o.t; }
};

// A stretch of line that is wholly visible or wholly hidden, from `from` to `to` along the
// line. The runs of a line follow each other in line order, each starting where the one
// before ends unless the line is clipped by the near plane in between; together they cover
// every part of the line in front of the near plane exactly once. On a closed line a run may
// pass over the closing point (`to` before `from`); `loop` marks a run that is the whole
// closed line.
struct LineRun {
  LinePlace from, to;
  bool hidden = false;
  bool loop = false;
  bool operator==(const LineRun& o) const {
    return from == o.from && to == o.to && hidden == o.hidden && loop == o.loop;
  }
};

// The points of a run: its two ends and the line's points between them (a run with `loop`
// starts and ends at point 0 and is drawn closed).
std::vector<double> runPoints(const Polyline3& line, const LineRun& run);

// What a picture does with the hidden runs of its lines: leaves them out, draws them dashed and
// lighter, or draws them as the visible ones.
enum class HiddenLines { Remove, Dashed, Show };
// "remove", "dashed", "show".
const char* hiddenLinesName(HiddenLines h);

// The runs of every line seen through `camera` in a width x height picture, in line order.
// Works on `threads` threads (0: visibilityThreads()); the result is the same on any number.
std::vector<std::vector<LineRun>> lineRuns(const OccluderIndex& index,
                                           const std::vector<Polyline3>& lines,
                                           const LookAt& camera, int width, int height,
                                           unsigned threads = 0);

}  // namespace qhost
