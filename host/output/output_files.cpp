// Atomic output files: the staging directory of a run, the journaled commit through directories
// held open, clean-up of failed and killed runs.
#include "host/output/output_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace qhost {
namespace fs = std::filesystem;

namespace {

const char* const kJournalHeader = "quillo-host commit";
// A run's staging directory ".quillo-run-<host>-<pid>-<n>" and its journal
// ".quillo-commit-<host>-<pid>-<n>"; the name only keeps runs apart. Whether an entry of these
// names is a run's of ours, and whether that run is gone, is told by the run's owner file in its
// staging directory alone: "quillo-host run", a random token, the host and the process, locked
// (flock) by the run for as long as it lives. A journal names its staging directory and carries
// the same token. Entries without an owner file holding that header are never touched.
const char* const kStagingPrefix = ".quillo-run";
const char* const kJournalPrefix = ".quillo-commit";
const char* const kOwnerFile = "owner";
const char* const kOwnerHeader = "quillo-host run";
// Whether `leaf` is PREFIX-SOMETHING (SOMETHING not empty).
bool namedAfter(const std::string& leaf, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return leaf.size() > n + 1 && leaf.compare(0, n, prefix) == 0 && leaf[n] == '-';
}

bool allDigits(const std::string& s, size_t from, size_t to) {
  return from < to && std::all_of(s.begin() + static_cast<std::ptrdiff_t>(from),
                                  s.begin() + static_cast<std::ptrdiff_t>(to),
                                  [](char c) { return c >= '0' && c <= '9'; });
}

// The names of our own entries, and of the temporary files of single atomic writes
// (".<name>.tmp-<pid>-<n>", name not empty): no output may take them.
bool reservedName(const std::string& leaf) {
  if (leaf.compare(0, 12, ".quillo-run-") == 0 || leaf.compare(0, 15, ".quillo-commit-") == 0)
    return true;
  const size_t tmp = leaf.rfind(".tmp-");
  if (leaf.empty() || leaf[0] != '.' || tmp == std::string::npos || tmp < 2) return false;
  const size_t dash = leaf.find('-', tmp + 5);
  return dash != std::string::npos && allDigits(leaf, tmp + 5, dash) &&
         allDigits(leaf, dash + 1, leaf.size());
}

constexpr size_t kMaxNamePart = 255;
// Links followed on the way to one directory before giving up, as the system does.
constexpr int kMaxLinkHops = 40;

[[noreturn]] void failWrite(const std::string& shown, int error) {
  throw std::runtime_error("cannot write " + shown + ": " + std::strerror(error));
}

// An open directory, closed with its last owner.
class Dir {
 public:
  explicit Dir(int fd) : fd_(fd) {}
  ~Dir() { ::close(fd_); }
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};
using DirPtr = std::shared_ptr<const Dir>;

// The directory `leaf` in `at`, when it is one and not a link; null with errno set otherwise.
DirPtr openDirAt(int at, const std::string& leaf) {
  const int fd = ::openat(at, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return fd < 0 ? nullptr : std::make_shared<const Dir>(fd);
}

// The directory `leaf` in `at`, made with `mode` when missing (`made` says whether this call
// made it); null with errno set when it cannot be made or opened.
DirPtr makeDirAt(int at, const std::string& leaf, mode_t mode, bool& made) {
  made = ::mkdirat(at, leaf.c_str(), mode) == 0;
  return made || errno == EEXIST ? openDirAt(at, leaf) : nullptr;
}

// The parts of a relative path, without "." and empty ones.
std::vector<std::string> partsOf(const fs::path& relative) {
  std::vector<std::string> parts;
  for (const fs::path& part : relative)
    if (!part.empty() && part != ".") parts.push_back(part.string());
  return parts;
}

// Opens `real` (absolute, free of links) from "/" one part at a time, following no link, so that
// a part replaced by a link meanwhile fails; null with errno set then.
DirPtr openReal(const fs::path& real) {
  const int top = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DirPtr dir = top < 0 ? nullptr : std::make_shared<const Dir>(top);
  for (const std::string& part : partsOf(real.relative_path())) {
    if (!dir) break;
    DirPtr next = openDirAt(dir->fd(), part);
    const int error = errno;
    dir = std::move(next);
    errno = error;
  }
  return dir;
}

// Whether `path` lies in `root` (both canonical).
bool within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p)
    if (p == path.end() || *p != *r) return false;
  return true;
}

