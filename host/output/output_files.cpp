// Atomic output files: the staging directory of a run, the journaled commit, clean-up of failed
// and killed runs.
#include "host/output/output_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace qhost {
namespace fs = std::filesystem;

namespace {

const char* const kJournalHeader = "quillo-host commit";
// A run's staging directory ".quillo-run-<host>-<pid>-<n>" and its journal
// ".quillo-commit-<host>-<pid>-<n>", named after the host too, since runs on several machines
// may share one output directory; and the temporary files of single atomic writes
// ".<name>.tmp-<pid>-<n>".
const char* const kStagingPrefix = ".quillo-run";
const char* const kJournalPrefix = ".quillo-commit";
const std::regex kStagingName(R"(\.quillo-run-([^-/]+)-([0-9]+)-[0-9]+)");
const std::regex kJournalName(R"(\.quillo-commit-([^-/]+)-([0-9]+)-[0-9]+)");
const std::regex kTempName(R"(\..+\.tmp-([0-9]+)-[0-9]+)");

constexpr size_t kMaxNamePart = 255;

[[noreturn]] void failWrite(const std::string& shown, int error) {
  throw std::runtime_error("cannot write " + shown + ": " + std::strerror(error));
}

// Writes all of `bytes` to a new file `path`; on failure removes it and throws naming `shown`
// with the system's reason.
void writeBytes(const std::string& path, const std::string& bytes, const std::string& shown) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) failWrite(shown, errno);
  size_t done = 0;
  int error = 0;
  while (done < bytes.size() && error == 0) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n >= 0)
      done += static_cast<size_t>(n);
    else if (errno != EINTR)
      error = errno;
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(path.c_str());
    failWrite(shown, error);
  }
}

std::string readAll(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// A name beside `path` that no other process uses: ".name.tmp-<pid>-<n>".
std::string tempNameFor(const fs::path& path) {
  static unsigned counter = 0;
  const std::string leaf = "." + path.filename().string() + ".tmp-" + std::to_string(getpid()) +
                           "-" + std::to_string(counter++);
  return (path.parent_path() / leaf).string();
}

bool processGone(const std::string& pid) {
  const long id = std::strtol(pid.c_str(), nullptr, 10);
  if (id <= 0 || id == static_cast<long>(getpid())) return false;
  return ::kill(static_cast<pid_t>(id), 0) != 0 && errno == ESRCH;
}

// This machine's name as the names of its runs carry it: letters, digits, '.' and '_', any
// other byte as '_'.
const std::string& hostTag() {
  static const std::string tag = [] {
    char name[256] = {};
    std::string t = ::gethostname(name, sizeof name - 1) == 0 ? name : "";
    for (char& c : t)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_') c = '_';
    return t.empty() ? std::string("host") : t;
  }();
  return tag;
}

// Whether the run of a staging directory or journal matched as `m` (host, pid) is gone: it ran
// on this machine and its process no longer exists. Another machine's runs cannot be told.
bool runGone(const std::smatch& m) {
  return m[1].str() == hostTag() && processGone(m[2].str());
}

// Whether `path` lies in `root` (both canonical).
bool within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p)
    if (p == path.end() || *p != *r) return false;
  return true;
}

// Holds an exclusive lock on a directory while a commit or a recovery runs in it, so that two
// runs into one directory do not interleave them.
class DirectoryLock {
 public:
  explicit DirectoryLock(const std::string& dir)
      : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~DirectoryLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  int fd_;
};

// Directories listed in a staging directory's "directories" file (made by its commit before
// the journal), removed deepest first where empty.
void removeListedDirectories(const fs::path& staging) {
  std::istringstream list(readAll(staging / "directories"));
  std::vector<std::string> dirs;
  for (std::string line; std::getline(list, line);)
    if (!line.empty()) dirs.push_back(line);
  std::error_code ec;
  for (auto it = dirs.rbegin(); it != dirs.rend(); ++it)
    if (fs::is_empty(*it, ec) && !ec) fs::remove(*it, ec);
}

// Removes, in `dir`, the staging directories and temporary files of runs that are gone.
void removeStale(const fs::path& dir) {
  std::error_code ec;
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string leaf = it->path().filename().string();
    std::smatch m;
    if ((std::regex_match(leaf, m, kStagingName) && runGone(m)) ||
        (std::regex_match(leaf, m, kTempName) && processGone(m[1].str())))
      stale.push_back(it->path());
  }
  for (const fs::path& p : stale) {
    if (fs::is_directory(fs::symlink_status(p, ec))) removeListedDirectories(p);
    fs::remove_all(p, ec);
  }
}

}  // namespace

