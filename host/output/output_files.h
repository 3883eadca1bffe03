// Output files written all or nothing: each goes to a temporary file first, and only a commit
// renames them into place.
#pragma once

#include <string>
#include <vector>

namespace qhost {

// Writes `bytes` to `path` through a temporary file in the same directory that is renamed over
// `path`, so that readers see the old file or the new one, never a part. Throws
// std::runtime_error naming the path when it cannot be written.
void writeFileAtomically(const std::string& path, const std::string& bytes);

// The files of one run under an output directory. Files are staged under temporary names in
// their final directories; commit() renames them all into place, and a set destroyed without a
// commit removes what it staged, so a failed run leaves every existing file as it was.
// Directories (the output directory and subdirectories of file names) are created when the
// first file is staged in them; those created by a set that never commits are removed again
// when they are left empty.
class OutputFiles {
 public:
  explicit OutputFiles(std::string directory);
  ~OutputFiles();
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;

  // A temporary path to write the file `name` (relative to the directory) to; the caller writes
  // it completely before the commit. Throws std::invalid_argument when `name` was staged
  // already, std::runtime_error when its directory cannot be made.
  std::string stage(const std::string& name);
  // Stages `name` with the given content.
  void stage(const std::string& name, const std::string& bytes);
  // Renames every staged file into place, in staging order; returns their final paths.
  // Throws std::runtime_error naming the file that could not be renamed (files renamed
  // before it stay in place).
  std::vector<std::string> commit();
  // The final path of `name`.
  std::string finalPath(const std::string& name) const;

 private:
  void discard() noexcept;

  std::string directory_;
  struct Staged {
    std::string name, temp;
  };
  std::vector<Staged> staged_;
  std::vector<std::string> createdDirectories_;  // deepest last
  bool committed_ = false;
};

}  // namespace qhost