// Writes `size` bytes to `fd`; 0, or the errno of the write that failed.
int writeAll(int fd, const char* data, size_t size) {
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n >= 0)
      done += static_cast<size_t>(n);
    else if (errno != EINTR)
      return errno;
  }
  return 0;
}

// Writes all of `bytes` to the file `leaf` in `dir`; on failure removes it and throws naming
// `shown` with the system's reason.
void writeBytes(int dir, const std::string& leaf, const std::string& bytes,
                const std::string& shown, bool sync = false) {
  const int fd = ::openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) failWrite(shown, errno);
  int error = writeAll(fd, bytes.data(), bytes.size());
  if (sync && error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlinkat(dir, leaf.c_str(), 0);
    failWrite(shown, error);
  }
}

// A stream buffer writing to a file through a buffer of its own. The first write error is
// kept (error()); from then on nothing more is written and the stream goes bad.
class FileSink : public std::streambuf {
 public:
  explicit FileSink(int fd) : fd_(fd), buffer_(1 << 18) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }
  // Writes out what is buffered; false once a write has failed.
  bool drain() {
    if (error_ == 0) error_ = writeAll(fd_, pbase(), static_cast<size_t>(pptr() - pbase()));
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return error_ == 0;
  }
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  int fd_;
  std::vector<char> buffer_;
  int error_ = 0;
};

// The content of the file `leaf` in `dir` ("" when it cannot be read).
std::string readAt(int dir, const std::string& leaf) {
  std::string text;
  // Without waiting: an entry of the name may be anyone's, a FIFO too; only a regular file of
  // at most 64 MiB (a journal lists names) is read.
  const int fd = ::openat(dir, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return text;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (64 << 20)) {
    ::close(fd);
    return text;
  }
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n > 0)
      text.append(buffer, static_cast<size_t>(n));
    else if (errno != EINTR)
      break;
  }
  ::close(fd);
  return text;
}

// The names in the directory `dir`, without "." and "..".
std::vector<std::string> entriesOf(int dir) {
  std::vector<std::string> names;
  const int fd = ::dup(dir);
  DIR* list = fd < 0 ? nullptr : ::fdopendir(fd);
  if (!list) {
    if (fd >= 0) ::close(fd);
    return names;
  }
  ::rewinddir(list);
  while (const dirent* e = ::readdir(list)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(list);
  return names;
}

// Removes `leaf` in `dir`, a directory with everything in it; links are removed, not followed.
// Errors are ignored: what cannot be removed stays.
void removeEntry(int dir, const std::string& leaf) {
  if (::unlinkat(dir, leaf.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM)) return;
  if (const DirPtr sub = openDirAt(dir, leaf))
    for (const std::string& name : entriesOf(sub->fd())) removeEntry(sub->fd(), name);
  ::unlinkat(dir, leaf.c_str(), AT_REMOVEDIR);
}

// A name beside `leaf` that no other process uses: ".leaf.tmp-<pid>-<n>".
std::string tempNameFor(const std::string& leaf) {
  static unsigned counter = 0;
  return "." + leaf + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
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

// A random token in hex, for the owner file of a run.
std::string randomToken() {
  unsigned char bytes[16] = {};
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0)
      got += static_cast<size_t>(n);
    else if (errno != EINTR)
      break;
  }
  if (got < sizeof bytes) {
    // No random source: the time and the process still keep runs apart.
    const uint64_t t =
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (uint64_t(getpid()) << 40);
    std::memcpy(bytes, &t, sizeof t);
  }
  static const char* const kHex = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) text += kHex[b >> 4], text += kHex[b & 15];
  return text;
}

// The run of a staging directory, as its owner file tells: `ours` when the file holds our
// header and a token, `gone` when its lock is free (the run has ended, whatever machine,
// namespace or process number it had). While `gone`, this holds the lock.
struct RunOwner {
  bool ours = false, gone = false;
  std::string token;
  int fd = -1;
  RunOwner() = default;
  RunOwner(RunOwner&& o) noexcept
      : ours(o.ours), gone(o.gone), token(std::move(o.token)), fd(o.fd) {
    o.fd = -1;
  }
  RunOwner& operator=(RunOwner&&) = delete;
  ~RunOwner() {
    if (fd >= 0) ::close(fd);
  }
};

