// Fuzz target: the mesh file readers on arbitrary bytes. The first byte picks the format (OBJ,
// PLY, OFF, STL), the rest is the file. A reader either throws MeshError or returns a mesh that
// keeps every promise the host makes to the plug-in, which a full topology build then accepts.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "host/mesh/mesh_io.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_mesh_checks.h"

namespace {

using qfuzz::checkMesh;
using qhost::Mesh;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const qhost::MeshFormat kFormats[] = {qhost::MeshFormat::Obj, qhost::MeshFormat::Ply,
                                               qhost::MeshFormat::Off, qhost::MeshFormat::Stl};
  static const char* const kNames[] = {"fuzz.obj", "fuzz.ply", "fuzz.off", "fuzz.stl"};
  const int format = data[0] % 4;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  Mesh mesh;
  try {
    mesh = qhost::readMesh(bytes, kFormats[format], kNames[format]);
  } catch (const qhost::MeshError& e) {
    // The message names the file.
    QUILLO_FUZZ_CHECK(std::string_view(e.what()).rfind(kNames[format], 0) == 0,
                      "error message does not start with the file name");
    return 0;
  }
  checkMesh(mesh);
  return 0;
}
