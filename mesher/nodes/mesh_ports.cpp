// Output writing shared by the mesher and the lighter.
#include "mesher/nodes/mesh_ports.h"

#include <cstring>

namespace quillo {

namespace {

// Copies a built mesh into the one output the host is evaluating, chosen by port ID, so a full
// mesh takes two calls. The count is in elements, not bytes: 10 description integers of 4 bytes
// copy 40 bytes.
void writeSubArray(XSI::ICENodeContext& ctx, XSI::ULONG dataType, const void* data, int32_t count,
                   size_t elementSize) {
  XSI::ICEDataArray2D out;
  if (!ctx.AcquireOutputDataArray2D(out, dataType).Succeeded()) return;
  // A negative count is treated as 0, which would otherwise turn into a huge unsigned size.
  const XSI::ULONG n = count > 0 ? static_cast<XSI::ULONG>(count) : 0;
  XSI::ICESubArray sub;
  // The resize comes first because it provides the memory that is copied into. A failed resize
  // still reaches the release below.
  if (ctx.ResizeSubArray(out, 0, n, sub).Succeeded() && n > 0 && data && sub.Data())
    std::memcpy(sub.Elements<void>(), data, n * elementSize);
  ctx.ReleaseDataArray(out);
}

// The description is copied as the host's integers.
static_assert(sizeof(XSI::LONG) == sizeof(int32_t), "the host's integers are 32 bits");

}  // namespace

void writeMeshOutput(XSI::ICENodeContext& ctx, const QLVector3* vertices, int32_t vertexCount,
                     const int32_t* polygons, int32_t polygonLength) {
  switch (ctx.GetEvaluatedOutputPortID()) {
    case kVerticesPort:
      writeSubArray(ctx, XSI::ICEVector3, vertices, vertexCount, sizeof(QLVector3));
      break;
    case kPolygonsPort:
      writeSubArray(ctx, XSI::ICELong, polygons, polygonLength, sizeof(int32_t));
      break;
    default:
      break;
  }
}

}  // namespace quillo
