// The documentation cannot drift: docs/nodes.md is what its generator writes for the plug-in as
// built, and the complete example of docs/scenes.md is the shipped demo scene.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace qtest {
namespace {

std::string source(const std::string& name) {
  std::ifstream f(std::string(QUILLO_SOURCE_DIR) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(NodeDocs, MatchTheRegistration) {
  if (std::system("python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
  const std::string command = std::string("python3 \"") + QUILLO_SOURCE_DIR +
                              "/scripts/gen-node-docs\" --check --host \"" + QUILLO_HOST_PATH +
                              "\"";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(SceneDocs, TheCompleteExampleIsTheDemoScene) {
  const std::string doc = source("docs/scenes.md");
  const size_t section = doc.find("## A complete example");
  ASSERT_NE(section, std::string::npos);
  const size_t begin = doc.find("```json\n", section);
  ASSERT_NE(begin, std::string::npos);
  const size_t end = doc.find("```", begin + 8);
  const nlohmann::json documented = nlohmann::json::parse(doc.substr(begin + 8, end - begin - 8));
  EXPECT_EQ(documented, nlohmann::json::parse(source("examples/demo.json")));
}

}  // namespace
}  // namespace qtest
