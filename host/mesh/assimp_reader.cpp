// Mesh files read through Assimp: the node hierarchy walked, each mesh instance placed and
// welded as one part.
#include "host/mesh/assimp_reader.h"

#include <assimp/DefaultIOSystem.h>
#include <assimp/config.h>
#include <assimp/scene.h>
#include <sys/stat.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include "host/mesh/import_child.h"
#include "host/mesh/mesh_assemble.h"
#include "host/mesh/mesh_io.h"
#include "host/mesh/model_checks.h"
#include "host/mesh/reader_support.h"
#include "host/mesh/regular_file.h"

namespace qhost {

namespace {

namespace fs = std::filesystem;

// The import's memory: at most kImportBytesPerByte times what it reads (the file and the
// buffers it refers to), at least kMinImportMemory, within the budget; and its processor time.
constexpr uint64_t kImportBytesPerByte = 64;
constexpr uint64_t kMinImportMemory = uint64_t(1) << 30;
unsigned importSeconds = 60;

// Turns a file Assimp can import into polygon soups over one shared vertex array, which
// assembleParts welds into a host mesh. readByAssimp and assimpExtensions both answer from one
// cached extension list. readAssimpMesh imports the file through a FolderIO, which limits what the
// model can open, and a SceneReader then walks the nodes, carrying the composed placement down and
// adding one part per mesh use. The importer owns the aiScene, so reading must finish before
// readAssimpMesh returns.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Expects the dot and lower case; extensions() lowers each item before asking.
bool ownReader(const std::string& extension) {
  return extension == ".obj" || extension == ".ply" || extension == ".off" || extension == ".stl";
}

// The extensions Assimp reads, without those of our own readers: "3ds", "dae", ...
const std::set<std::string>& extensions() {
  // Built on the first call and kept, so the importer is asked for its list once.
  static const std::set<std::string> list = [] {
    std::string text;
    Assimp::Importer().GetExtensionList(text);  // "*.3ds;*.dae;..."
    std::set<std::string> found;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find(';', start);
      // The last item has no semicolon after it; it ends with the text, and start then passes the
      // end and stops the loop.
      if (end == std::string::npos) end = text.size();
      std::string item = lower(text.substr(start, end - start));
      // Removes only the star: "*.3ds" becomes ".3ds" for the test against ownReader and is stored
      // as "3ds".
      if (item.rfind("*.", 0) == 0) item.erase(0, 1);
      if (item.size() > 1 && item[0] == '.' && !ownReader(item)) found.insert(item.substr(1));
      start = end + 1;
    }
    return found;
  }();
  return list;
}

// Opens only regular files in the model's folder or below it: a model names its buffers and
// textures itself, and what it names must not reach other files, devices or pipes.
class FolderIO : public Assimp::DefaultIOSystem {
 public:
  explicit FolderIO(const fs::path& model) {
    std::error_code error;
    // Made absolute first because a bare "cube.glb" has an empty parent path.
    root_ = fs::weakly_canonical(fs::absolute(model, error).parent_path(), error);
  }

  bool Exists(const char* file) const override {
    return allowed(file) && Assimp::DefaultIOSystem::Exists(file);
  }

  Assimp::IOStream* Open(const char* file, const char* mode) override {
    if (!allowed(file)) {
      // The importer sees only a null stream, as for a missing file, so the name is kept here to
      // explain the failure.
      refused_ = file;
      return nullptr;
    }
    return Assimp::DefaultIOSystem::Open(file, mode);
  }

  // The last file refused, for the message of a failed import.
  const std::string& refused() const { return refused_; }

 private:
  bool allowed(const char* file) const {
    std::error_code error;
    const fs::path path = fs::weakly_canonical(fs::absolute(file, error), error);
    if (error) return false;
    const auto [rootEnd, pathAt] =
        std::mismatch(root_.begin(), root_.end(), path.begin(), path.end());
    if (rootEnd != root_.end()) return false;
    return notARegularFile(path.string()).empty();
  }

