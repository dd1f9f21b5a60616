// Script and instruction table listings.
#include "client/script/ScriptListing.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "client/config/VarDomainDescriptor.h"
#include "client/script/ScriptOps.h"

namespace mrv {
namespace {

// Builds text listings of a decoded script and of the instruction table. ScriptListing writes the
// header counts, the instructions and the switch tables in that order, using ConstantText for an
// instruction's constant and Quote for names and string constants. ScriptOpListing works from the
// static rows alone and needs no registered table.
std::string Quote(std::string_view text)
{
    std::string out = "\"";
    // Read as unsigned, so a byte such as 0xE9 gives two hex digits and fits the five-character
    // buffer with its terminator.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof(hex), "\\x%02x", c);
            out += hex;
        }
    }
    return out + "\"";
}

// The result starts with a space because it is appended straight after the operand. A kind outside
// the switch falls through to "unknown".
std::string ConstantText(const ScriptConstant& c)
{
    switch (c.kind) {
    case ScriptConstantKind::Int64:
        return " long " + std::to_string(c.AsInt64());
    case ScriptConstantKind::String:
        return " string " + Quote(c.AsString());
    case ScriptConstantKind::VarType: {
        const VarTypeRef type = c.AsVarType();
        if (!type) return " var empty";
        // A type without a domain descriptor is listed with domain -1.
        const int32_t domain = type->Domain() != nullptr ? type->Domain()->Domain() : -1;
        return " var " + std::to_string(domain) + " " + std::to_string(type->Id());
    }
    case ScriptConstantKind::VarBitType: {
        const VarBitTypeRef type = c.AsVarBitType();
        return type ? " varbit " + std::to_string(type->Id()) : std::string(" varbit empty");
    }
    }
    return " unknown";
}

}  // namespace

std::string ScriptListing(const Script& s)
{
    std::string out = "script " + Quote(s.Name()) + "\n";
    out += "locals int " + std::to_string(s.IntLocalCount()) + " string " + std::to_string(s.StringLocalCount()) +
           " long " + std::to_string(s.Int64LocalCount()) + "\n";
    out += "args int " + std::to_string(s.IntArgumentCount()) + " string " + std::to_string(s.StringArgumentCount()) +
           " long " + std::to_string(s.Int64ArgumentCount()) + "\n";
    out += "instructions " + std::to_string(s.InstructionCount()) + "\n";
    for (uint32_t j = 0; j < s.InstructionCount(); ++j) {
        // Instruction 2 with opcode 3, operand 10 and the long constant 7 reads "2 3 10 long 7".
        out += std::to_string(j) + " " + std::to_string(s.Opcodes()[j]) + " " + std::to_string(s.Operands()[j]);
        if (const ScriptConstant* c = s.Constant(j)) out += ConstantText(*c);
        out += "\n";
    }
    for (uint64_t t = 0; t < s.SwitchTableCount(); ++t) {
        std::vector<std::pair<int32_t, int32_t>> pairs;
        s.SwitchTable(size_t(t)).ForEach([&](int32_t key, int32_t value) { pairs.emplace_back(key, value); });
        // Sorting makes the line independent of the table's own order: 5 to 2 and 1 to 9 print as
        // "1=9 5=2".
        std::sort(pairs.begin(), pairs.end());
        out += "switch " + std::to_string(t) + ":";
        for (const auto& [key, value] : pairs) out += " " + std::to_string(key) + "=" + std::to_string(value);
        out += "\n";
    }
    return out;
}

// ScriptOpName returns null for an opcode past the table, which cannot be appended to a string, so
// row opcodes must stay below kScriptOpCount.
std::string ScriptOpListing()
{
    std::string out;
    for (const ScriptOpRow& row : kScriptOpRows) {
        out += std::to_string(row.opcode) + " " + std::to_string(row.flag) + " " + ScriptOpName(row.opcode) + "\n";
    }
    return out;
}

}  // namespace mrv
