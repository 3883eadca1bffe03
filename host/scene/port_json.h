// The JSON form of output port data, as the scene runner's JSON outputs write it.
#pragma once

#include "host/output/json_writer.h"
#include "host/runtime/registry.h"
#include "host/runtime/values.h"

namespace qhost {

// Writes the data `d` of the output port `def` (null: the port computed nothing) as one JSON
// value, element by element straight from its bytes:
// - per-element and generated ports (context 2 and 32) give a list over the elements, others
//   their one value (null when empty), or for array ports (two-dimensional data) the array of
//   sub-array 0 ([] when there is none);
// - an element is a boolean, an integer, a float, an array of components (vectors, colours,
//   rotations) or four rows of four (matrices); null for custom types and types without
//   components.
// A port without data gives [] when it is per-element or an array port, null otherwise.
void writePortJson(JsonWriter& out, const PortData* d, const PortDef& def);

}  // namespace qhost
