// One instruction with int arguments as a script group: assembled once per opcode and argument
// count with marker constants, which each use overwrites (push_int stores its value as four
// big-endian bytes), so a test can run thousands of cases without the assembler each time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "client/script/tests/ScriptTestSupport.h"

namespace mrv::test {

class OpScripts {
public:
    std::string Bytes(int32_t opcode, const std::vector<int32_t>& args)
    {
        std::string& made = m_made[{opcode, args.size()}];
        if (made.empty()) {
            std::string text = "script \"t\"\n";
            for (size_t i = 0; i < args.size(); ++i) text += "push_int " + std::to_string(Marker(i)) + "\n";
            made = Assemble(text + "op " + std::to_string(opcode) + "\nreturn\n");
        }
        std::string bytes = made;
        for (size_t i = 0; i < args.size(); ++i) {
            const size_t at = bytes.find(BigEndian(Marker(i)));
            EXPECT_NE(at, std::string::npos);
            if (at != std::string::npos) bytes.replace(at, 4, BigEndian(args[i]));
        }
        return bytes;
    }

private:
    static int32_t Marker(size_t i) { return int32_t(0x13570000 + i); }
    static std::string BigEndian(int32_t v)
    {
        const auto u = uint32_t(v);
        return {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
    }
    std::map<std::pair<int32_t, size_t>, std::string> m_made;
};

}  // namespace mrv::test
