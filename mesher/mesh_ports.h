// Shared bodies of the mesher and lighter: writing a built mesh to their Vertices (201) and
// Polygons (202) outputs, and their Term.
#pragma once

#include <cstdint>

#include "plugin/node_io.h"
#include "plugin/sdk.h"
#include "scene/vector.h"

namespace quillo {

constexpr XSI::ULONG kVerticesPort = 201;
constexpr XSI::ULONG kPolygonsPort = 202;

// Writes the output the host evaluates: for 201 the first `vertexCount` vertices, for 202 the
// first `polygonLength` integers of the description, each as the single sub-array of the
// output; any other port gets nothing. Null data with a count of 0 writes an empty array.
void writeMeshOutput(XSI::ICENodeContext& ctx, const QLVector3* vertices, int32_t vertexCount,
                     const XSI::LONG* polygons, int32_t polygonLength);

// Term of a node whose user data holds a record of type T: destroys the record and stores a
// null pointer. Does nothing when the user data is empty.
template <class T>
XSI::CStatus destroyUserRecord(XSI::CRef& ref) {
  XSI::Context ctx(ref);
  if (ctx.GetUserData().IsEmpty()) return XSI::CStatus::OK;
  delete userRecord<T>(ctx);
  putUserRecord(ctx, nullptr);
  return XSI::CStatus::OK;
}

}  // namespace quillo
