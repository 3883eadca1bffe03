// quillo-host: loads the plug-in and runs its nodes in graphs.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/mesh/mesh.h"
#include "host/mesh/mesh_io.h"
#include "host/output/output_files.h"
#include "host/render/viewport.h"
#include "host/runtime/cli.h"
#include "host/runtime/host_app.h"
#include "host/runtime/plugin_loader.h"
#include "host/runtime/registration_json.h"
#include "host/scene/draw_command.h"
#include "host/scene/scene.h"
#include "host/scene/scene_runner.h"
#include "host/view/view_command.h"

#ifndef QUILLO_VERSION
#error "QUILLO_VERSION (the release version of the top CMakeLists.txt) is not defined"
#endif

namespace {

// Runs one command of the host program per process. main takes the command name off the argument
// list and hands the rest to that command's function. The functions here take their options out of
// their own copy of the list, do the work and return 0. Failures travel as exceptions to main,
// which turns a UsageError into exit status 2 and other standard exceptions into 1. Results go to
// stdout, while warnings, progress and errors go to stderr, so that stdout can be piped.
const char* kUsage =
    "usage: quillo-host COMMAND [options]\n"
    "commands:\n"
    "  nodes [--json]                 the plug-in's registration as the host received it\n"
    "  run SCENE.json --out DIR [--frames A-B]\n"
    "                                 runs a scene and writes its outputs into DIR\n"
    "                                 (docs/scenes.md); with --frames only the files of\n"
    "                                 frames A to B (from 1), numbered as in the whole run\n"
    "                                 --max-memory SIZE (8G, 512M): refuse a scene whose\n"
    "                                 meshes and node output arrays would need more\n"
    "                                 (default: the memory free now, within RLIMIT_AS and\n"
    "                                 the cgroup's memory.max)\n"
    "                                 --no-sync: no fsync of the outputs (they survive a\n"
    "                                 kill, not a power loss; for scratch disks)\n"
    "  draw MODEL... [-o FILE.svg|FILE.png] [options]\n"
    "                                 draws model files as lines with a framed camera\n"
    "                                 (quillo-host draw --help lists every option)\n"
    "  dump-geometry G [--geometry NAME] [--out F]\n"
    "                                 the arrays a host geometry supplies (JSON on stdout,\n"
    "                                 its counts and bounding box on stderr); G is a built-in\n"
    "                                 name (quad, grid, cube, two-cubes), a mesh file (.obj,\n"
    "                                 .ply, .off, .stl, .gltf, .glb, .dae, .fbx, .3ds, .x3d\n"
    "                                 and the other formats Assimp reads) or a JSON file of\n"
    "                                 one geometry or of a scene (pick one of its geometries\n"
    "                                 with --geometry)\n"
    "  view SCENE.json | MODEL... [--port N]\n"
    "                                 shows the scene's lines live in the browser, or those\n"
    "                                 of the model files (silhouettes, creases, boundaries,\n"
    "                                 intersections); prints the address to open\n"
    "                                 (http://127.0.0.1:PORT/, a free port by default);\n"
    "                                 Ctrl-C stops it (docs/view.md)\n"
    "  help                           this text\n"
    "  --version                      the release version\n"
    "options:\n"
    "  --plugin PATH                  the plug-in library (default: the one built with the host)\n";

// Options are checked before the plug-in is loaded, so a misspelt one fails without running any
// plug-in code.
int nodes(std::vector<std::string> args) {
  qhost::refuseUnknownOptions(args, "nodes", {{"--json"}, {"--plugin", true}});
  bool json = qhost::takeFlag(args, "--json");
  qhost::HostApp app;
  // The plug-in is built on the app and declared after it, so it is destroyed first, while the app
  // still exists.
  qhost::Plugin plugin(app, qhost::pluginPath(args));
  // The display callbacks and passes register with the graphic sequencer in their Init,
  // which runs when a viewport opens.
  std::string error;
  // A failure here is only reported: the listing is still printed from what the registration
  // holds, and the exit status stays 0.
  if (!qhost::recordDisplayRegistration(plugin.registration(), error))
    std::cerr << "quillo-host: display registrations not recorded: " << error << "\n";
  if (json)
    std::cout << qhost::registrationJson(plugin).dump() << "\n";
  else
    std::cout << qhost::registrationTable(plugin);
  return 0;
}

// A message as the terminal gets it: no name or file content in it can act on the terminal.
std::string printable(const std::string& message) {
  return qhost::printableText(message, 4096);
}

// Compares without regard to ASCII case, but lowers only s, so tail must be given in lower case:
// "Cube.JSON" ends with ".json". The length test comes first because the subtraction below would
// wrap around for a string shorter than tail. The cast to unsigned char is needed because
// std::tolower is undefined for negative char values.
bool endsWith(const std::string& s, const std::string& tail) {
  if (s.size() < tail.size()) return false;
  std::string end = s.substr(s.size() - tail.size());
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == tail;
}

// Decides what the argument means, in a fixed order: JSON file, mesh file, built-in name. "cube"
// is the built-in mesh as long as no file of that name exists in the working directory, whereas
// "./cube" contains a slash and is read as a file.
qhost::Mesh geometryArgument(const std::string& arg, const std::string& name,
                             std::vector<std::string>& warnings) {
  if (endsWith(arg, ".json")) return qhost::loadGeometryFile(arg, name, &warnings);
  // Past the JSON case there is nothing to choose from, so a name is refused instead of being
  // ignored.
  if (!name.empty()) throw std::invalid_argument("--geometry picks a geometry of a JSON file");
  // A name with an extension, or any path that exists, is a file: readMesh names the formats
  // it reads when it knows none of them.
  std::error_code error;
  // This overload of exists reports through the error code and does not throw. If the lookup fails
  // it returns false, and the argument is tried as a built-in name.
  if (qhost::isMeshFile(arg) || arg.find_first_of("./") != std::string::npos ||
      std::filesystem::exists(arg, error))
    return qhost::readMesh(arg, &warnings, qhost::availableMemory());
  return qhost::builtinMesh(arg);
}

int dumpGeometry(std::vector<std::string> args) {
  qhost::refuseUnknownOptions(args, "dump-geometry",
                              {{"--out", true}, {"--geometry", true}, {"--plugin", true}});
  std::string out = qhost::takeOption(args, "--out");
  std::string name = qhost::takeOption(args, "--geometry");
  if (args.size() != 1) throw std::invalid_argument("dump-geometry needs one geometry");
  std::vector<std::string> warnings;
  const qhost::Mesh mesh = geometryArgument(args[0], name, warnings);
  for (const std::string& w : warnings)
    std::cerr << "quillo-host: warning: " << printable(w) << "\n";
  std::string text = qhost::geometryJson(mesh) + "\n";
  // With --out the arrays go to the file alone and stdout stays empty; the summary below is
  // printed in both cases.
  if (!out.empty()) qhost::writeFileAtomically(out, text);
  // The summary goes to stderr, so that the arrays on stdout stay plain JSON.
  std::cerr << args[0] << ": " << qhost::geometrySummary(mesh) << "\n";
  if (out.empty()) std::cout << text;
  return 0;
}

// Settles the whole command line first, then builds the app, the plug-in and the scene in that
// order, because loadScene needs the registration of the loaded plug-in. A wrong argument
// therefore stops the command before any of them exists.
int run(std::vector<std::string> args) {
  qhost::refuseUnknownOptions(args, "run",
                              {{"--out", true},
                               {"--frames", true},
                               {"--plugin", true},
                               {"--max-memory", true},
                               {"--no-sync", false}});
  std::string outDir = qhost::takeOption(args, "--out");
  // Given empty, --frames is an error, not the whole run.
  const bool framesGiven = std::find(args.begin(), args.end(), "--frames") != args.end();
  // framesGiven is worked out above this call because taking the option removes it from args,
  // after which an empty value and a missing option look the same.
  const std::string frames = qhost::takeOption(args, "--frames");
  // The path is looked up while --plugin is still in args. The next statement drops the option and
  // its value, discarding the result, so that the count below sees only the scene file.
  std::string plugin = qhost::pluginPath(args);
  qhost::takeOption(args, "--plugin");
  const std::string maxMemory = qhost::takeOption(args, "--max-memory");
  const bool noSync = qhost::takeFlag(args, "--no-sync");
  // The options are out of args by now, so what remains must be exactly the scene path. A second
  // path is refused, not skipped.
  if (args.size() != 1) throw std::invalid_argument("run needs one scene file");
  if (outDir.empty()) throw std::invalid_argument("run needs --out DIR");
  // Without --frames the range keeps its default-constructed bounds, which are handed on to the
  // run unchanged.
  qhost::FrameRange range;
  if (framesGiven) range = qhost::parseFrameRange(frames);
  qhost::SceneLimits limits;
  // The default budget is measured here, before the plug-in and the scene take up memory.
  limits.maxMemory =
      maxMemory.empty() ? qhost::availableMemory() : qhost::parseSize(maxMemory, "--max-memory");
  qhost::HostApp app;
  qhost::Plugin loaded(app, plugin);
  qhost::Scene scene;
  // The text of a bad_alloc does not say which file was being read, so it is replaced by an error
  // that names the scene; main prints it and returns 1. Only loading is covered: a bad_alloc that
  // leaves runScene reaches main's general handler with its own text.
  try {
    scene = qhost::loadScene(args[0], loaded.registration(), limits);
  } catch (const std::bad_alloc&) {
    throw std::runtime_error(args[0] + ": out of memory reading the scene");
  }
  qhost::RunOptions options;
  options.outDir = outDir;
  options.firstFrame = range.first;
  options.lastFrame = range.last;
  options.sync = !noSync;
  // Progress shares stderr with the warnings. The terminal test looks at that same stream, so it
  // still holds when stdout is redirected to a file.
  options.progress = &std::cerr;
  options.progressTerminal = isatty(STDERR_FILENO) != 0;
  const qhost::RunReport report = qhost::runScene(scene, app, loaded, options);
  // Warnings are collected in the report and come out after the run has returned. They pass
  // through printable because they may quote names from the scene or its files.
  for (const std::string& w : report.warnings)
    std::cerr << "quillo-host: warning: " << printable(w) << "\n";
  for (const std::string& f : report.written) std::cout << "wrote " << f << "\n";
  return 0;
}

}  // namespace

