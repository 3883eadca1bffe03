// Fuzz target: the exchange formats read through the library, by the host's own path (the checks
// before the import, the child process, the model passed back, welding). The first byte picks the
// format (glTF, GLB, Collada, FBX, 3DS, X3D), the rest is the file, written to a folder of this
// process's own. The host must survive every input: readMesh throws MeshError whose message
// starts with the file's path, or returns a mesh that keeps every promise the host makes to the
// plug-in; nothing else, and the import stays within its budget of 256 MiB.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "host/mesh/assimp_reader.h"
#include "host/mesh/mesh_io.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_mesh_checks.h"

namespace {

namespace fs = std::filesystem;

const fs::path& folder() {
  static const fs::path dir = [] {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path d = base / ("quillo_fuzz_model_" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

struct Cleanup {
  ~Cleanup() {
    std::error_code error;
    fs::remove_all(folder(), error);
  }
} cleanup;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // An import ends within 4 s of processor time and 9 s of wall time, before libFuzzer's
  // timeout of 10 s would count it as a hang.
  qhost::setImportTimeLimit(4);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kNames[] = {"fuzz.gltf", "fuzz.glb", "fuzz.dae",
                                       "fuzz.fbx",  "fuzz.3ds", "fuzz.x3d"};
  const std::string path = (folder() / kNames[data[0] % 6]).string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  qhost::Mesh mesh;
  try {
    mesh = qhost::readMesh(path, nullptr, uint64_t(256) << 20);
  } catch (const qhost::MeshError& e) {
    QUILLO_FUZZ_CHECK(std::string_view(e.what()).rfind(path, 0) == 0,
                      "error message does not start with the file name");
    return 0;
  }
  qfuzz::checkMesh(mesh);
  return 0;
}
