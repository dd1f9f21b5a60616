// The decoded form of a script as text, one instruction a line, the form mrv_scriptdump prints
// and the script assembler's --listing writes from the text it assembled:
//   script "NAME"                      (" and \ escaped, bytes outside 32..126 as \xHH)
//   locals int A string B long C / args int A string B long C / instructions COUNT
//   J OPCODE OPERAND [long V | string "TEXT" | var DOMAIN ID | var empty | varbit ID | varbit empty]
//   switch N: KEY=VALUE ...            (keys ascending)
#pragma once

#include <string>
#include <string_view>

#include "client/script/Script.h"

namespace mrv {

std::string ScriptListing(const Script& script);
// "missing" for a group that does not decode.
inline constexpr std::string_view kMissingScriptListing = "missing\n";

// The instruction table, one row a line: "OPCODE FLAG NAME", NAME "pending" for a row whose
// instruction is not built yet.
std::string ScriptOpListing();

}  // namespace mrv
