// Shared body of the mesher and lighter nodes: writing a built mesh to their Vertices (201) and
// Polygons (202) outputs.
#pragma once

#include <cstdint>

#include "base/vector.h"
#include "frame/registration.h"
#include "frame/sdk.h"

namespace quillo {

// The IDs of the two outputs, the same on both nodes.
constexpr XSI::ULONG kVerticesPort = 201;
constexpr XSI::ULONG kPolygonsPort = 202;

// The two output rows, the same on both nodes: the vertex positions and the polygon
// description, arrays per evaluation.
inline const PortEntry kMeshOutputs[] = {
    dataPort(kVerticesPort, "Vertices", XSI::ICEVector3, XSI::ICEArray, XSI::ICEContextSingleton,
             PortDefault{}, kContextMap),
    dataPort(kPolygonsPort, "Polygons", XSI::ICELong, XSI::ICEArray, XSI::ICEContextSingleton,
             PortDefault{}, kContextMap),
};

// Writes the output the host evaluates: for 201 the first `vertexCount` vertices, for 202 the
// first `polygonLength` integers of the description, each as the single sub-array of the
// output; any other port gets nothing. Null data with a count of 0 writes an empty array.
void writeMeshOutput(XSI::ICENodeContext& ctx, const QLVector3* vertices, int32_t vertexCount,
                     const int32_t* polygons, int32_t polygonLength);

}  // namespace quillo
