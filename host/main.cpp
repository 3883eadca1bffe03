// quillo-host: loads the plug-in and runs its nodes in graphs.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "host/cli.h"
#include "host/host_app.h"
#include "host/mesh.h"
#include "host/plugin_loader.h"
#include "host/registration_json.h"
#include "host/viewport.h"

namespace {

const char* kUsage =
    "usage: quillo-host COMMAND [options]\n"
    "commands:\n"
    "  nodes [--json]                 the plug-in's registration as the host received it\n"
    "  dump-geometry NAME [--out F]   the arrays a host geometry supplies (NAME: quad, grid,\n"
    "                                 cube, two-cubes)\n"
    "  help                           this text\n"
    "options:\n"
    "  --plugin PATH                  the plug-in library (default: the one built with the host)\n";

int nodes(std::vector<std::string> args) {
  bool json = qhost::takeFlag(args, "--json");
  qhost::HostApp app;
  qhost::Plugin plugin(app, qhost::pluginPath(args));
  // The display callbacks and passes register with the graphic sequencer in their Init,
  // which runs when a viewport opens.
  std::string error;
  if (!qhost::recordDisplayRegistration(plugin.registration(), error))
    std::cerr << "quillo-host: display registrations not recorded: " << error << "\n";
  if (json)
    std::cout << qhost::registrationJson(plugin).dump() << "\n";
  else
    std::cout << qhost::registrationTable(plugin);
  return 0;
}

int dumpGeometry(std::vector<std::string> args) {
  std::string out = qhost::takeOption(args, "--out");
  if (args.size() != 1) throw std::invalid_argument("dump-geometry needs one geometry name");
  std::string text = qhost::geometryJson(qhost::builtinMesh(args[0])) + "\n";
  if (out.empty()) {
    std::cout << text;
    return 0;
  }
  std::string tmp = out + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary);
    if (!(f << text)) throw std::runtime_error("cannot write " + out);
  }
  if (std::rename(tmp.c_str(), out.c_str()) != 0) throw std::runtime_error("cannot write " + out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  std::string cmd = args[0];
  args.erase(args.begin());
  try {
    if (cmd == "nodes") return nodes(args);
    if (cmd == "dump-geometry") return dumpGeometry(args);
    if (cmd == "help" || cmd == "--help") {
      std::cout << kUsage;
      return 0;
    }
    std::cerr << "quillo-host: unknown command \"" << cmd << "\"\n" << kUsage;
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "quillo-host: " << e.what() << "\n";
    return 1;
  }
}
