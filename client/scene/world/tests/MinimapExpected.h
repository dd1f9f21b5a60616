// The minimap tests' expected values: minimap_expected.py's lines by their first word.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/tests/TestTools.h"

namespace mrv::test {

inline std::multimap<std::string, std::vector<std::string>> MinimapExpected()
{
    int status = -1;
    std::istringstream in(RunCommand(
        std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/minimap_expected.py", &status));
    EXPECT_EQ(status, 0);
    std::multimap<std::string, std::vector<std::string>> out;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string head;
        words >> head;
        std::vector<std::string> rest;
        for (std::string w; words >> w;) rest.push_back(w);
        out.emplace(head, rest);
    }
    return out;
}

// One word of a line as an int.
inline int IntOf(const std::string& s) { return std::stoi(s); }

}  // namespace mrv::test
