// Typed JSON readers and JSON files.
#include "host/scene/json_readers.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/mesh/regular_file.h"

namespace qhost {
namespace sceneread {

std::string inQuotes(const std::string& s) {
  // A message never carries a terminal's commands or a file's whole content.
  return "\"" + printableText(s, 256) + "\"";
}

std::string joined(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += (s.empty() ? "" : ", ") + n;
  return s;
}

void checkObject(const Json& j, const ScenePath& at) {
  if (!j.is_object()) at.fail("expected an object");
}

// Fails for a key outside `allowed`, naming the keys that are.
void checkKeys(const Json& j, const ScenePath& at, const std::vector<std::string>& allowed) {
  // Checked first so that an array is reported as the wrong type and not as an object with unknown
  // keys such as "0".
  checkObject(j, at);
  for (const auto& item : j.items())
    if (std::find(allowed.begin(), allowed.end(), item.key()) == allowed.end())
      at.key(item.key()).fail("unknown key (expected one of: " + joined(allowed) + ")");
}

double number(const Json& j, const ScenePath& at) {
  if (!j.is_number()) at.fail("expected a number");
  const double v = j.get<double>();
  // Readers built on this one can compare values without minding NaN or infinity.
  if (!std::isfinite(v)) at.fail("expected a finite number");
  return v;
}

double positive(const Json& j, const ScenePath& at) {
  const double v = number(j, at);
  if (!(v > 0)) at.fail("expected a number above 0");
  return v;
}

// Reads through double, so 4.0 is accepted as 4 while 4.5 fails the floor test. Both bounds are
// inclusive, and they are checked before the cast because converting an out-of-range double to
// int64_t is undefined.
int64_t integer(const Json& j, const ScenePath& at, int64_t lo, int64_t hi) {
  if (!j.is_number()) at.fail("expected an integer");
  const double v = j.get<double>();
  if (v != std::floor(v)) at.fail("expected an integer");
  if (v < static_cast<double>(lo) || v > static_cast<double>(hi))
    at.fail("expected an integer from " + std::to_string(lo) + " to " + std::to_string(hi));
  return static_cast<int64_t>(v);
}

std::string text(const Json& j, const ScenePath& at) {
  if (!j.is_string()) at.fail("expected a string");
  return j.get<std::string>();
}

std::array<double, 3> vec3(const Json& j, const ScenePath& at) {
  // A wrong shape or element type is reported for the vector as a whole; number() below then names
  // the single element that is not finite.
  if (!j.is_array() || j.size() != 3 || !j[0].is_number() || !j[1].is_number() || !j[2].is_number())
    at.fail("expected a vector [x, y, z]");
  return {number(j[0], at.index(0)), number(j[1], at.index(1)), number(j[2], at.index(2))};
}

void copy3(const std::array<double, 3>& v, double out[3]) {
  out[0] = v[0], out[1] = v[1], out[2] = v[2];
}

// A number for every axis, or one number for all three.
std::array<double, 3> scale3(const Json& j, const ScenePath& at) {
  std::array<double, 3> s{};
  if (j.is_number()) {
    const double v = number(j, at);
    s = {v, v, v};
  } else {
    if (!j.is_array()) at.fail("expected a number or a vector [x, y, z]");
    s = vec3(j, at);
  }
  // Negative factors pass, so a caller that needs sizes, as the box does, must test the sign
  // itself.
  if (s[0] == 0 || s[1] == 0 || s[2] == 0) at.fail("a scale of 0 collapses the geometry");
  return s;
}

// {"axis": [x, y, z], "degrees": d}
void rotation(const Json& j, const ScenePath& at, double axis[3], double& degrees) {
  checkKeys(j, at, {"axis", "degrees"});
  // Without "axis" the caller's values stay, so `axis` must be set before the call.
  if (j.contains("axis")) copy3(vec3(j["axis"], at.key("axis")), axis);
  if (!j.contains("degrees")) at.fail("a rotation needs \"degrees\"");
  degrees = number(j["degrees"], at.key("degrees"));
  // Tested after the optional read, so it covers the caller's preset as well.
  if (axis[0] == 0 && axis[1] == 0 && axis[2] == 0) at.key("axis").fail("the axis is zero");
}

std::string readText(const std::string& path, const char* what) {
  // A pipe or a device would block the read or never end; a missing file keeps the message
  // of the open below.
  const std::string problem = notARegularFile(path);
  // rfind at position 0 is a prefix test: this depends on the wording notARegularFile returns, and
  // any other problem falls through to the open.
  if (problem.rfind("is ", 0) == 0)
    throw SceneError(std::string("cannot read ") + what + " " + inQuotes(path) + ": " + problem);
  // Cleared so that a failed open does not report an error left over from an earlier call; if it
  // stays 0, the message gives no cause.
  errno = 0;
  std::ifstream f(path, std::ios::binary);
  if (!f)
    throw SceneError(std::string("cannot read ") + what + " " + inQuotes(path) +
                     (errno != 0 ? std::string(" (") + std::strerror(errno) + ")" : std::string()));
  std::ostringstream s;
  // An empty file sets the fail state of `s`, not of `f`, and so yields an empty string.
  s << f.rdbuf();
  if (f.bad()) throw SceneError(std::string("cannot read ") + what + " " + inQuotes(path));
  return s.str();
}

std::string fileName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

std::string directoryOf(const std::string& path) {
  std::filesystem::path dir = std::filesystem::path(path).parent_path();
  // A bare file name has no parent path: "b.json" gives "." and "a/b.json" gives "a", so the
  // result is never empty.
  return dir.empty() ? "." : dir.string();
}

}  // namespace sceneread
}  // namespace qhost
