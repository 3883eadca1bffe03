// Regular files told apart from folders, pipes and devices.
#include "host/mesh/regular_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace qhost {

std::string notARegularFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // ENOTDIR means that a parent in the path is not a folder, as in "part.stl/x" where part.stl
    // is a file. Nothing can exist there, so the answer is the same as for a missing name.
    if (errno == ENOENT || errno == ENOTDIR) return "does not exist";
    return std::string("cannot be examined (") + std::strerror(errno) + ")";
  }
  if (S_ISREG(info.st_mode)) return "";
  if (S_ISDIR(info.st_mode)) return "is a directory";
  if (S_ISFIFO(info.st_mode)) return "is a FIFO (named pipe)";
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "is a device";
  if (S_ISSOCK(info.st_mode)) return "is a socket";
  return "is not a regular file";
}

}  // namespace qhost