// For "run s.json --out d", cmd becomes "run" and the command receives s.json, --out and d. Called
// with no arguments, the program prints the usage text to stderr and returns 2, while an explicit
// help prints it to stdout and returns 0.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  std::string cmd = args[0];
  args.erase(args.begin());
  // The commands are called inside the try block, so whatever they throw is reported in one place.
  // A new command needs its own branch here as well as an entry in kUsage.
  try {
    if (cmd == "nodes") return nodes(args);
    if (cmd == "dump-geometry") return dumpGeometry(args);
    if (cmd == "run") return run(args);
    // The plug-in path is resolved before drawCommand is entered, so a failure to resolve it is
    // reported by the handlers below. The streams are passed in as arguments.
    if (cmd == "draw")
      return qhost::drawCommand(args, qhost::pluginPath(args), std::cout, std::cerr);
    if (cmd == "view") return qhost::viewCommand(args);
    if (cmd == "help" || cmd == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (cmd == "--version") {
      // The release; the plug-in registers itself with the host as 1.0 in every release.
      std::cout << "quillo-host " QUILLO_VERSION "\n";
      return 0;
    }
    std::cerr << "quillo-host: unknown command \"" << cmd
              << "\" (commands: nodes, run, draw, dump-geometry, help, --version)\n";
    return 2;
  } catch (const qhost::UsageError& e) {
    // Handlers are tried in order, so this one has to stay ahead of the general one for usage
    // errors to keep status 2.
    std::cerr << "quillo-host: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    // The std::invalid_argument thrown above for a missing scene file or --out also arrives here,
    // and so ends with status 1. The message may contain file names or content, hence printable.
    std::cerr << "quillo-host: " << printable(e.what()) << "\n";
    return 1;
  }
}
