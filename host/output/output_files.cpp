// Atomic output files: temporary names, renames at commit, clean-up of failed runs.
#include "host/output/output_files.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace qhost {
namespace fs = std::filesystem;

namespace {

// A name beside `path` that no other process uses: ".name.tmp-<pid>-<n>".
std::string tempNameFor(const fs::path& path) {
  static unsigned counter = 0;
  const std::string leaf = "." + path.filename().string() + ".tmp-" + std::to_string(getpid()) +
                           "-" + std::to_string(counter++);
  return (path.parent_path() / leaf).string();
}

void writeBytes(const std::string& path, const std::string& bytes, const std::string& shown) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("cannot write " + shown);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.close();
  if (!f) throw std::runtime_error("cannot write " + shown);
}

}  // namespace

void writeFileAtomically(const std::string& path, const std::string& bytes) {
  const std::string temp = tempNameFor(fs::path(path));
  try {
    writeBytes(temp, bytes, path);
  } catch (...) {
    std::remove(temp.c_str());
    throw;
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    throw std::runtime_error("cannot write " + path);
  }
}

OutputFiles::OutputFiles(std::string directory) : directory_(std::move(directory)) {}

OutputFiles::~OutputFiles() {
  if (!committed_) discard();
}

std::string OutputFiles::finalPath(const std::string& name) const {
  return (fs::path(directory_) / name).lexically_normal().string();
}

std::string OutputFiles::stage(const std::string& name) {
  for (const Staged& s : staged_)
    if (s.name == name) throw std::invalid_argument("output file " + name + " is written twice");
  const fs::path final(finalPath(name));
  // Create missing directories from the top down, remembering them for a failed run.
  std::vector<fs::path> missing;
  for (fs::path d = final.parent_path(); !d.empty() && !fs::exists(d); d = d.parent_path())
    missing.push_back(d);
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    std::error_code ec;
    if (!fs::create_directory(*it, ec) && ec)
      throw std::runtime_error("cannot create directory " + it->string() + ": " + ec.message());
    createdDirectories_.push_back(it->string());
  }
  if (fs::is_directory(final))
    throw std::runtime_error("cannot write " + final.string() + ": it is a directory");
  staged_.push_back({name, tempNameFor(final)});
  return staged_.back().temp;
}

void OutputFiles::stage(const std::string& name, const std::string& bytes) {
  const std::string temp = stage(name);
  writeBytes(temp, bytes, finalPath(name));
}

std::vector<std::string> OutputFiles::commit() {
  std::vector<std::string> written;
  for (const Staged& s : staged_) {
    const std::string final = finalPath(s.name);
    if (std::rename(s.temp.c_str(), final.c_str()) != 0)
      throw std::runtime_error("cannot write " + final);
    written.push_back(final);
  }
  committed_ = true;
  staged_.clear();
  return written;
}

void OutputFiles::discard() noexcept {
  for (const Staged& s : staged_) std::remove(s.temp.c_str());
  staged_.clear();
  for (auto it = createdDirectories_.rbegin(); it != createdDirectories_.rend(); ++it) {
    std::error_code ec;
    if (fs::is_empty(*it, ec) && !ec) fs::remove(*it, ec);
  }
  createdDirectories_.clear();
}

}  // namespace qhost
