// Runs the quillo-host program as a user would, for the tests of its command line.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qtest {

struct HostResult {
  int exitCode = -1;
  std::string out, err;
};

// `quillo-host ARGS` (a shell word list, quoted by the caller) run in folder `cwd`, with the
// plug-in of the build; stdout and stderr kept.
inline HostResult runHost(const std::string& args, const std::filesystem::path& cwd) {
  const std::filesystem::path o = cwd / ".stdout.txt", e = cwd / ".stderr.txt";
  const std::string command = "cd '" + cwd.string() + "' && QUILLO_PLUGIN='" + QUILLO_PLUGIN_PATH +
                              "' '" + QUILLO_HOST_PATH + "' " + args + " >'" + o.string() +
                              "' 2>'" + e.string() + "'";
  const int status = std::system(command.c_str());
  auto read = [](const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  };
  HostResult r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = read(o);
  r.err = read(e);
  std::filesystem::remove(o);
  std::filesystem::remove(e);
  return r;
}

}  // namespace qtest
