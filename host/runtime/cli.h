// Command-line helpers shared by the host program's commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qhost {

// A command line the program cannot use: an unknown command or option. The program prints the
// message and exits with status 2.
class UsageError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// An option a command knows: its name, and whether a value follows it.
struct OptionName {
  std::string name;
  bool value = false;
};

// Refuses, with a UsageError naming the command and listing its options, an argument that
// looks like an option (starts with "-", but is not "-" alone nor a value of an option that
// takes one) and is not in `known`: "run: unknown option --frame (options: --out, --frames,
// --plugin, --max-memory)".
void refuseUnknownOptions(const std::vector<std::string>& args, const std::string& command,
                          const std::vector<OptionName>& known);

// The plug-in library to load: --plugin PATH, else $QUILLO_PLUGIN, else the
// library built next to the host program.
std::string pluginPath(const std::vector<std::string>& args);

// Value of `--name VALUE` in args (removed from args), or `fallback`.
std::string takeOption(std::vector<std::string>& args, const std::string& name,
                       const std::string& fallback = "");
bool takeFlag(std::vector<std::string>& args, const std::string& name);

// The frames of `--frames A-B` (or `--frames K`, one frame), numbered from 1, both included.
// Throws std::invalid_argument naming the text when it is not such a range.
struct FrameRange {
  size_t first = 0, last = 0;
};
FrameRange parseFrameRange(const std::string& text);

// Bytes of a size given as `--max-memory SIZE`: a whole number with an optional unit K, M, G
// or T (powers of 1024; "KB", "KiB" and lower case as well), "8G" = 8589934592. Throws
// std::invalid_argument naming `option` and the text for anything else, or 0.
uint64_t parseSize(const std::string& text, const std::string& option);

// The memory this process can take now: the least of what the system can give without
// swapping (MemAvailable), what RLIMIT_AS leaves of the address space and what the cgroup's
// memory.max (and its parents') leaves beyond memory.current; 0 when none of them tells.
uint64_t availableMemory();

// A built-in geometry by name: quad, grid, cube, two-cubes. Throws
// std::invalid_argument naming the unknown name.
struct Mesh;
Mesh builtinMesh(const std::string& name);
// JSON of the arrays a host geometry supplies.
std::string geometryJson(const Mesh& mesh);

// One line on a geometry: its counts and bounding box. "8 points, 12 segments, 12 triangles,
// 6 polygons, one piece; bounds [-0.5, -0.5, -0.5] to [0.5, 0.5, 0.5] (size 1 x 1 x 1)".
std::string geometrySummary(const Mesh& mesh);

}  // namespace qhost
