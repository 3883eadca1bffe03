// Normals of QLGeometry: triangle normals and facing, then the normals and offTangent of the
// visible points.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "scene/geometry.h"
#include "scene/geometry_detail.h"

namespace quillo {

void QLGeometry::updateNormals(const QLMeshArrays& mesh) {
  // The host's current triangle indices are used when they describe the built topology;
  // otherwise (or for an index out of range) the triangle's own corners.
  const bool useHost = mesh.triangles && matchesTopology(mesh);
  QLFrameArrays& a = frame_;
  const QLVector3* pos = a.positions.data();
  const int32_t* corners = a.corners.data();
  QLVector3* triangleNormals = a.triangleNormals.data();
  uint8_t* frontFacing = a.frontFacing.data();
  QLTriangle* triangleRecords = triangleStore_.data();
  const size_t triangleTotal = triangleStore_.size();
  // Whether every triangle's corners are its built ones: the host lists those, or is not read.
  std::atomic<bool> hostDiffers{false};
  if (useHost)
    forEachChunk(
        3 * triangleTotal,
        [&](size_t, size_t begin, size_t end) {
          if (std::memcmp(mesh.triangles + begin, corners + begin, (end - begin) * sizeof(int32_t)))
            hostDiffers.store(true, std::memory_order_relaxed);
        },
        kCheapLoop);
  const bool builtCorners = !hostDiffers;
  // The normals were last computed from the built corners (by the build or an earlier call) and
  // no position has changed since: computing them again would give the same bits.
  const bool normalsKnown = builtCorners && normalsFromBuiltCorners_ && !positionsMoved_;
  const float area = modelUnit() * modelUnit();  // see triangleNormal
  std::atomic<bool> turned{false};               // a triangle normal changed
  forEachChunk(triangleTotal, [&](size_t, size_t begin, size_t end) {
    bool chunkTurned = false;
    for (size_t j = begin; j < end; ++j) {
      if (normalsKnown) {
        const QLVector3& p0 = pos[corners[3 * j]];
        const uint8_t front = dot(viewPosition - p0, triangleNormals[j]) > 0.0f ? 1 : 0;
        keep(frontFacing[j], triangleRecords[j].frontFacing, front);
        continue;
      }
      const int32_t* idx = corners + 3 * j;
      if (useHost) {
        const int32_t* listed = mesh.triangles + 3 * j;
        if (indexInRange(listed[0], pointCount) && indexInRange(listed[1], pointCount) &&
            indexInRange(listed[2], pointCount))
          idx = listed;
      }
      const QLVector3& p0 = pos[idx[0]];
      const QLVector3 normal = triangleNormal(p0, pos[idx[1]], pos[idx[2]], area);
      const uint8_t front = dot(viewPosition - p0, normal) > 0.0f ? 1 : 0;
      QLTriangle& tri = triangleRecords[j];
      if (keep(triangleNormals[j], tri.normal, normal)) chunkTurned = true;
      keep(frontFacing[j], tri.frontFacing, front);
    }
    if (chunkTurned) turned.store(true, std::memory_order_relaxed);
  });
  normalsFromBuiltCorners_ = builtCorners;
  if (turned) ++versions_.normals, ++versions_.shape;
  updatePointNormals(turned);
}

void QLGeometry::updatePointNormals(bool trianglesTurned) {
  QLFrameArrays& a = frame_;
  const QLVector3* pos = a.positions.data();
  const QLVector3* triangleNormals = a.triangleNormals.data();
  const bool turned = trianglesTurned;
  // A point's normal and offTangent depend only on positions and triangle normals: while
  // neither has changed since it was computed, computing it again gives the same bits.
  uint8_t* current = a.normalCurrent.data();
  if (positionsMoved_ || turned) {
    forEachChunk(
        points.size(),
        [&](size_t, size_t begin, size_t end) {
          std::fill(current + begin, current + end, uint8_t{0});
        },
        kCheapLoop);
    positionsMoved_ = false;
  }

  const uint32_t* triStart = a.pointTriangleStart.data();
  const uint32_t* tris = a.pointTriangles.data();
  const uint32_t* edgeStart = a.pointEdgeStart.data();
  const int32_t* others = a.edgeOthers.data();
  QLVector3* normals = a.normals.data();
  uint8_t* offTangent = a.offTangent.data();
  // A neighbour more than half a model unit off the tangent plane (0.5 scene units for a model
  // of size 1): a distance in the model's unit, so that the snap of silhouette points to a
  // point does not depend on the unit the model was made in.
  const float offPlane = 0.5f * modelUnit();
  forEachChunk(visiblePoints.size(), [&](size_t, size_t begin, size_t end) {
    for (size_t v = begin; v < end; ++v) {
      QLPoint& p = *visiblePoints[v];
      const uint32_t i = placeOf(&p);
      if (current[i]) continue;
      current[i] = 1;
      QLVector3 sum;
      for (uint32_t k = triStart[i]; k < triStart[i + 1]; ++k) sum += triangleNormals[tris[k]];
      const QLVector3 normal = normalizeIfLong(sum);
      uint8_t off = 0;
      for (uint32_t k = edgeStart[i]; k < edgeStart[i + 1]; ++k)
        if (std::fabs(dot(normal, pos[others[k]] - pos[i])) > offPlane) {
          off = 1;
          break;
        }
      keep(normals[i], p.normal, normal);
      keep(offTangent[i], p.offTangent, off);
    }
  });
}

}  // namespace quillo
