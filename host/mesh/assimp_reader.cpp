// Mesh files read through Assimp: the node hierarchy walked, each mesh instance placed and
// welded as one part.
#include "host/mesh/assimp_reader.h"

#include <assimp/DefaultIOSystem.h>
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <system_error>

#include "host/mesh/mesh_assemble.h"
#include "host/mesh/regular_file.h"
#include "host/mesh/mesh_io.h"

namespace qhost {

namespace {

namespace fs = std::filesystem;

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
    // Resolves ".." and symbolic links, so a path is judged by where it leads and not by how it is
    // spelled.
    const fs::path path = fs::weakly_canonical(fs::absolute(file, error), error);
    if (error) return false;
    // Compares whole path components. With the root /m/car, /m/car/tex/a.png uses up the root and
    // passes, while /m/car2/a.png differs at the third component, which a comparison of plain text
    // would miss.
    const auto [rootEnd, pathAt] = std::mismatch(root_.begin(), root_.end(), path.begin(), path.end());
    if (rootEnd != root_.end()) return false;
    // An empty answer means the path is a regular file.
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

  // Composes so that a point goes through local first and this placement second. A parent that
  // scales by 2 and a local shift of 1 along x give m[0][3] = 2 * 1 + 0 = 2. The fourth row of
  // local is taken as 0 0 0 1 and not read.
  Placement then(const aiMatrix4x4& local) const {
    const double l[3][4] = {{local.a1, local.a2, local.a3, local.a4},
                            {local.b1, local.b2, local.b3, local.b4},
                            {local.c1, local.c2, local.c3, local.c4}};
    Placement out;
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 4; ++c) {
        out.m[r][c] = m[r][0] * l[0][c] + m[r][1] * l[1][c] + m[r][2] * l[2][c] +
                      (c == 3 ? m[r][3] : 0.0);
      }
    }
    return out;
  }
};

// Keeps references to the name and the scene, so both must outlive it. read() adds to the members
// without clearing them, so a reader serves one call.
class SceneReader {
 public:
  SceneReader(const std::string& name, const aiScene& scene) : name_(name), scene_(scene) {}

  Mesh read(std::vector<std::string>& warnings) {
    if (scene_.mRootNode) walk(*scene_.mRootNode, Placement(), 0);
    // Comes before assembleParts, so the warning is recorded even when no faces remain and that
    // call throws.
    if (skipped_ > 0) {
      warnings.push_back(name_ + ": " + std::to_string(skipped_) +
                         (skipped_ == 1 ? " point or line primitive is" : " point and line primitives are") +
                         " left out (only faces of three or more corners are read)");
    }
    // Relies on labels_ and parts_ having the same indices.
    const FacePlace place = [this](size_t part, int32_t face) {
      return labels_[part] + " face " + std::to_string(face);
    };
    return assembleParts(name_, xyz_, parts_, place, warnings);
  }

 private:
  // A node's own meshes are added before those of its children, which sets the order of the parts.
  void walk(const aiNode& node, const Placement& parent, int depth) {
    // Deeper than any real hierarchy: a file whose nodes loop back.
    if (depth > 1000) throw MeshError(name_ + ": the node hierarchy is nested too deeply");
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

  // Copies the placed vertices for each use of a mesh, so a mesh used by two nodes fills two
  // separate blocks of xyz_.
  void addInstance(const aiMesh& mesh, unsigned index, const Placement& p) {
    const std::string label = quoted(mesh.mName, "mesh", index);
    const auto fail = [&](const std::string& what) {
      throw MeshError(name_ + ": " + label + what);
    };
    // Checked before base is computed, so that base and every index built on it fit in int32_t.
    if (xyz_.size() / 3 + mesh.mNumVertices > static_cast<size_t>(INT32_MAX)) {
      fail(": too many vertices");
    }
    if (mesh.mNumVertices > 0 && !mesh.mVertices) fail(": no vertex positions");
    const int32_t base = static_cast<int32_t>(xyz_.size() / 3);
    for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
      const aiVector3D& a = mesh.mVertices[v];
      for (int r = 0; r < 3; ++r) {
        const double value = p.m[r][0] * a.x + p.m[r][1] * a.y + p.m[r][2] * a.z + p.m[r][3];
        // Testing the placed value also catches a NaN or infinity that comes from the node's
        // transform.
        if (!std::isfinite(value)) {
          fail(": vertex " + std::to_string(v) + ": NaN or infinite coordinate");
        }
        xyz_.push_back(value);
      }
    }
    PolygonSoup part;
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
      const aiFace& face = mesh.mFaces[f];
      if (face.mNumIndices < 3) {
        ++skipped_;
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
        // Shifts the mesh's own index into the shared array: after a first part of 8 vertices,
        // vertex 2 is stored as 10.
        part.indices.push_back(base + static_cast<int32_t>(vertex));
      }
      part.counts.push_back(static_cast<int32_t>(face.mNumIndices));
      // Keeps the face's number in the mesh, skipped faces included: after one line, the first
      // triangle has source 1 though it is entry 0 of counts.
      part.sources.push_back(static_cast<int32_t>(std::min<unsigned>(f, INT32_MAX)));
    }
    // A part without faces is added too, so that its label keeps the same index; assembleParts
    // passes over it.
    parts_.push_back(std::move(part));
    labels_.push_back(label);
  }

  const std::string& name_;
  const aiScene& scene_;
  std::vector<double> xyz_;
  std::vector<PolygonSoup> parts_;
  std::vector<std::string> labels_;  // per part: "mesh 'Cube'"
  int64_t skipped_ = 0;
};

}  // namespace

bool readByAssimp(const std::string& extension) {
  const std::string e = lower(extension);
  return e.size() > 1 && e[0] == '.' && extensions().count(e.substr(1)) > 0;
}

std::string assimpExtensions() {
  std::string text;
  for (const std::string& e : extensions()) text += (text.empty() ? "" : ", ") + e;
  return text;
}

Mesh readAssimpMesh(const std::string& path, std::vector<std::string>& warnings) {
  Assimp::Importer importer;
  // Otherwise Assimp makes up a mesh to show the skeleton of a file that has none, and it would be
  // read as geometry.
  importer.SetPropertyBool(AI_CONFIG_IMPORT_NO_SKELETON_MESHES, true);
  auto* io = new FolderIO(path);  // owned by the importer
  importer.SetIOHandler(io);
  // No post-processing: welding and triangulation are ours, as for the other formats.
  const aiScene* scene = importer.ReadFile(path, 0);
  if (!scene) {
    std::string cause = importer.GetErrorString();
    // Looked at only when the import fails; a refused file that Assimp can do without goes
    // unmentioned.
    if (!io->refused().empty()) {
      cause = "it refers to '" + io->refused() +
              "', which is not a regular file in the model's folder (" + cause + ")";
    }
    if (cause.empty()) cause = "the file is not a scene Assimp can read";
    throw MeshError(path + ": cannot read: " + cause);
  }
  return SceneReader(path, *scene).read(warnings);
}

}  // namespace qhost