  fs::path root_;
  mutable std::string refused_;
};

// Gives "mesh 3" for an unnamed mesh and "mesh 'Cube'" for a named one. Names come from the file,
// so long ones are cut to 48 bytes and control characters replaced, which keeps a message on one
// line.
std::string quoted(const aiString& name, const char* fallback, unsigned index) {
  if (name.length == 0) return std::string(fallback) + " " + std::to_string(index);
  std::string text(name.C_Str());
  if (text.size() > 48) text = text.substr(0, 48) + "...";
  for (char& c : text) {
    // Without the cast, bytes of non-ASCII letters would be negative where char is signed and
    // would turn into '?'.
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  return std::string(fallback) + " '" + text + "'";
}

// A transform of Assimp's (row-major, translation in the fourth column) in double precision.
struct Placement {
  double m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

  Placement then(const aiMatrix4x4& local) const {
    const double l[3][4] = {{local.a1, local.a2, local.a3, local.a4},
                            {local.b1, local.b2, local.b3, local.b4},
                            {local.c1, local.c2, local.c3, local.c4}};
    Placement out;
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 4; ++c) {
        out.m[r][c] =
            m[r][0] * l[0][c] + m[r][1] * l[1][c] + m[r][2] * l[2][c] + (c == 3 ? m[r][3] : 0.0);
      }
    }
    return out;
  }
};

// What the child passes back: every placed instance's vertices (x y z, in one array) and
// faces, with the labels of their meshes. Encoded as a sequence of 64-bit counts and arrays,
// ended by kEnd; the host takes it whole or not at all.
struct ImportedModel {
  std::vector<double> xyz;
  std::vector<PolygonSoup> parts;
  std::vector<std::string> labels;  // per part: "mesh 'Cube'"
  int64_t skipped = 0;              // point and line primitives left out
};

constexpr uint64_t kEnd = 0x444e454c444f4d51ull;  // "QMODLEND"

class Encoder {
 public:
  explicit Encoder(int fd) : fd_(fd) {}
  ~Encoder() = default;
  void put(uint64_t value) { bytes(&value, sizeof value); }
  template <typename T>
  void array(const std::vector<T>& values) {
    put(values.size());
    bytes(values.data(), values.size() * sizeof(T));
  }
  void text(const std::string& s) {
    put(s.size());
    bytes(s.data(), s.size());
  }
  bool flush() {
    ok_ = ok_ && writeFully(fd_, buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok_;
  }

 private:
  void bytes(const void* data, size_t size) {
    if (size == 0) return;
    const char* p = static_cast<const char*>(data);
    if (buffer_.size() + size > (1u << 20)) {
      flush();
      if (size > (1u << 20)) {
        ok_ = ok_ && writeFully(fd_, p, size);
        return;
      }
    }
    buffer_.append(p, size);
  }
  int fd_;
  std::string buffer_;
  bool ok_ = true;
};

class Decoder {
 public:
  Decoder(const std::string& bytes, const std::string& name) : b_(bytes), name_(name) {}
  uint64_t get() {
    uint64_t v;
    need(sizeof v);
    std::memcpy(&v, b_.data() + at_, sizeof v);
    at_ += sizeof v;
    return v;
  }
  template <typename T>
  void array(std::vector<T>& values) {
    const uint64_t n = get();
    if (n > (b_.size() - at_) / sizeof(T)) bad();
    values.resize(static_cast<size_t>(n));
    if (n > 0) std::memcpy(values.data(), b_.data() + at_, static_cast<size_t>(n) * sizeof(T));
    at_ += static_cast<size_t>(n) * sizeof(T);
  }
  std::string text() {
    const uint64_t n = get();
    need(n);
    std::string s = b_.substr(at_, static_cast<size_t>(n));
    at_ += static_cast<size_t>(n);
    return s;
  }
  [[noreturn]] void bad() const {
    throw MeshError(name_ + ": cannot read: the import passed back malformed data");
  }

 private:
  void need(uint64_t n) const {
    if (n > b_.size() - at_) bad();
  }
  const std::string& b_;
  const std::string& name_;
  size_t at_ = 0;
};

// Walks the scene as Assimp imported it, in the child process: each mesh of each node placed.
class SceneReader {
 public:
  SceneReader(const std::string& name, const aiScene& scene) : name_(name), scene_(scene) {}

  ImportedModel read() {
    if (scene_.mRootNode) walk(*scene_.mRootNode, Placement(), 0);
    return std::move(model_);
  }

 private:
  void walk(const aiNode& node, const Placement& parent, int depth) {
    // Deeper than any real hierarchy: a file whose nodes loop back.
    if (depth > kMaxNodeDepth) throw MeshError(name_ + ": the node hierarchy is nested too deeply");
    const Placement placement = parent.then(node.mTransformation);
    for (unsigned k = 0; k < node.mNumMeshes; ++k) {
      const unsigned index = node.mMeshes[k];
      if (index >= scene_.mNumMeshes || !scene_.mMeshes[index]) {
        throw MeshError(name_ + ": " + quoted(node.mName, "node", k) + " uses mesh " +
                        std::to_string(index) + " of " + std::to_string(scene_.mNumMeshes));
      }
      addInstance(*scene_.mMeshes[index], index, placement);
    }
    for (unsigned c = 0; c < node.mNumChildren; ++c) {
      if (node.mChildren[c]) walk(*node.mChildren[c], placement, depth + 1);
    }
  }

