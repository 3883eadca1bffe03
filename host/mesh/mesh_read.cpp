// Mesh files: the reader chosen by extension, and files read whole.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/mesh/assimp_reader.h"
#include "host/mesh/mesh_assemble.h"
#include "host/mesh/mesh_io.h"
#include "host/mesh/reader_support.h"
#include "host/mesh/regular_file.h"

namespace qhost {

using namespace meshread;

namespace {

// The extension of `path` in lower case (".obj"); empty when it has none.
std::string extensionOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a directory: "a.b/mesh" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = path.substr(dot);
  for (char& c : extension) {
    // Only ASCII letters change, whatever the locale, and the length stays the same, which the
    // message in meshFormatOf relies on.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

std::string expected() {
  return "expected .obj, .ply, .off, .stl or a format read through Assimp: " + assimpExtensions();
}

}  // namespace

MeshFormat meshFormatOf(const std::string& path) {
  const std::string extension = extensionOf(path);
  if (extension.empty()) throw MeshError(path + ": no file extension (" + expected() + ")");
  if (extension == ".obj") return MeshFormat::Obj;
  if (extension == ".ply") return MeshFormat::Ply;
  if (extension == ".off") return MeshFormat::Off;
  if (extension == ".stl") return MeshFormat::Stl;
  // Asked last, so the four formats with readers of their own do not go to Assimp.
  if (readByAssimp(extension)) return MeshFormat::Assimp;
  // Cuts the extension from the path again to show it in the case the user wrote.
  throw MeshError(path + ": unknown mesh format '" +
                  shown(path.substr(path.size() - extension.size())) + "' (" + expected() + ")");
}

bool isMeshFile(const std::string& path) {
  const std::string extension = extensionOf(path);
  return extension == ".obj" || extension == ".ply" || extension == ".off" || extension == ".stl" ||
         readByAssimp(extension);
}

Mesh readMesh(std::string_view bytes, MeshFormat format, const std::string& name,
              std::vector<std::string>* warnings, uint64_t maxMemory) {
  Where where(name, warnings);
  where.limitMemory(maxMemory, bytes.size());
  switch (format) {
    case MeshFormat::Obj:
      return readObj(bytes, where);
    case MeshFormat::Ply:
      return readPly(bytes, where);
    case MeshFormat::Off:
      return readOff(bytes, where);
    case MeshFormat::Stl:
      return readStl(bytes, where);
    case MeshFormat::Assimp:
      break;
  }
  where.fail("this format is read from files only");
}

Mesh readMesh(const std::string& path, std::vector<std::string>* warnings, uint64_t maxMemory) {
  // What the path names comes first: a directory is refused as such whatever its name ("."
  // has no extension). A missing file is left to the open below, whose message says why.
  const std::string problem = notARegularFile(path);
  std::error_code error;
  if (!problem.empty() && std::filesystem::exists(path, error)) {
    throw MeshError(path + ": " + problem);
  }
  const MeshFormat format = meshFormatOf(path);
  if (format == MeshFormat::Assimp) {
    std::vector<std::string> ignored;
    return readAssimpMesh(path, warnings ? *warnings : ignored, maxMemory);
  }
  // The size is known before anything is read: a file beyond the budget is not.
  std::error_code sizeError;
  const uintmax_t fileSize = std::filesystem::file_size(path, sizeError);
  if (!sizeError && maxMemory > 0 && fileSize > maxMemory)
    throw MeshError(path + ": the file is " + bytesText(fileSize) + ", more than the " +
                    bytesText(maxMemory) + " of memory allowed (--max-memory)");
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int cause = errno;
    throw MeshError(path + ": cannot open file" +
                    (cause ? std::string(" (") + std::strerror(cause) + ")" : std::string()));
  }
  // Read in one piece: a regular file's size is known.
  std::string bytes;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size > 0) {
    bytes.resize(static_cast<size_t>(size));
    in.read(bytes.data(), size);
    bytes.resize(static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) throw MeshError(path + ": cannot read file");
  return readMesh(bytes, format, path, warnings, maxMemory);
}

}  // namespace qhost
