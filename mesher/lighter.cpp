// Light inputs and the dark-side triangle build of QLLighter.
#include "mesher/lighter.h"

#include <algorithm>

#include "scene/passes.h"

namespace quillo {

void QLLighter::setLightPositions(uint32_t structure, const QLVector3* values, uint32_t count) {
  lightPositions.clear();
  if (structure == 1) {
    // A single light with no value goes to the origin, which keeps the list length equal to
    // lightCount.
    lightPositions.push_back(count > 0 ? values[0] : QLVector3());
    lightCount = 1;
  } else if (structure == 2) {
    lightPositions.assign(values, values + count);
    lightCount = count;
  }
}

void QLLighter::setPerLight(std::vector<float>& perLight, uint32_t structure, const float* values,
                            uint32_t count) const {
  // Resizing keeps old entries: {5, 6} grown to three lights becomes {5, 6, 0}, and an array input
  // {1} then makes it {1, 6, 0}.
  perLight.resize(lightCount, 0.0f);
  if (perLight.empty()) return;
  if (structure == 1) {
    perLight[0] = count > 0 ? values[0] : 0.0f;
  } else if (structure == 2) {
    const uint32_t n = std::min(lightCount, count);
    for (uint32_t i = 0; i < n; ++i) perLight[i] = values[i];
  }
}

void QLLighter::clearMesh() {
  vertices.clear();
  polygons.clear();
  vertexCount = 0;
  polygonLength = 0;
  // The marks live on the geometry's points, outside this record, so they must be reset together
  // with the vertices. A stale mark would make addTriangle skip the vertex and list the -1 from
  // pointMap.
  if (geometry) resetLighterMarks(*geometry);
}

bool QLLighter::build(uint64_t maxTriangles) {
  ++buildCount;
  clearMesh();
  if (!geometry || lightPositions.empty()) return true;

  pointMap.assign(geometry->points.size(), -1);
  const float third = 1.0f / 3.0f;
  // Light count and the per-light lists agree whenever there are positions (setLightPositions
  // sets both); the bound keeps a record filled by hand from reading past them.
  const size_t lights = std::min({lightPositions.size(), biases.size(), distances.size()});
  for (size_t i = 0; i < lights; ++i) {
    const QLVector3 light = lightPositions[i];
    const float distance = distances[i];
    // Each listed triangle takes four integers, so a polygonLength of 8 means 2 triangles.
    const uint64_t listed = static_cast<uint64_t>(polygonLength) / 4;
    if (listed + geometry->triangles.size() > maxTriangles) {
      clearMesh();
      refusedLight = static_cast<uint32_t>(i);
      return false;
    }
    // This overwrites the facing signs left by the previous light, so it must run before the
    // triangle loop reads them.
    computePointFacing(*geometry, light, biases[i]);
    for (const QLTriangle* triangle : geometry->triangles) {
      if (!triangle->frontFacing || !triangle->hasVisibleCorner()) continue;
      const QLPoint& a = *geometry->points[triangle->pointIndices[0]];
      const QLPoint& b = *geometry->points[triangle->pointIndices[1]];
      const QLPoint& c = *geometry->points[triangle->pointIndices[2]];
      const QLVector3 centroid = (a.position + b.position + c.position) * third;
      // The negated comparison also skips a triangle when the length or the distance is NaN.
      if (!(length(centroid - light) < distance)) continue;
      // Signs -1, -1 and 1 sum to -1, which is selected unless revert is set; a sum of 0 is
      // selected in neither mode.
      const int32_t h = a.facingSign + b.facingSign + c.facingSign;
      if (revert ? h > 0 : h < 0) addTriangle(*triangle);
    }
  }
  return true;
}

void QLLighter::addTriangle(const QLTriangle& triangle) {
  for (const int32_t index : triangle.pointIndices) {
    QLPoint& point = *geometry->points[index];
    // Marks last across all lights of a build, so a triangle listed again for a second light
    // reuses its vertices and adds only indices.
    if (!point.emitted) {
      vertices.push_back(point.position + point.normal * push);
      pointMap[index] = vertexCount;
      point.emitted = 1;
      ++vertexCount;
    }
    polygons.push_back(pointMap[index]);
  }
  polygons.push_back(-2);
  polygonLength += 4;
}

}  // namespace quillo