RunOwner ownerOf(int dir, const std::string& staging) {
  RunOwner owner;
  const DirPtr run = openDirAt(dir, staging);
  if (!run) return owner;
  owner.fd = ::openat(run->fd(), kOwnerFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (owner.fd < 0) return owner;
  struct stat st;
  if (::fstat(owner.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 4096) return owner;
  std::istringstream lines(readAt(run->fd(), kOwnerFile));
  std::string header;
  std::getline(lines, header);
  std::getline(lines, owner.token);
  owner.ours = header == kOwnerHeader && owner.token.size() == 32 &&
               owner.token.find_first_not_of("0123456789abcdef") == std::string::npos;
  owner.gone = owner.ours && ::flock(owner.fd, LOCK_EX | LOCK_NB) == 0;
  return owner;
}

// Holds an exclusive lock on an open directory while a commit or a recovery runs in it, so that
// two runs into one directory do not interleave them.
class DirectoryLock {
 public:
  explicit DirectoryLock(const Dir& dir) : fd_(dir.fd()) { ::flock(fd_, LOCK_EX); }
  ~DirectoryLock() { ::flock(fd_, LOCK_UN); }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  int fd_;
};

// Directories listed in the "directories" file of the staging directory `staging` in `dir`
// (made by its commit before the journal, relative to `dir`), removed deepest first where empty.
// Links on the way are not followed.
void removeListedDirectories(const DirPtr& dir, const std::string& staging) {
  const DirPtr run = openDirAt(dir->fd(), staging);
  if (!run) return;
  std::istringstream list(readAt(run->fd(), "directories"));
  std::vector<std::vector<std::string>> dirs;
  for (std::string line; std::getline(list, line);)
    if (!line.empty() && fs::path(line).is_relative()) dirs.push_back(partsOf(line));
  for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) {
    if (it->empty()) continue;
    DirPtr parent = dir;
    for (size_t i = 0; parent && i + 1 < it->size(); ++i)
      parent = openDirAt(parent->fd(), (*it)[i]);
    if (parent) ::unlinkat(parent->fd(), it->back().c_str(), AT_REMOVEDIR);
  }
}

// Removes, in `dir`, the staging directories of our runs that are gone, and the directories
// they listed where empty.
void removeStale(const DirPtr& dir) {
  for (const std::string& leaf : entriesOf(dir->fd())) {
    if (!namedAfter(leaf, kStagingPrefix)) continue;
    const RunOwner owner = ownerOf(dir->fd(), leaf);
    if (!owner.gone) continue;
    removeListedDirectories(dir, leaf);
    removeEntry(dir->fd(), leaf);
  }
}

// Makes `fd`'s data (a file) or entries (a directory) durable, unless `sync` is off. Errors
// are ignored where a file system cannot sync a directory.
void syncFd(int fd, bool sync) {
  if (sync) ::fsync(fd);
}

}  // namespace

struct OutputFiles::Handles {
  // A directory made by this set, to remove again when the set never commits.
  struct Made {
    DirPtr parent;
    std::string leaf;
  };
  DirPtr root;
  fs::path rootReal;  // the real path of the output directory when it was opened
  DirPtr staging, stagingFiles;
  std::map<std::string, DirPtr> stagingDirs;  // by the directory part of a name
  std::vector<Made> made;                     // top down
  int owner = -1;                             // the run's owner file, locked while it lives
  std::string token;
  ~Handles() {
    if (owner >= 0) ::close(owner);
  }
};

// Where the directory of a name lies: the deepest existing directory on its way, held open, and
// the parts below it still to make.
struct OutputFiles::Place {
  DirPtr dir;
  fs::path at;  // the path of `dir` relative to the output directory, free of links
  std::vector<std::string> missing;
};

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
    if (reservedName(part.string()))
      return "\"" + part.string() +
             "\" is a name quillo-host keeps for its own files (.quillo-run-*, .quillo-commit-*, "
             ".NAME.tmp-N-N)";
  }
  if (name.back() == '/') return "the file name names a directory";
  return "";
}

