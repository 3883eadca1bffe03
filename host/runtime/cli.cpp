// Command-line helpers.
#include "host/runtime/cli.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "host/mesh/bounds.h"
#include "host/mesh/mesh.h"
#include "host/mesh/mesh_gen.h"

#ifndef QUILLO_DEFAULT_PLUGIN
// The last resort of pluginPath; a build that defines the macro itself keeps its own value.
#define QUILLO_DEFAULT_PLUGIN "libQuillo.so"
#endif

namespace qhost {

// The first occurrence counts, and only that pair is removed: a second one stays in args. The scan
// stops one short of the end so that a value always follows the name it finds.
std::string takeOption(std::vector<std::string>& args, const std::string& name,
                       const std::string& fallback) {
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == name) {
      std::string v = args[i + 1];
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
      return v;
    }
  // Reached only when no pair was found, so a match here is a name that ends the command line with
  // no value after it.
  for (const std::string& a : args)
    if (a == name) throw std::invalid_argument("option " + name + " needs a value");
  return fallback;
}

void refuseUnknownOptions(const std::vector<std::string>& args, const std::string& command,
                          const std::vector<OptionName>& known) {
  // Works on the whole command line, before or after options are taken out of it, since known
  // names are passed over.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto it =
        std::find_if(known.begin(), known.end(), [&](const OptionName& o) { return o.name == a; });
    if (it != known.end()) {
      // Steps over the value too, so that one starting with "-" is not taken for an option.
      if (it->value) ++i;
      continue;
    }
    if (a.size() < 2 || a[0] != '-') continue;
    std::string names;
    for (const OptionName& o : known) names += (names.empty() ? "" : ", ") + o.name;
    throw UsageError(command + ": unknown option " + a +
                     (names.empty() ? " (it takes none)" : " (options: " + names + ")"));
  }
}

// Removes the first occurrence only, so a flag given twice leaves one behind.
bool takeFlag(std::vector<std::string>& args, const std::string& name) {
  for (size_t i = 0; i < args.size(); ++i)
    if (args[i] == name) {
      args.erase(args.begin() + static_cast<long>(i));
      return true;
    }
  return false;
}

uint64_t parseSize(const std::string& text, const std::string& option) {
  const std::string what = option + " \"" + text + "\": expected a size such as 8G or 512M";
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  // At most 15 digits always fit in 64 bits, so stoull below cannot throw for overflow.
  if (digits == 0 || digits > 15) throw std::invalid_argument(what);
  std::string unit = text.substr(digits);
  // Passing a negative char to toupper is undefined, hence the cast to unsigned char first.
  for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Units with the shift that multiplies by their power of 1024; the empty unit means plain bytes.
  static const std::pair<const char*, int> kUnits[] = {
      {"", 0},     {"B", 0},  {"K", 10},  {"KB", 10},  {"KIB", 10}, {"M", 20},  {"MB", 20},
      {"MIB", 20}, {"G", 30}, {"GB", 30}, {"GIB", 30}, {"T", 40},   {"TB", 40}, {"TIB", 40}};
  int shift = -1;
  for (const auto& [name, bits] : kUnits)
    if (unit == name) shift = bits;
  const uint64_t value = std::stoull(text.substr(0, digits));
  // The unknown unit is tested first, as shifting by -1 would be undefined. The last test refuses
  // what the shift would push out of 64 bits: for T the limit is UINT64_MAX >> 40 = 16777215, so
  // 16777215T passes and 16777216T throws.
  if (shift < 0 || value == 0 || value > (UINT64_MAX >> shift)) throw std::invalid_argument(what);
  return value << shift;
}

namespace {

// The first number of a file ("max" and anything else: 0).
uint64_t numberIn(const std::string& path) {
  std::ifstream in(path);
  unsigned long long value = 0;
  // A file that cannot be opened fails the read as well, and so gives 0.
  return in >> value ? static_cast<uint64_t>(value) : 0;
}

// What this process's cgroup (v2) lets it take beyond what the group holds now; 0: no limit.
uint64_t cgroupRoom() {
  std::ifstream self("/proc/self/cgroup");
  // The v2 hierarchy is the line that starts with "0::"; lines of v1 controllers are passed over.
  for (std::string line; std::getline(self, line);) {
    if (line.rfind("0::", 0) != 0) continue;
    // The group and its parents: the tightest limit counts.
    uint64_t room = 0;
    // Climbs from the process's own group to the root: "/a/b", then "/a", then "/". A limit set on
    // a parent binds its children, so the smallest room found on the way is kept.
    for (std::string group = line.substr(3); !group.empty();) {
      const std::string dir = "/sys/fs/cgroup" + (group == "/" ? std::string() : group);
      const uint64_t max = numberIn(dir + "/memory.max"),
                     current = numberIn(dir + "/memory.current");
      if (max > 0) {
        // A group at or over its limit gives 1 byte rather than 0, because 0 would read as no
        // limit.
        const uint64_t left = max > current ? max - current : 1;
        if (room == 0 || left < room) room = left;
      }
      if (group == "/") break;
      group = group.substr(0, group.find_last_of('/'));
      // Cutting "/a" at its last slash leaves nothing; the root still has to be looked at before
      // the loop ends.
      if (group.empty()) group = "/";
    }
    return room;
  }
  return 0;
}

// What RLIMIT_AS leaves this process's address space; 0: no limit.
uint64_t addressSpaceRoom() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  std::ifstream statm("/proc/self/statm");
  unsigned long long pages = 0;
  // The first field of statm is the total size of the address space in pages, which is what
  // RLIMIT_AS bounds; resident memory would be the wrong measure.
  statm >> pages;
  const uint64_t used =
      static_cast<uint64_t>(pages) * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  // As in cgroupRoom, 1 stands for a limit already reached, since 0 means none.
  return limit.rlim_cur > used ? limit.rlim_cur - used : 1;
}

}  // namespace

