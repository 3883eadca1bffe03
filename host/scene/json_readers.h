// Typed readers of scene and geometry JSON: each checks the kind of a value and fails with its
// path; the JSON text of a file.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/scene/scene.h"

namespace qhost {
namespace sceneread {

using Json = nlohmann::ordered_json;

// "\"Width\"": the text in double quotes, control characters escaped (\x1b), cut after 256
// bytes.
std::string inQuotes(const std::string& s);
// "a, b, c"
std::string joined(const std::vector<std::string>& names);

// Each of these fails (SceneError through `at`) when `j` is not what it reads.
void checkObject(const Json& j, const ScenePath& at);
// Fails for a key outside `allowed`, naming the keys that are.
void checkKeys(const Json& j, const ScenePath& at, const std::vector<std::string>& allowed);
double number(const Json& j, const ScenePath& at);    // finite
double positive(const Json& j, const ScenePath& at);  // finite and above 0
int64_t integer(const Json& j, const ScenePath& at, int64_t lo, int64_t hi);
std::string text(const Json& j, const ScenePath& at);
std::array<double, 3> vec3(const Json& j, const ScenePath& at);
void copy3(const std::array<double, 3>& v, double out[3]);
// A number for every axis, or one number for all three; none of them 0.
std::array<double, 3> scale3(const Json& j, const ScenePath& at);
// {"axis": [x, y, z], "degrees": d}; `axis` keeps its value when the key is absent.
void rotation(const Json& j, const ScenePath& at, double axis[3], double& degrees);

// Values nested deeper than this (arrays and objects inside one another) are refused.
constexpr size_t kMaxJsonDepth = 256;

// The JSON of a file's text (comments allowed), read without recursion on the depth of a value.
// Throws SceneError naming `file`, and the line and JSON path where there is one, for a syntax
// error, a number beyond the range of a double, a value nested deeper than kMaxJsonDepth and a
// key given twice in one object (naming the lines of both).
Json parseJsonText(const std::string& text, const std::string& file);
// The whole file; `what` names it in the message when it cannot be read ("scene file"), or
// is not a regular file (a FIFO, a device, a directory).
std::string readText(const std::string& path, const char* what);
std::string fileName(const std::string& path);
// The directory of `path`, "." for a bare file name.
std::string directoryOf(const std::string& path);

}  // namespace sceneread
}  // namespace qhost