void writeFileAtomically(const std::string& path, const std::string& bytes) {
  const fs::path p(path);
  const fs::path parent = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  const int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) failWrite(path, errno);
  const Dir held(dir);
  const std::string leaf = p.filename().string(), temp = tempNameFor(leaf);
  // A file without a name until it is whole (O_TMPFILE), where the file system has them: a
  // kill leaves nothing. Elsewhere a temporary name beside it, removed on failure.
  const int fd = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) {
    int error = writeAll(fd, bytes.data(), bytes.size());
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (error == 0 && ::linkat(AT_FDCWD, self.c_str(), dir, temp.c_str(), AT_SYMLINK_FOLLOW) != 0)
      error = errno;
    ::close(fd);
    if (error != 0) failWrite(path, error);
  } else {
    writeBytes(dir, temp, bytes, path, true);
  }
  if (::renameat(dir, temp.c_str(), dir, leaf.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(dir, temp.c_str(), 0);
    failWrite(path, error);
  }
  ::fsync(dir);
}

OutputFiles::OutputFiles(std::string directory)
    : directory_(std::move(directory)), handles_(std::make_unique<Handles>()) {}

OutputFiles::~OutputFiles() {
  if (!committed_) discard();
}

std::string OutputFiles::finalPath(const std::string& name) const {
  return (fs::path(directory_) / name).lexically_normal().string();
}

bool OutputFiles::openRoot(bool create) {
  Handles& h = *handles_;
  if (h.root) return true;
  std::error_code ec;
  fs::path wanted = fs::absolute(directory_, ec).lexically_normal();
  if (!wanted.has_filename() && wanted.has_relative_path()) wanted = wanted.parent_path();
  // The deepest existing directory on the way, and the parts below it.
  fs::path existing = wanted;
  std::vector<std::string> missing;
  while (existing.has_relative_path() && !fs::exists(fs::symlink_status(existing, ec))) {
    missing.insert(missing.begin(), existing.filename().string());
    existing = existing.parent_path();
  }
  if (!create && (!missing.empty() || !fs::is_directory(existing, ec))) return false;
  fs::path real = fs::canonical(existing, ec);
  DirPtr dir = ec ? nullptr : openReal(real);
  const int error = errno;
  if (!dir)
    throw std::runtime_error("cannot create directory " + directory_ + ": " +
                             (ec ? ec.message() : std::string(std::strerror(error))));
  fs::path shown = existing;
  for (const std::string& part : missing) {
    shown /= part;
    bool made = false;
    DirPtr next = makeDirAt(dir->fd(), part, 0777, made);
    const int makeError = errno;
    if (made) h.made.push_back({dir, part});
    if (!next)
      throw std::runtime_error("cannot create directory " + shown.string() + ": " +
                               std::strerror(makeError));
    dir = std::move(next);
    real /= part;
  }
  h.root = std::move(dir);
  h.rootReal = real;
  return true;
}

