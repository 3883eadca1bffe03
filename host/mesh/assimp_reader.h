// Mesh files of the exchange formats read through Assimp: glTF 2, Collada, FBX, 3DS, X3D and
// the others it knows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/mesh/mesh.h"

namespace qhost {

// True when `extension` (".glb", in any letter case) names a format read through Assimp.
// OBJ, PLY, OFF and STL have readers of their own and give false.
bool readByAssimp(const std::string& extension);

// The extensions readByAssimp accepts, for messages: "3ds, dae, fbx, glb, gltf, ...".
std::string assimpExtensions();

// Reads the scene of a mesh file through Assimp as one host mesh: every mesh of every node,
// placed by the node's transform composed with those of its parents, is one instance; two or
// more instances become sub-geometries in the order of a depth-first walk of the nodes (a mesh
// that two nodes use is two instances), a single one gives one piece. Polygons of three or more
// corners are kept; points and lines are left out with one warning. Each instance is welded and
// triangulated as the other readers do (host/mesh_build.h); faces that collapse in welding are
// left out with one warning. Files a model refers to (glTF buffers, textures) are opened only
// when they are regular files in the model's folder or below it.
//
// The library is not trusted with the host: the file is first checked (checkModelFile,
// host/mesh/model_checks.h: GLB lengths, nesting, node hierarchies), then imported in a child
// process (host/mesh/import_child.h) whose memory is bounded by 64 times the bytes it reads (the
// file and the glTF buffers it declares; 1 GiB at least) and by `maxMemory` (0: no budget),
// whose processor time is bounded by 60 seconds and whose stack is 512 MiB; it passes the placed
// instances back whole or not at all, and they are welded here. A file larger than `maxMemory`
// is refused before it is read. A crash, a run out of memory or time in the import is a
// MeshError naming the file and the cause.
// Warnings ("model.glb: ...") are appended to `warnings`. Throws MeshError naming the file and,
// for bad data, the mesh and face: "model.glb: mesh 'Cube' face 3: vertex index 9 out of range
// (8 vertices)", "model.glb: mesh 'Cube': vertex 2: NaN or infinite coordinate", "model.fbx:
// cannot read: <the cause Assimp gives>", "model.dae: no faces", "model.dae: cannot read: the
// import needed more than 256.0 MiB of memory, the budget (--max-memory)".
Mesh readAssimpMesh(const std::string& path, std::vector<std::string>& warnings,
                    uint64_t maxMemory = 0);

// The processor time an import may take (default 60 seconds; its wall time twice that and a
// second). For the fuzz target, whose inputs must end within its own timeout.
void setImportTimeLimit(unsigned seconds);

}  // namespace qhost
