// Values of unconnected input ports as scenes give them, checked against the port's type,
// structure and context.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/runtime/registry.h"
#include "host/scene/json_readers.h"
#include "host/scene/scene.h"

namespace qhost {
namespace sceneread {

// The port's type as messages name it: "vector", or the custom type ("QuilloLine").
std::string portTypeName(const PortDef& p);

// The value of one (unconnected) input port. `elements` is the fixed element count, or -1 when
// the elements come from a generator (per-element lists are then refused). Throws SceneError
// through `at`.
SceneValue portValue(const Json& j, const PortDef& p, const ScenePath& at, int64_t elements);

// The input of `def` named `name`, or null.
const PortDef* inputNamed(const NodeDef& def, const std::string& name);
std::vector<std::string> portNames(const std::vector<PortDef>& ports);

}  // namespace sceneread
}  // namespace qhost
