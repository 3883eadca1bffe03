// QLMesher: the record of a QuilloMesher node and the ribbon/tube build around the lines of a set.
#pragma once

#include <cstdint>
#include <vector>

#include "base/vector.h"
#include "lines/line_set.h"

namespace quillo {

// A point or vector in double precision: the profile and the ring transform work in doubles.
struct QLDVector3 {
  double x = 0, y = 0, z = 0;
};

// A 3x3 matrix whose rows are the images of the x, y and z axes (row vectors times matrix).
struct QLDMatrix3 {
  double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  QLDVector3 apply(const QLDVector3& v) const;  // v rotated: v.x·row 0 + v.y·row 1 + v.z·row 2
  // The rotation of `angle` radians about `axis`, right-handed.
  static QLDMatrix3 aboutAxis(const QLDVector3& axis, double angle);
};

// Scale, then rotation, then translation.
struct QLRingTransform {
  QLDVector3 scaling{1, 1, 1};
  QLDMatrix3 rotation;
  QLDVector3 translation;
  QLDVector3 mapPoint(const QLDVector3& p) const;  // p scaled, rotated, then translated
};

// The mesher's user-data record: what the last build produced and the working state of the
// build. Vertices and the polygon description keep their capacity from one build to the next,
// so rebuilding a mesh of the same size allocates nothing.
class QLMesher {
 public:
  // Line being meshed (working pointer into `lineSet`, not owned).
  const QLLine* line = nullptr;
  // The set read from the QuilloLine input; not owned, valid only during the evaluation that
  // set it.
  const QLLineSet* lineSet = nullptr;
  // Vertex positions; entry i is vertex i, the index the polygon description uses. For one
  // line of 2 points and S = 2: entries 0, 1 are the start ring, 2, 3 the ring of point 0,
  // 4, 5 that of point 1. Holds exactly vertexCount entries after a build.
  std::vector<QLVector3> vertices;
  // Polygon description: the vertex indices of each quad followed by the terminator -2. The
  // line above gives 1, 3, 2, 0, -2, 3, 5, 4, 2, -2 (quads 1-3-2-0 and 3-5-4-2).
  std::vector<int32_t> polygons;
  // Cross-section: S unit vectors in the local XZ plane; entry i is (cos θi, 0, -sin θi) with
  // θi = (i - 0.5)·360/S degrees. S = 2 gives (0, 0, 1) and (0, 0, -1).
  std::vector<QLDVector3> profile;
  int32_t subdivisions = 0;  // Subdivisions as read; the build raises it to 2 when below
  // Scale, rotation and centre of the current ring.
  QLRingTransform transformation;
  QLDVector3 mapped;  // a profile vector turned into a vertex
  // The model unit of the lines' points (modelUnit of their bounds, 1 without points), set by
  // each build: its length tests are made in it, so that the mesh of a model scaled by a
  // power of ten is the same mesh scaled.
  float unit = 1.0f;
  // Unit direction of the last point whose direction was longer than 1e-6 units; zero at the
  // start of every build. A point with a shorter direction reuses it.
  QLVector3 unitDirection;
  QLVector3 offset;         // unitDirection·(length / 2) of the current point
  QLVector3 negatedOffset;  // -offset
  // Rows w, t, u of the current ring: a local (x, y, z) maps to x·w + y·t + z·u, t along the
  // line, w towards the view position, u across both.
  QLDMatrix3 frame;
  QLVector3 viewPosition;
  int32_t vertexCount = 0;      // vertices built
  int32_t polygonLength = 0;    // integers in the polygon description
  bool built = false;           // set by the first Evaluate
  uint32_t buildCount = 0;      // builds since the record was made
  uint64_t neededVertices = 0;  // vertices the last build needed (or would have)

  // The most vertices a mesh may have: 50 million, about 600 MB of vertices and 1 GB of
  // polygon description. Their description entries stay below 2^31 as well.
  static constexpr uint64_t kMaxVertices = 50000000;

  // Builds the mesh of every line of `lineSet` with `subdivisions` (raised to 2) and
  // `viewPosition`, replacing the previous mesh: for a line of n points n + 1 rings of S
  // vertices (S = 2 and a closed line of more than 2 points: n rings), n·S quads (S = 2: n).
  // A null `lineSet` gives an empty mesh. Returns false, with an empty mesh and nothing
  // allocated, when the mesh would need more than kMaxVertices vertices, or Subdivisions is
  // above kMaxVertices (whose profile alone would be too big); `neededVertices` then holds the
  // count.
  bool build();
  // Empties the mesh (counts 0); capacity is kept.
  void clearMesh();

 private:
  void makeProfile(int32_t s);
  void addRing(const QLLine& line, uint32_t k, int32_t s);
  void setFrame(const QLVector3& tangent, const QLVector3& toView);
  void appendVertex(const QLDVector3& profileVector);
  void appendQuad(int32_t a, int32_t b, int32_t c, int32_t d);
};

}  // namespace quillo
