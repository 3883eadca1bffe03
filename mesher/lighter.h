// QLLighter: the record of a QuilloLighter node and the build of the mesh of triangles that lie
// away from the lights.
#pragma once

#include <cstdint>
#include <vector>

#include "base/vector.h"
#include "scene/geometry.h"

namespace quillo {

// The lighter's user-data record: its inputs as last read and the mesh of the last build.
// Lists keep their capacity from one build to the next.
class QLLighter {
 public:
  // Geometry of the QuilloData value (not owned); null when no value arrived.
  QLGeometry* geometry = nullptr;
  // Vertex positions; entry i is vertex i of the description. A vertex is made for a mesh
  // point the first time a selected triangle uses it: selecting triangles (4, 7, 5) then
  // (7, 8, 5) gives vertices of points 4, 7, 5, 8 in that order.
  std::vector<QLVector3> vertices;
  // Polygon description: three vertex indices per selected triangle followed by -2. The example
  // above gives 0, 1, 2, -2, 1, 3, 2, -2.
  std::vector<int32_t> polygons;
  // Point map: entry p is the vertex made for mesh point p in this build, valid while the
  // point's `emitted` mark is set (-1 otherwise). Above: pointMap[7] == 1, pointMap[8] == 3.
  std::vector<int32_t> pointMap;
  int32_t vertexCount = 0;    // vertices built
  int32_t polygonLength = 0;  // integers in the polygon description
  // Lights as last read. The count stays as it was when LightPosition had neither structure 1
  // nor 2 (lightPositions is then empty).
  uint32_t lightCount = 0;
  std::vector<QLVector3> lightPositions;  // entry i is light i
  std::vector<float> biases;              // entry i belongs to light i
  std::vector<float> distances;           // entry i belongs to light i
  QLVector3 viewPosition;                 // ViewPosition; read, enters no computation
  bool revert = false;                    // select the lit side (h > 0) instead of h < 0
  float push = 0.0f;                      // vertices move this far along their point normal
  uint32_t buildCount = 0;                // builds since the record was made
  // Values of the last light input read, before they go into the lists above; kept so that
  // reading the inputs allocates nothing once the light setup stops growing.
  std::vector<QLVector3> inputPositions;
  std::vector<float> inputValues;

  // Replaces the light list: structure 1 is one light at values[0] ((0, 0, 0) when count is 0),
  // structure 2 one light per value; any other structure empties the list and keeps
  // lightCount.
  void setLightPositions(uint32_t structure, const QLVector3* values, uint32_t count);
  // Resizes `perLight` (biases or distances) to lightCount, new entries 0, then writes the
  // input: a single value (structure 1; 0 when count is 0) into entry 0 only, or an array
  // (structure 2) into the entries below both lightCount and count. Entries not written keep
  // their value; nothing is written when there is no light.
  void setPerLight(std::vector<float>& perLight, uint32_t structure, const float* values,
                   uint32_t count) const;

  // Most triangles the description may list: every light lists its triangles again, so a short
  // LightPosition array could otherwise ask for any size.
  static constexpr uint64_t kMaxTriangles = 20000000;

  // Rebuilds the mesh from `geometry` and the lights: for each light in order, each triangle
  // that faces the camera, has a visible corner, has its centroid nearer than the light's
  // distance and has at least two corners turned away from the light (with `revert`, towards
  // it) is listed. Clears and then sets the `emitted` marks of the geometry's points and
  // rewrites their facing values (computePointFacing for each light).
  // Before each light it checks that the triangles listed so far plus all of the geometry's
  // triangles stay within `maxTriangles`; when they would not, it leaves the mesh empty (and
  // the marks cleared), stores the light's index in `refusedLight` and returns false.
  bool build(uint64_t maxTriangles = kMaxTriangles);
  uint32_t refusedLight = 0;  // the light the last refused build stopped at

 private:
  void clearMesh();
  void addTriangle(const QLTriangle& triangle);
};

}  // namespace quillo
