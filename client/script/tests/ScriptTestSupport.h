// Script groups for the script tests, written by the script assembler (tools/scriptasm) from
// script texts, and the assembler's listing of the same texts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/container/Packet.h"
#include "core/tests/TestTools.h"

namespace mrv::test {

// Runs the assembler over text with the extra switches; its standard output ("" on failure,
// with the error in a test failure).
inline std::string RunAssembler(const std::string& text, const std::string& switches)
{
    const std::string path = WriteTempFile(text);
    int status = 0;
    const std::string out =
        RunCommand(std::string(MRV_PYTHON) + " " + MRV_SCRIPTASM + " " + path + " " + switches + " 2>&1", &status);
    std::remove(path.c_str());
    EXPECT_EQ(status, 0) << out << "\n" << text;
    return status == 0 ? out : std::string();
}

// The script group's bytes.
inline std::string Assemble(const std::string& text) { return RunAssembler(text, ""); }

// The decoded form the assembler works out; withDefinitions false: as a store that is not
// ready decodes the variable constants.
inline std::string AssemblerListing(const std::string& text, bool withDefinitions = false)
{
    return RunAssembler(text, withDefinitions ? "--listing" : "--listing --no-definitions");
}

inline PacketT GroupOf(const std::string& bytes)
{
    PacketT group(bytes.size());
    if (!bytes.empty()) std::memcpy(group.Data(), bytes.data(), bytes.size());
    return group;
}

}  // namespace mrv::test
