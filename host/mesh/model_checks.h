// Cheap checks of an exchange-format file before it goes to the importer: the lengths a GLB
// declares against its size, the nesting of JSON and XML, and node hierarchies that loop, nest
// too deeply or expand into too many instances.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qhost {

// Bounds of the checks: far beyond any real model.
constexpr int kMaxJsonNesting = 256;                // arrays and objects in a glTF
constexpr int kMaxXmlNesting = 1000;                // elements in a Collada or X3D file
constexpr int kMaxNodeDepth = 1000;                 // nodes within nodes, instances followed
constexpr uint64_t kMaxNodeInstances = 10'000'000;  // nodes of the hierarchy, instances expanded

// Throws MeshError "<name>: ..." when the file `bytes` (of the format of `extension`, ".glb" in
// lower case) fails a check: a GLB whose header or chunks declare more bytes than the file has,
// or whose first chunk is not JSON; JSON that does not parse (the parser's message) or nests
// deeper than kMaxJsonNesting; XML nesting deeper than kMaxXmlNesting; glTF nodes or Collada
// nodes (nested and instanced) that refer to themselves, nest deeper than kMaxNodeDepth or
// expand into more than kMaxNodeInstances; a negative index in a Collada face list (<p>,
// <vcount>, <h>); glTF buffers that declare more bytes than their
// file, data or GLB chunk holds. Other formats pass unchecked. Returns the bytes the glTF
// buffers declare (0 for the other formats): what the import reads besides the file.
uint64_t checkModelFile(const std::string& name, const std::string& extension,
                        std::string_view bytes);

// The node hierarchy check on its own: `children[n]` lists the nodes node n contains or
// instances; `label(n)` names node n for messages ("nodes[4]"). Throws MeshError naming `name`.
void checkNodeHierarchy(const std::string& name, const std::vector<std::vector<uint32_t>>& children,
                        const std::vector<std::string>& labels);

}  // namespace qhost
