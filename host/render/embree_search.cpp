// The search of occluding triangles through Embree: one triangle geometry over the gathered
// corners, its occlusion filter asking the caller's test about every crossing found.
#include <embree3/rtcore.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "host/render/occluder_search.h"
#include "host/render/render_threads.h"

namespace qhost {

namespace {

// The caller's test travels with the intersect context.
struct FilterContext {
  RTCIntersectContext context;
  const OccluderIndex* index;
  const double* origin;
  const double* delta;
  OccluderIndex::Accept accept;
  const void* caller;
};

void occlusionFilter(const RTCFilterFunctionNArguments* args) {
  const auto* f = reinterpret_cast<const FilterContext*>(args->context);
  const uint32_t triangle = RTCHitN_primID(args->hit, args->N, 0);
  // The crossing is taken again in double precision, as the tree search takes it, so that both
  // searches give the test the same s.
  float c[9];
  f->index->corners(triangle, c);
  double s;
  if (!segmentCrossing(f->origin, f->delta, c, s) || !f->accept(f->caller, triangle, s))
    args->valid[0] = 0;
}

struct NearContext {
  OccluderIndex::Visit visit;
  const void* caller;
  bool found = false;
};

bool nearCallback(RTCPointQueryFunctionArguments* args) {
  auto* n = static_cast<NearContext*>(args->userPtr);
  if (n->visit(n->caller, args->primID)) {
    n->found = true;
    args->query->radius = 0;  // nothing more to look for
    return true;
  }
  return false;
}

class EmbreeIndex final : public OccluderIndex {
 public:
  ~EmbreeIndex() override {
    releaseScene();
    if (device_) rtcReleaseDevice(device_);
  }

  void build(const std::vector<OccluderMesh>& meshes, unsigned threads) override {
    if (threads == 0) threads = visibilityThreads();
    releaseScene();
    gather(meshes, threads);
    const size_t n = triangleCount();
    // Embree reads vertices 16 bytes at a time: one float of padding after the last.
    corners_.push_back(0.0f);
    if (!device_) {
      const std::string config = "threads=" + std::to_string(threads) + ",verbose=0";
      device_ = rtcNewDevice(config.c_str());
      if (!device_) throw std::runtime_error("cannot start Embree");
    }
    scene_ = rtcNewScene(device_);
    rtcSetSceneFlags(scene_, RTC_SCENE_FLAG_ROBUST);
    rtcSetSceneBuildQuality(scene_, RTC_BUILD_QUALITY_LOW);
    if (n > 0) {
      RTCGeometry geometry = rtcNewGeometry(device_, RTC_GEOMETRY_TYPE_TRIANGLE);
      rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                 corners_.data(), 0, 3 * sizeof(float), 3 * n);
      if (indices_.size() != 3 * n) {
        indices_.resize(3 * n);
        forChunks(indices_.size(), threads, 65536, [&](size_t, size_t begin, size_t end) {
          for (size_t i = begin; i < end; ++i) indices_[i] = static_cast<uint32_t>(i);
        });
      }
      rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                 indices_.data(), 0, 3 * sizeof(uint32_t), n);
      rtcSetGeometryOccludedFilterFunction(geometry, occlusionFilter);
      rtcSetGeometryBuildQuality(geometry, RTC_BUILD_QUALITY_LOW);
      rtcCommitGeometry(geometry);
      rtcAttachGeometry(scene_, geometry);
      rtcReleaseGeometry(geometry);
    }
    rtcCommitScene(scene_);
    if (rtcGetDeviceError(device_) != RTC_ERROR_NONE) {
      releaseScene();
      throw std::runtime_error("Embree could not build the occluder search");
    }
  }

  bool crossed(const double from[3], const double to[3], Accept accept,
               const void* caller) const override {
    if (!scene_ || triangleCount() == 0) return false;
    const double d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    FilterContext f;
    rtcInitIntersectContext(&f.context);
    f.index = this;
    f.origin = from;
    f.delta = d;
    f.accept = accept;
    f.caller = caller;
    RTCRay ray{};
    ray.org_x = float(from[0]), ray.org_y = float(from[1]), ray.org_z = float(from[2]);
    ray.dir_x = float(d[0]), ray.dir_y = float(d[1]), ray.dir_z = float(d[2]);
    ray.tnear = 0.0f;
    // A little past the end: a crossing at the point itself is the test's to judge.
    ray.tfar = 1.0f + 1e-6f;
    ray.mask = 0xffffffffu;
    ray.flags = 0;
    rtcOccluded1(scene_, &f.context, &ray);
    return ray.tfar < 0.0f;  // set to -inf when an accepted crossing was found
  }

  bool near(const double point[3], double radius, Visit visit, const void* caller) const override {
    if (!scene_ || triangleCount() == 0) return false;
    RTCPointQuery query;
    query.x = float(point[0]), query.y = float(point[1]), query.z = float(point[2]);
    query.time = 0;
    // Widened by the rounding of the point to float.
    query.radius = float(radius) * 1.01f + 1e-7f * std::max({std::fabs(query.x), std::fabs(query.y),
                                                             std::fabs(query.z), 1e-30f});
    RTCPointQueryContext context;
    rtcInitPointQueryContext(&context);
    NearContext n{visit, caller};
    rtcPointQuery(scene_, &query, &context, nearCallback, &n);
    return n.found;
  }

 private:
  void releaseScene() {
    if (scene_) rtcReleaseScene(scene_);
    scene_ = nullptr;
  }
  RTCDevice device_ = nullptr;
  RTCScene scene_ = nullptr;
  std::vector<uint32_t> indices_;
};

}  // namespace

std::unique_ptr<OccluderIndex> makeEmbreeIndex() {
  return std::make_unique<EmbreeIndex>();
}

}  // namespace qhost
