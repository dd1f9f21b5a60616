// Shared helpers of the post-processing tests: the expected-values script and its output.
#pragma once

#include <sstream>
#include <string>

#include "core/tests/TestTools.h"

namespace mrv::test {

// post_expected.py's output for the arguments (python3 from the test's build).
inline std::string PostExpected(const std::string& args) {
    int status = -1;
    const std::string out =
        RunCommand(std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/post_expected.py " + args, &status);
    return status == 0 ? out : std::string();
}

}  // namespace mrv::test
