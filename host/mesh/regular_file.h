// The check that a path given as an input file names a regular file (not a pipe, a device or a
// folder, which would block a reader or feed it endless bytes).
#pragma once

#include <string>

namespace qhost {

// Empty when `path` names a regular file (symbolic links followed); else what it is instead,
// to follow the path in a message: "is a directory", "is a FIFO (named pipe)", "is a device",
// "is a socket", "does not exist", "cannot be examined (Permission denied)".
// Only examines the path; opens nothing.
std::string notARegularFile(const std::string& path);

}  // namespace qhost