  void addInstance(const aiMesh& mesh, unsigned index, const Placement& p) {
    const std::string label = quoted(mesh.mName, "mesh", index);
    const auto fail = [&](const std::string& what) {
      throw MeshError(name_ + ": " + label + what);
    };
    std::vector<double>& xyz = model_.xyz;
    if (xyz.size() / 3 + mesh.mNumVertices > static_cast<size_t>(INT32_MAX)) {
      fail(": too many vertices");
    }
    if (mesh.mNumVertices > 0 && !mesh.mVertices) fail(": no vertex positions");
    const int32_t base = static_cast<int32_t>(xyz.size() / 3);
    for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
      const aiVector3D& a = mesh.mVertices[v];
      for (int r = 0; r < 3; ++r) {
        const double value = p.m[r][0] * a.x + p.m[r][1] * a.y + p.m[r][2] * a.z + p.m[r][3];
        if (!std::isfinite(value)) {
          fail(": vertex " + std::to_string(v) + ": NaN or infinite coordinate");
        }
        xyz.push_back(value);
      }
    }
    PolygonSoup part;
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
      const aiFace& face = mesh.mFaces[f];
      if (face.mNumIndices < 3) {
        ++model_.skipped;
        continue;
      }
      if (part.indices.size() + face.mNumIndices > static_cast<size_t>(INT32_MAX)) {
        fail(": too many face corners");
      }
      for (unsigned c = 0; c < face.mNumIndices; ++c) {
        const unsigned vertex = face.mIndices[c];
        if (vertex >= mesh.mNumVertices) {
          fail(" face " + std::to_string(f) + ": vertex index " + std::to_string(vertex) +
               " out of range (" + std::to_string(mesh.mNumVertices) + " vertices)");
        }
        part.indices.push_back(base + static_cast<int32_t>(vertex));
      }
      part.counts.push_back(static_cast<int32_t>(face.mNumIndices));
      part.sources.push_back(static_cast<int32_t>(std::min<unsigned>(f, INT32_MAX)));
    }
    model_.parts.push_back(std::move(part));
    model_.labels.push_back(label);
  }

  const std::string& name_;
  const aiScene& scene_;
  ImportedModel model_;
};

// A message of the child as the host passes it on: one line of at most 1,000 bytes.
std::string shownMessage(const std::string& text) {
  std::string line = text.substr(0, 1000);
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  return text.size() > 1000 ? line + "..." : line;
}

// In the child: imports the file and writes the model to `fd`, or its message when it fails.
bool importInChild(const std::string& path, int fd) {
  Assimp::Importer importer;
  importer.SetPropertyBool(AI_CONFIG_IMPORT_NO_SKELETON_MESHES, true);
  auto* io = new FolderIO(path);  // owned by the importer
  importer.SetIOHandler(io);
  // No post-processing: welding and triangulation are ours, as for the other formats.
  const aiScene* scene = importer.ReadFile(path, 0);
  std::string message;
  if (!scene) {
    std::string cause = importer.GetErrorString();
    // The library reports an allocation that failed as its error: the bound was reached.
    if (cause.find("bad_alloc") != std::string::npos) throw std::bad_alloc();
    if (!io->refused().empty()) {
      cause = "it refers to '" + io->refused() +
              "', which is not a regular file in the model's folder (" + cause + ")";
    }
    if (cause.empty()) cause = "the file is not a scene Assimp can read";
    // The library may quote what it read: a short excerpt at most, one line.
    if (cause.size() > 200) cause = cause.substr(0, 200) + "...";
    for (char& c : cause)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    message = path + ": cannot read: " + cause;
    writeFully(fd, message.data(), message.size());
    return false;
  }
  ImportedModel model;
  try {
    model = SceneReader(path, *scene).read();
  } catch (const MeshError& e) {
    writeFully(fd, e.what(), std::strlen(e.what()));
    return false;
  }
  Encoder out(fd);
  out.array(model.xyz);
  out.put(static_cast<uint64_t>(model.skipped));
  out.put(model.parts.size());
  for (size_t p = 0; p < model.parts.size(); ++p) {
    out.text(model.labels[p]);
    out.array(model.parts[p].counts);
    out.array(model.parts[p].indices);
    out.array(model.parts[p].sources);
  }
  out.put(kEnd);
  return out.flush();
}

