// Scratch folders of the tests, one per process and test.
#include "support/scratch_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

namespace qtest {

// Gives each test an empty folder named after its area, process and test, under a root that the
// environment can override.
std::filesystem::path scratchRoot() {
  const char* root = std::getenv("TEST_TMPDIR");
  if (root && *root) return root;
  return std::filesystem::temp_directory_path();
}

std::filesystem::path makeScratchDir(const std::string& area) {
  std::string name = "quillo_" + area + "_" + std::to_string(::getpid());
  // Outside a running test there is no test info, and the name ends with the process id.
  if (const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info())
    name += std::string("_") + info->test_suite_name() + "_" + info->name();
  // A slash left in the name would turn it into nested folders.
  for (char& c : name)
    if (c == '/') c = '_';
  const std::filesystem::path dir = scratchRoot() / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace qtest