uint64_t availableMemory() {
  uint64_t available = 0;
  std::ifstream meminfo("/proc/meminfo");
  for (std::string line; std::getline(meminfo, line);) {
    unsigned long long kilobytes = 0;
    // The literal prefix makes the scan fail on the other lines of meminfo, so only the wanted one
    // returns 1.
    if (std::sscanf(line.c_str(), "MemAvailable: %llu kB", &kilobytes) == 1) {
      available = static_cast<uint64_t>(kilobytes) * 1024;
      break;
    }
  }
  // A room of 0 sets no limit and is skipped; an available of 0 means meminfo gave nothing, so the
  // first real room replaces it. With 16 GiB available, 4 GiB of address space and no cgroup
  // limit, the answer is 4 GiB.
  for (const uint64_t room : {addressSpaceRoom(), cgroupRoom()})
    if (room > 0 && (available == 0 || room < available)) available = room;
  return available;
}

FrameRange parseFrameRange(const std::string& text) {
  const std::string what = "--frames \"" + text + "\": ";
  // A frame number: decimal digits only, short enough to leave no doubt about overflow.
  auto number = [&](const std::string& digits) -> size_t {
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      throw std::invalid_argument(what + "expected FIRST-LAST or one frame, numbered from 1");
    const size_t n = std::stoul(digits);
    if (n == 0) throw std::invalid_argument(what + "frames are numbered from 1");
    return n;
  };
  const size_t dash = text.find('-');
  FrameRange r;
  // Without a dash, substr takes the whole text, so "5" gives 5 to 5 and "12-48" gives 12 to 48. A
  // missing side ("3-", "-3") reaches number as an empty string and throws, and so does a second
  // dash.
  r.first = number(text.substr(0, dash));
  r.last = dash == std::string::npos ? r.first : number(text.substr(dash + 1));
  if (r.last < r.first) throw std::invalid_argument(what + "the last frame comes before the first");
  return r;
}

std::string pluginPath(const std::vector<std::string>& args) {
  // takeOption removes what it finds, so it works on a copy and the caller's arguments keep
  // --plugin. An empty value, of the option or of the variable, counts as not given.
  std::vector<std::string> a = args;
  std::string p = takeOption(a, "--plugin");
  if (!p.empty()) return p;
  if (const char* env = std::getenv("QUILLO_PLUGIN"); env && *env) return env;
  return QUILLO_DEFAULT_PLUGIN;
}

Mesh builtinMesh(const std::string& name) {
  if (name == "quad") return makeQuad(1.0);
  if (name == "grid") return makeGrid(4, 4, 4.0, 4.0);
  if (name == "cube") return makeBox(1.0, 1.0, 1.0);
  // The second cube is shifted by half an edge along each axis, so the two overlap in a cube of
  // edge 0.5 and their surfaces cross.
  if (name == "two-cubes")
    return mergeParts({makeBox(1.0, 1.0, 1.0), translated(makeBox(1.0, 1.0, 1.0), 0.5, 0.5, 0.5)});
  throw std::invalid_argument("unknown built-in geometry \"" + name +
                              "\" (known: quad, grid, cube, two-cubes)");
}

std::string geometryJson(const Mesh& m) {
  // The ordered type writes the keys in the order they are set here, not alphabetically.
  nlohmann::ordered_json j;
  j["pointPositions"] = m.positions;
  j["segmentIndices"] = m.segments;
  j["trianglePointIndices"] = m.triangles;
  j["polygonPointCounts"] = m.polygonCounts;
  j["polygonPointIndices"] = m.polygonIndices;
  // Set explicitly so that a mesh without sub-geometries writes an empty array; a key that was
  // only touched would be null.
  j["subGeometries"] = nlohmann::ordered_json::array();
  for (const SubGeometry& s : m.subGeometries)
    j["subGeometries"].push_back({{"pointCount", s.pointCount},
                                  {"segmentCount", s.segmentCount},
                                  {"triangleCount", s.triangleCount}});
  return j.dump();
}

std::string geometrySummary(const Mesh& m) {
  auto count = [](size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  auto number = [](double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", v);
    return std::string(buffer);
  };
  auto vec = [&](double x, double y, double z) {
    return "[" + number(x) + ", " + number(y) + ", " + number(z) + "]";
  };
  std::string s =
      count(m.pointCount(), "point", "points") + ", " +
      count(m.segmentCount(), "segment", "segments") + ", " +
      count(m.triangleCount(), "triangle", "triangles") + ", " +
      count(m.polygonCount(), "polygon", "polygons") + ", " +
      (m.subGeometries.empty() ? std::string("one piece")
                               : count(m.subGeometries.size(), "sub-geometry", "sub-geometries"));
  // An empty mesh has no bounding box, so it returns before boundsOf is asked for one.
  if (m.pointCount() == 0) return s + "; no bounds";
  // The lowest x, y, z come first, then the highest, so each size is an entry minus the one three
  // before it.
  const std::array<double, 6> b = boundsOf(m);
  return s + "; bounds " + vec(b[0], b[1], b[2]) + " to " + vec(b[3], b[4], b[5]) + " (size " +
         number(b[3] - b[0]) + " x " + number(b[4] - b[1]) + " x " + number(b[5] - b[2]) + ")";
}

}  // namespace qhost