std::string outputNameFault(const std::string& name) {
  if (name.empty()) return "the file name is empty";
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f)
      return c == 0 ? "the file name holds a NUL character"
                    : "the file name holds a control character";
  const fs::path p(name);
  if (p.is_absolute()) return "give a file name inside the output directory, not an absolute path";
  for (const auto& part : p) {
    if (part == "..") return "the file name may not leave the output directory (\"..\")";
    if (part.string().size() > kMaxNamePart)
      return "a part of the file name is longer than " + std::to_string(kMaxNamePart) + " bytes";
  }
  if (name.back() == '/') return "the file name names a directory";
  return "";
}

void writeFileAtomically(const std::string& path, const std::string& bytes) {
  const std::string temp = tempNameFor(fs::path(path));
  writeBytes(temp, bytes, path);
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    std::remove(temp.c_str());
    failWrite(path, error);
  }
}

OutputFiles::OutputFiles(std::string directory) : directory_(std::move(directory)) {}

OutputFiles::~OutputFiles() {
  if (!committed_) discard();
}

std::string OutputFiles::finalPath(const std::string& name) const {
  return (fs::path(directory_) / name).lexically_normal().string();
}

void OutputFiles::checkInside(const std::string& name) const {
  std::error_code ec;
  const fs::path root = fs::canonical(directory_, ec);
  if (ec) return;  // made by the run, with everything in it
  const std::string final = finalPath(name);
  fs::path dir = fs::path(final).parent_path();
  while (!dir.empty() && !fs::exists(fs::symlink_status(dir, ec))) dir = dir.parent_path();
  if (dir.empty()) dir = ".";
  const fs::path real = fs::canonical(dir, ec);
  if (ec)
    throw std::runtime_error("cannot write " + final + ": " + dir.string() + ": " + ec.message());
  if (!within(real, root))
    throw std::runtime_error("cannot write " + final + ": " + dir.string() +
                             " leads outside the output directory " + directory_);
}

void OutputFiles::finishCommit(const fs::path& journal) const {
  std::error_code ec;
  std::istringstream lines(readAll(journal));
  std::string header, staging;
  std::getline(lines, header);
  std::getline(lines, staging);
  const std::string leaf = journal.filename().string();
  if (header != kJournalHeader ||
      staging != kStagingPrefix + leaf.substr(std::strlen(kJournalPrefix)))
    throw std::runtime_error(journal.string() +
                             ": not a commit journal of quillo-host (remove it to run)");
  const fs::path files = fs::path(directory_) / staging / "files";
  for (std::string name; std::getline(lines, name);) {
    if (!outputNameFault(name).empty())
      throw std::runtime_error(journal.string() + ": bad file name");
    checkInside(name);
    const fs::path from = files / name;
    if (!fs::exists(fs::symlink_status(from, ec))) continue;  // renamed before the kill
    const fs::path to = finalPath(name);
    fs::create_directories(to.parent_path(), ec);
    if (std::rename(from.c_str(), to.c_str()) != 0) failWrite(to.string(), errno);
  }
  fs::remove(journal, ec);
  fs::remove_all(fs::path(directory_) / staging, ec);
}

void OutputFiles::prepare(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const std::string fault = outputNameFault(name);
    if (!fault.empty()) throw std::runtime_error("cannot write " + finalPath(name) + ": " + fault);
  }
  std::error_code ec;
  if (!fs::is_directory(directory_, ec)) return;
  {
    DirectoryLock lock(directory_);
    // Runs killed while they moved their files into place: finish what they journaled.
    std::vector<fs::path> journals;
    for (fs::directory_iterator it(directory_, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string leaf = it->path().filename().string();
      std::smatch m;
      if (std::regex_match(leaf, m, kJournalName) && runGone(m)) journals.push_back(it->path());
    }
    std::sort(journals.begin(), journals.end());
    for (const fs::path& journal : journals) finishCommit(journal);
    removeStale(directory_);
  }
  for (const std::string& name : names) {
    const fs::path dir = fs::path(finalPath(name)).parent_path();
    if (dir != fs::path(directory_).lexically_normal() && fs::is_directory(dir, ec))
      removeStale(dir);
    checkInside(name);
  }
}

