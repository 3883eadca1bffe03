// Scratch folders of the tests, one per process and test.
#pragma once

#include <filesystem>
#include <string>

namespace qtest {

// TEST_TMPDIR when it is set and not empty, else the system's temporary folder.
std::filesystem::path scratchRoot();

// The running test's own folder under scratchRoot(): "quillo_<area>_<pid>_<suite>_<test>" ('/'
// of parameterised names as '_'), so that suites of several build trees, or several ctest runs,
// never share one. Removes what an earlier run left there and creates it empty. The caller
// removes it when done.
std::filesystem::path makeScratchDir(const std::string& area);

}  // namespace qtest
