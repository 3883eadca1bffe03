// Mesh files: the reader chosen by extension, and files read whole.
#include "host/mesh/mesh_io.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/mesh/reader_support.h"
#include "host/mesh/regular_file.h"

namespace qhost {

using namespace meshread;

MeshFormat meshFormatOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    throw MeshError(path + ": no file extension (expected .obj, .ply, .off or .stl)");
  }
  std::string extension = path.substr(dot);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (extension == ".obj") return MeshFormat::Obj;
  if (extension == ".ply") return MeshFormat::Ply;
  if (extension == ".off") return MeshFormat::Off;
  if (extension == ".stl") return MeshFormat::Stl;
  throw MeshError(path + ": unknown mesh format '" + shown(path.substr(dot)) +
                  "' (expected .obj, .ply, .off or .stl)");
}

Mesh readMesh(std::string_view bytes, MeshFormat format, const std::string& name) {
  const Where where(name);
  switch (format) {
    case MeshFormat::Obj:
      return readObj(bytes, where);
    case MeshFormat::Ply:
      return readPly(bytes, where);
    case MeshFormat::Off:
      return readOff(bytes, where);
    case MeshFormat::Stl:
      return readStl(bytes, where);
  }
  where.fail("unknown mesh format");
}

Mesh readMesh(const std::string& path) {
  const MeshFormat format = meshFormatOf(path);
  const std::string problem = notARegularFile(path);
  // A missing file is left to the open below, whose message says why.
  std::error_code error;
  if (!problem.empty() && std::filesystem::exists(path, error)) {
    throw MeshError(path + ": " + problem);
  }
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int cause = errno;
    throw MeshError(path + ": cannot open file" +
                    (cause ? std::string(" (") + std::strerror(cause) + ")" : std::string()));
  }
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw MeshError(path + ": cannot read file");
  return readMesh(bytes, format, path);
}

}  // namespace qhost