std::string OutputFiles::stage(const std::string& name) {
  const std::string fault = outputNameFault(name);
  if (!fault.empty()) throw std::invalid_argument("cannot write " + finalPath(name) + ": " + fault);
  if (std::find(staged_.begin(), staged_.end(), name) != staged_.end())
    throw std::invalid_argument("output file " + name + " is written twice");
  std::error_code ec;
  if (stagingDir_.empty()) {
    // The output directory and any missing parents, from the top down, remembered for a
    // failed run.
    std::vector<fs::path> missing;
    for (fs::path d = fs::path(directory_).lexically_normal(); !d.empty() && !fs::exists(d);
         d = d.parent_path())
      missing.push_back(d);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (!fs::create_directory(*it, ec) && ec)
        throw std::runtime_error("cannot create directory " + it->string() + ": " + ec.message());
      createdDirectories_.push_back(it->string());
    }
    static unsigned counter = 0;
    fs::path dir;
    do {
      dir = fs::path(directory_) / (std::string(kStagingPrefix) + "-" + hostTag() + "-" +
                                    std::to_string(getpid()) + "-" + std::to_string(counter++));
    } while (fs::exists(fs::symlink_status(dir, ec)));
    if (!fs::create_directories(dir / "files", ec))
      throw std::runtime_error("cannot create directory " + dir.string() + ": " + ec.message());
    stagingDir_ = dir.string();
  }
  const fs::path temp = fs::path(stagingDir_) / "files" / name;
  fs::create_directories(temp.parent_path(), ec);
  if (ec)
    throw std::runtime_error("cannot write " + finalPath(name) + ": cannot create directory " +
                             temp.parent_path().string() + ": " + ec.message());
  staged_.push_back(name);
  return temp.string();
}

void OutputFiles::stage(const std::string& name, const std::string& bytes) {
  const std::string temp = stage(name);
  writeBytes(temp, bytes, finalPath(name));
}

std::vector<std::string> OutputFiles::commit() {
  std::vector<std::string> written;
  if (staged_.empty()) {
    committed_ = true;
    return written;
  }
  DirectoryLock lock(directory_);
  std::error_code ec;
  // Everything that can fail without changing a file comes before the journal: the names'
  // places, their directories (listed first, so that a killed run's are removed again) and
  // names that are directories.
  std::vector<fs::path> missing;
  for (const std::string& name : staged_) {
    checkInside(name);
    const fs::path root = fs::path(directory_).lexically_normal();
    std::vector<fs::path> chain;
    for (fs::path d = fs::path(finalPath(name)).parent_path(); d != root && !d.empty();
         d = d.parent_path()) {
      const fs::file_status s = fs::symlink_status(d, ec);
      if (fs::exists(s)) {
        if (!fs::is_directory(fs::status(d, ec)))
          throw std::runtime_error("cannot write " + finalPath(name) + ": " + d.string() +
                                   " is not a directory");
        break;
      }
      chain.push_back(d);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
      if (std::find(missing.begin(), missing.end(), *it) == missing.end()) missing.push_back(*it);
  }
  if (!missing.empty()) {
    std::string list;
    for (const fs::path& d : missing) list += d.string() + "\n";
    writeBytes((fs::path(stagingDir_) / "directories").string(), list, stagingDir_);
    for (const fs::path& d : missing) {
      if (!fs::create_directory(d, ec) && ec)
        throw std::runtime_error("cannot create directory " + d.string() + ": " + ec.message());
      createdDirectories_.push_back(d.string());
    }
  }
  for (const std::string& name : staged_)
    if (fs::is_directory(finalPath(name), ec))
      throw std::runtime_error("cannot write " + finalPath(name) + ": it is a directory");

  std::string journal =
      std::string(kJournalHeader) + "\n" + fs::path(stagingDir_).filename().string() + "\n";
  for (const std::string& name : staged_) journal += name + "\n";
  const fs::path journalTemp = fs::path(stagingDir_) / "journal";
  const std::string stagingLeaf = fs::path(stagingDir_).filename().string();
  const fs::path journalPath =
      fs::path(directory_) / (kJournalPrefix + stagingLeaf.substr(std::strlen(kStagingPrefix)));
  writeBytes(journalTemp.string(), journal, journalPath.string());
  if (std::rename(journalTemp.c_str(), journalPath.c_str()) != 0)
    failWrite(journalPath.string(), errno);
  // From here on the commit stands: a failure leaves the journal for the next run to finish.
  committed_ = true;
  if (onCommitStep) onCommitStep(0);
  for (size_t i = 0; i < staged_.size(); ++i) {
    const std::string from = (fs::path(stagingDir_) / "files" / staged_[i]).string();
    const std::string final = finalPath(staged_[i]);
    if (std::rename(from.c_str(), final.c_str()) != 0)
      throw std::runtime_error("cannot write " + final + ": " + std::strerror(errno) +
                               " (the next run into " + directory_ + " finishes the commit)");
    written.push_back(final);
    if (onCommitStep) onCommitStep(i + 1);
  }
  fs::remove(journalPath, ec);
  fs::remove_all(stagingDir_, ec);
  staged_.clear();
  return written;
}

void OutputFiles::discard() noexcept {
  std::error_code ec;
  if (!stagingDir_.empty()) fs::remove_all(stagingDir_, ec);
  staged_.clear();
  for (auto it = createdDirectories_.rbegin(); it != createdDirectories_.rend(); ++it)
    if (fs::is_empty(*it, ec) && !ec) fs::remove(*it, ec);
  createdDirectories_.clear();
}

}  // namespace qhost