// The model the child passed back, every index checked against the vertices.
ImportedModel decode(const std::string& bytes, const std::string& name) {
  Decoder in(bytes, name);
  ImportedModel model;
  in.array(model.xyz);
  if (model.xyz.size() % 3 != 0) in.bad();
  model.skipped = static_cast<int64_t>(in.get());
  const uint64_t parts = in.get();
  if (parts > bytes.size()) in.bad();
  const uint64_t vertices = model.xyz.size() / 3;
  for (uint64_t p = 0; p < parts; ++p) {
    model.labels.push_back(in.text());
    PolygonSoup part;
    in.array(part.counts);
    in.array(part.indices);
    in.array(part.sources);
    uint64_t corners = 0;
    for (int32_t c : part.counts) {
      if (c < 3) in.bad();
      corners += static_cast<uint64_t>(c);
    }
    if (corners != part.indices.size() || part.sources.size() != part.counts.size()) in.bad();
    for (int32_t i : part.indices)
      if (i < 0 || static_cast<uint64_t>(i) >= vertices) in.bad();
    model.parts.push_back(std::move(part));
  }
  if (in.get() != kEnd) in.bad();
  return model;
}

}  // namespace

void setImportTimeLimit(unsigned seconds) {
  importSeconds = seconds > 0 ? seconds : 1;
}

bool readByAssimp(const std::string& extension) {
  const std::string e = lower(extension);
  return e.size() > 1 && e[0] == '.' && extensions().count(e.substr(1)) > 0;
}

std::string assimpExtensions() {
  std::string text;
  for (const std::string& e : extensions()) text += (text.empty() ? "" : ", ") + e;
  return text;
}

Mesh readAssimpMesh(const std::string& path, std::vector<std::string>& warnings,
                    uint64_t maxMemory) {
  const std::string extension = lower(fs::path(path).extension().string());
  uint64_t input = 0;
  {
    // The checks before the import read the file once, within the budget.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) input = static_cast<uint64_t>(info.st_size);
    if (maxMemory > 0 && input > maxMemory)
      throw MeshError(path + ": the file is " + bytesText(input) + ", more than the " +
                      bytesText(maxMemory) + " of memory allowed (--max-memory)");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw MeshError(path + ": cannot open file");
    if (extension == ".glb" || extension == ".gltf" || extension == ".dae" || extension == ".x3d") {
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      input += checkModelFile(path, extension, bytes);
    }
  }
  uint64_t memory = std::max(kMinImportMemory, kImportBytesPerByte * input);
  const bool budget = maxMemory > 0 && maxMemory <= memory;
  if (budget) memory = maxMemory;
  ChildLimits limits;
  limits.memory = memory;
  limits.cpuSeconds = importSeconds;
  limits.output = memory;
  const ChildResult child = runInChild([&](int fd) { return importInChild(path, fd); }, limits);
  using End = ChildResult::End;
  switch (child.end) {
    case End::Done:
      break;
    case End::Failed:
      // The child's messages name the file; anything else it threw is put after the name.
      if (child.cause.rfind(path + ": ", 0) == 0) throw MeshError(shownMessage(child.cause));
      throw MeshError(
          path + ": cannot read: " +
          (child.cause.empty() ? std::string("the import failed") : shownMessage(child.cause)));
    case End::OutOfMemory:
    case End::TooMuchOutput:
      throw MeshError(path + ": cannot read: the import needed more than " + bytesText(memory) +
                      " of memory" +
                      (budget ? std::string(", the budget (--max-memory)")
                              : ", " + std::to_string(kImportBytesPerByte) +
                                    " times what it reads (a file that grows without bound?)"));
    case End::OutOfTime:
      throw MeshError(path + ": cannot read: the import took more than " +
                      std::to_string(importSeconds) + " seconds");
    case End::Crashed:
      throw MeshError(path + ": cannot read: the importer crashed on it (" + child.cause + ")");
    case End::NotStarted:
      throw MeshError(path + ": cannot read: " + child.cause);
  }
  ImportedModel model = decode(child.output, path);
  if (model.skipped > 0) {
    warnings.push_back(
        path + ": " + std::to_string(model.skipped) +
        (model.skipped == 1 ? " point or line primitive is" : " point and line primitives are") +
        " left out (only faces of three or more corners are read)");
  }
  const FacePlace place = [&model](size_t part, int32_t face) {
    return model.labels[part] + " face " + std::to_string(face);
  };
  return assembleParts(path, model.xyz, model.parts, place, warnings, maxMemory,
                       child.output.size());
}

}  // namespace qhost