OutputFiles::Place OutputFiles::locate(const std::string& name, bool strict) const {
  const Handles& h = *handles_;
  const std::string final = finalPath(name);
  std::vector<std::string> parts = partsOf(fs::path(name).parent_path());
  Place place{h.root, {}, {}};
  int hops = 0;
  for (size_t i = 0; i < parts.size();) {
    if (DirPtr next = openDirAt(place.dir->fd(), parts[i])) {
      place.dir = std::move(next);
      place.at /= parts[i++];
      continue;
    }
    const int error = errno;
    const std::string shown =
        (fs::path(directory_) / place.at / parts[i]).lexically_normal().string();
    struct stat st;
    if (::fstatat(place.dir->fd(), parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      const int statError = errno;
      if (statError == ENOENT || !strict) {
        place.missing.assign(parts.begin() + static_cast<long>(i), parts.end());
        return place;
      }
      throw std::runtime_error("cannot write " + final + ": " + shown + ": " +
                               std::strerror(statError));
    }
    if (!S_ISLNK(st.st_mode) && !strict) {
      place.missing.assign(parts.begin() + static_cast<long>(i), parts.end());
      return place;
    }
    if (!S_ISLNK(st.st_mode))
      throw std::runtime_error(
          "cannot write " + final + ": " + shown +
          (S_ISDIR(st.st_mode) ? ": " + std::string(std::strerror(error)) : " is not a directory"));
    // A link may lead to another place inside: the walk starts again from the top along where
    // it leads now, and again follows no link.
    std::error_code ec;
    const fs::path real = fs::canonical(h.rootReal / place.at / parts[i], ec);
    if (!ec && ++hops > kMaxLinkHops)
      ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    if (ec) throw std::runtime_error("cannot write " + final + ": " + shown + ": " + ec.message());
    if (!within(real, h.rootReal))
      throw std::runtime_error("cannot write " + final + ": " + shown +
                               " leads outside the output directory " + directory_);
    std::vector<std::string> rest = partsOf(real.lexically_relative(h.rootReal));
    rest.insert(rest.end(), parts.begin() + static_cast<long>(i) + 1, parts.end());
    parts = std::move(rest);
    place = Place{h.root, {}, {}};
    i = 0;
  }
  return place;
}

void OutputFiles::makeMissing(Place& place, bool remember) {
  for (const std::string& part : place.missing) {
    bool made = false;
    DirPtr next = makeDirAt(place.dir->fd(), part, 0777, made);
    const int error = errno;
    if (made && remember) handles_->made.push_back({place.dir, part});
    place.at /= part;
    if (!next)
      throw std::runtime_error("cannot create directory " +
                               (fs::path(directory_) / place.at).lexically_normal().string() +
                               ": " + std::strerror(error));
    place.dir = std::move(next);
  }
  place.missing.clear();
}

int OutputFiles::stagingDirOf(const std::string& name) {
  Handles& h = *handles_;
  const std::string key = fs::path(name).parent_path().lexically_normal().string();
  auto it = h.stagingDirs.find(key);
  if (it != h.stagingDirs.end()) return it->second->fd();
  DirPtr dir = h.stagingFiles;
  fs::path shown = fs::path(stagingDir_) / "files";
  for (const std::string& part : partsOf(key)) {
    shown /= part;
    bool made = false;
    dir = makeDirAt(dir->fd(), part, 0700, made);
    const int error = errno;
    if (!dir)
      throw std::runtime_error("cannot write " + finalPath(name) + ": cannot create directory " +
                               shown.string() + ": " + std::strerror(error));
  }
  h.stagingDirs[key] = dir;
  return dir->fd();
}

bool OutputFiles::finishCommit(const std::string& leaf) {
  const Handles& h = *handles_;
  std::istringstream lines(readAt(h.root->fd(), leaf));
  std::string header, staging, token;
  std::getline(lines, header);
  std::getline(lines, staging);
  std::getline(lines, token);
  // Only a journal of ours whose run is gone: its header, the staging directory of its name,
  // and that directory's owner file holding the journal's token, unlocked.
  if (header != kJournalHeader ||
      staging != kStagingPrefix + leaf.substr(std::strlen(kJournalPrefix)) ||
      token.rfind("token ", 0) != 0)
    return false;
  const RunOwner owner = ownerOf(h.root->fd(), staging);
  if (!owner.gone || owner.token != token.substr(6)) return false;
  const DirPtr run = openDirAt(h.root->fd(), staging);
  const DirPtr files = run ? openDirAt(run->fd(), "files") : nullptr;
  std::vector<DirPtr> targets;
  for (std::string name; files && std::getline(lines, name);) {
    if (!outputNameFault(name).empty()) continue;
    Place place = locate(name, true);
    const std::vector<std::string> parts = partsOf(fs::path(name).parent_path());
    DirPtr from = files;
    for (size_t i = 0; from && i < parts.size(); ++i) from = openDirAt(from->fd(), parts[i]);
    const std::string file = fs::path(name).filename().string();
    struct stat st;
    if (!from || ::fstatat(from->fd(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;  // renamed before the kill
    const std::string final = finalPath(name);
    makeMissing(place, false);
    if (::renameat(from->fd(), file.c_str(), place.dir->fd(), file.c_str()) != 0)
      failWrite(final, errno);
    targets.push_back(place.dir);
  }
  for (const DirPtr& d : targets) syncFd(d->fd(), sync);
  ::unlinkat(h.root->fd(), leaf.c_str(), 0);
  removeEntry(h.root->fd(), staging);
  return true;
}

void OutputFiles::prepare(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const std::string fault = outputNameFault(name);
    if (!fault.empty()) throw std::runtime_error("cannot write " + finalPath(name) + ": " + fault);
  }
  if (!openRoot(false)) return;
  const DirPtr root = handles_->root;
  {
    DirectoryLock lock(*root);
    // Runs killed while they moved their files into place: finish what they journaled.
    std::vector<std::string> journals;
    for (const std::string& leaf : entriesOf(root->fd()))
      if (namedAfter(leaf, kJournalPrefix)) journals.push_back(leaf);
    std::sort(journals.begin(), journals.end());
    for (const std::string& journal : journals) finishCommit(journal);
    removeStale(root);
  }
  // Every name's directory, as far as it exists, must lie inside (throws naming the file).
  for (const std::string& name : names) locate(name, false);
}

bool OutputFiles::claim(int staging) {
  Handles& h = *handles_;
  // Written under another name and locked first: "owner" stands only while its run holds it.
  const int fd = ::openat(staging, "owner.new", O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  h.token = randomToken();
  const std::string text = std::string(kOwnerHeader) + "\n" + h.token + "\n" + hostTag() + " " +
                           std::to_string(getpid()) + "\n";
  int error = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? writeAll(fd, text.data(), text.size()) : errno;
  if (error == 0 && ::renameat(staging, "owner.new", staging, kOwnerFile) != 0) error = errno;
  if (error != 0) {
    ::close(fd);
    errno = error;
    return false;
  }
  h.owner = fd;
  return true;
}

std::string OutputFiles::stage(const std::string& name) {
  const std::string fault = outputNameFault(name);
  if (!fault.empty()) throw std::invalid_argument("cannot write " + finalPath(name) + ": " + fault);
  if (std::find(staged_.begin(), staged_.end(), name) != staged_.end())
    throw std::invalid_argument("output file " + name + " is written twice");
  Handles& h = *handles_;
  if (stagingDir_.empty()) {
    openRoot(true);
    static unsigned counter = 0;
    std::string leaf;
    int made = -1;
    do {
      leaf = std::string(kStagingPrefix) + "-" + hostTag() + "-" + std::to_string(getpid()) + "-" +
             std::to_string(counter++);
      made = ::mkdirat(h.root->fd(), leaf.c_str(), 0700);
    } while (made != 0 && errno == EEXIST);
    const std::string shown = (fs::path(directory_) / leaf).string();
    if (made == 0) h.staging = openDirAt(h.root->fd(), leaf);
    bool madeFiles = false;
    int error = 0;
    if (h.staging && !claim(h.staging->fd())) error = errno;
    if (h.staging && error == 0)
      h.stagingFiles = makeDirAt(h.staging->fd(), "files", 0700, madeFiles);
    if (!h.stagingFiles) {
      if (error == 0) error = errno;
      if (made == 0) removeEntry(h.root->fd(), leaf);
      h.staging = nullptr;
      throw std::runtime_error("cannot create directory " + shown + ": " + std::strerror(error));
    }
    stagingDir_ = shown;
  }
  stagingDirOf(name);
  staged_.push_back(name);
  return (fs::path(stagingDir_) / "files" / name).string();
}

void OutputFiles::stage(const std::string& name, const std::string& bytes) {
  stage(name, [&](std::ostream& out) {
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  });
}

void OutputFiles::stage(const std::string& name, const std::function<void(std::ostream&)>& write) {
  stage(name);
  const int dir = stagingDirOf(name);
  const std::string leaf = fs::path(name).filename().string();
  // Whatever goes wrong below leaves no part of the file staged.
  auto drop = [&] {
    ::unlinkat(dir, leaf.c_str(), 0);
    staged_.pop_back();
  };
  const int fd = ::openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    staged_.pop_back();
    failWrite(finalPath(name), error);
  }
  FileSink sink(fd);
  int error = 0;
  try {
    std::ostream out(&sink);
    out.exceptions(std::ios::badbit);
    write(out);
    sink.drain();
    error = sink.error();
  } catch (...) {
    error = sink.error();
    if (error == 0) {
      ::close(fd);
      drop();
      throw;
    }
  }
  if (error == 0 && sync && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    drop();
    failWrite(finalPath(name), error);
  }
}

std::vector<std::string> OutputFiles::commit() {
  std::vector<std::string> written;
  if (staged_.empty()) {
    committed_ = true;
    return written;
  }
  Handles& h = *handles_;
  DirectoryLock lock(*h.root);
  // Everything that can fail without changing a file comes before the journal: the names'
  // places, checked and held open, their missing directories (listed first, so that a killed
  // run's are removed again) and names that are directories.
  std::map<std::string, Place> places;  // by the directory part of a name
  std::vector<std::string> missing;     // relative to the output directory, top down
  for (const std::string& name : staged_) {
    const std::string key = fs::path(name).parent_path().lexically_normal().string();
    if (places.count(key)) continue;
    const Place& place = places.emplace(key, locate(name, true)).first->second;
    fs::path d = place.at;
    for (const std::string& part : place.missing) {
      d /= part;
      if (std::find(missing.begin(), missing.end(), d.string()) == missing.end())
        missing.push_back(d.string());
    }
  }
  if (!missing.empty()) {
    std::string list;
    for (const std::string& d : missing) list += d + "\n";
    writeBytes(h.staging->fd(), "directories", list, stagingDir_);
  }
  std::vector<std::pair<int, int>> moves;  // staged directory, final directory of each name
  for (const std::string& name : staged_) {
    const std::string final = finalPath(name);
    Place& place = places.at(fs::path(name).parent_path().lexically_normal().string());
    makeMissing(place, true);
    struct stat st;
    const std::string leaf = fs::path(name).filename().string();
    if (::fstatat(place.dir->fd(), leaf.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode))
      throw std::runtime_error("cannot write " + final + ": it is a directory");
    moves.push_back({stagingDirOf(name), place.dir->fd()});
  }

  // The staged files are durable (each synced as it was written); so are their names, before
  // the journal says they are to be moved.
  if (sync) {
    for (const auto& [key, d] : h.stagingDirs) syncFd(d->fd(), true);
    syncFd(h.stagingFiles->fd(), true);
    syncFd(h.staging->fd(), true);
  }
  std::string journal = std::string(kJournalHeader) + "\n" +
                        fs::path(stagingDir_).filename().string() + "\ntoken " + h.token + "\n";
  for (const std::string& name : staged_) journal += name + "\n";
  const std::string stagingLeaf = fs::path(stagingDir_).filename().string();
  const std::string journalLeaf = kJournalPrefix + stagingLeaf.substr(std::strlen(kStagingPrefix));
  const std::string journalShown = (fs::path(directory_) / journalLeaf).string();
  writeBytes(h.staging->fd(), "journal", journal, journalShown, sync);
  if (::renameat(h.staging->fd(), "journal", h.root->fd(), journalLeaf.c_str()) != 0)
    failWrite(journalShown, errno);
  syncFd(h.root->fd(), sync);
  // From here on the commit stands: a failure leaves the journal for the next run to finish.
  committed_ = true;
  if (onCommitStep) onCommitStep(0);
  for (size_t i = 0; i < staged_.size(); ++i) {
    const std::string leaf = fs::path(staged_[i]).filename().string();
    const std::string final = finalPath(staged_[i]);
    if (::renameat(moves[i].first, leaf.c_str(), moves[i].second, leaf.c_str()) != 0)
      throw std::runtime_error("cannot write " + final + ": " + std::strerror(errno) +
                               " (the next run into " + directory_ + " finishes the commit)");
    written.push_back(final);
    if (onCommitStep) onCommitStep(i + 1);
  }
  // The renames are durable before the journal goes; a journal that outlives a power loss
  // is finished again, moving nothing.
  if (sync) {
    std::vector<int> targets;
    for (const auto& move : moves)
      if (std::find(targets.begin(), targets.end(), move.second) == targets.end())
        targets.push_back(move.second);
    for (int fd : targets) syncFd(fd, true);
  }
  ::unlinkat(h.root->fd(), journalLeaf.c_str(), 0);
  removeEntry(h.root->fd(), stagingLeaf);
  staged_.clear();
  return written;
}

void OutputFiles::discard() noexcept {
  Handles& h = *handles_;
  if (!stagingDir_.empty() && h.root)
    removeEntry(h.root->fd(), fs::path(stagingDir_).filename().string());
  staged_.clear();
  for (auto it = h.made.rbegin(); it != h.made.rend(); ++it)
    ::unlinkat(it->parent->fd(), it->leaf.c_str(), AT_REMOVEDIR);
  h.made.clear();
}

}  // namespace qhost
