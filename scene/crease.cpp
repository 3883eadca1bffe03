// The crease pass over the frame arrays of a geometry.
#include "scene/crease.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "scene/geometry.h"
#include "scene/geometry_detail.h"

namespace quillo {

void markCreaseEdges(QLGeometry& g, float angle) {
  g.creaseEdges.clear();
  // θ = acos(c) > angle is decided on the cosine c where it lies clearly to one side of
  // cos(angle) (acos falls by at least as much as c rises, far more than its rounding);
  // near the threshold, and for thresholds near 0 or π, θ is computed as written.
  constexpr float kMargin = 1e-5f;
  const bool byCosine = angle >= 1e-3f && angle <= 3.14f;
  const float cosine = byCosine ? static_cast<float>(std::cos(static_cast<double>(angle))) : 0.0f;
  QLFrameArrays& a = g.frame();
  const QLVector3* normals = a.triangleNormals.data();
  const uint32_t* faceStart = a.edgeTriangleStart.data();
  const uint32_t* faceList = a.edgeTriangles.data();
  const uint8_t* boundary = a.boundary.data();
  uint8_t* crease = a.crease.data();
  // An edge decided with this angle and these triangle normals before keeps its flag.
  uint8_t* current = a.creaseCurrent.data();
  QLCreaseCache& cache = g.creaseCache();
  if (!cache.made.current(g.versions().normals) || !sameBits(angle, cache.angle)) {
    forEachChunk(
        a.creaseCurrent.size(),
        [&](size_t, size_t begin, size_t end) {
          std::fill(current + begin, current + end, uint8_t{0});
        },
        kCheapLoop);
    cache.made.made(g.versions().normals);
    cache.angle = angle;
  }
  cache.chunkEdges.collect(g.visibleEdges.size(), g.creaseEdges,
                           [&](size_t i, std::vector<QLEdge*>& out) {
                             QLEdge* e = g.visibleEdges[i];
                             const size_t k = g.placeOf(e);
                             if (boundary[k]) return;
                             if (current[k]) {
                               if (crease[k]) out.push_back(e);
                               return;
                             }
                             current[k] = 1;
                             const uint32_t* faces = faceList + faceStart[k];
                             const QLVector3& n = normals[faces[0]];
                             const QLVector3& m = normals[faces[1]];
                             const float lengths = length(n) * length(m);
                             bool sharper;
                             if (lengths < kMinLength) {
                               sharper = 0.0f > angle;
                             } else {
                               const float c = std::clamp(dot(n, m) / lengths, -1.0f, 1.0f);
                               if (byCosine && c < cosine - kMargin)
                                 sharper = true;
                               else if (byCosine && c > cosine + kMargin)
                                 sharper = false;
                               else
                                 sharper = std::acos(c) > angle;
                             }
                             // The entry and its record together (as setCrease writes them), from
                             // the pointers at hand.
                             keep(crease[k], e->isCrease, static_cast<uint8_t>(sharper ? 1 : 0));
                             if (sharper) out.push_back(e);
                           });
}

}  // namespace quillo
