// The minimap tests' expected values: minimap_expected.py's lines by their first word.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/tests/TestTools.h"

namespace mrv::test {

inline std::multimap<std::string, std::vector<std::string>> MinimapExpected()
{
    int status = -1;
    auto out = LinesByFirstWord(std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/minimap_expected.py",
                                &status);
    EXPECT_EQ(status, 0);
    return out;
}

// One word of a line as an int.
inline int IntOf(const std::string& s) { return std::stoi(s); }

}  // namespace mrv::test
