// The records the developer console is made of: output lines and their message types,
// registered and masked commands, and queued script lines.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mrv {

enum ConsoleMessageType : int32_t {
    Info = 1,
    Result = 2,
    Warning = 3,
    Error = 4,
    Echo = 5,
    // As Result, never wrapped.
    Unwrapped = 6,
};

// The colour (0xRRGGBBAA) an output line of the type is drawn in.
uint32_t ConsoleMessageColour(int32_t type);

struct ConsoleLine {
    std::string text;
    int32_t type = Info;
    int32_t wrappedLines = 1;
    int32_t height = 12;
};

using ConsoleHandler = std::function<void(const std::vector<std::string>& args)>;

struct ConsoleCommand {
    std::string name;
    ConsoleHandler handler;
};

struct MaskedCommand {
    std::string name;
    int32_t visibleArgs = 0;
};

struct ConsoleScriptEntry {
    std::string text;
    // Empty for a typed line, "Clipboard" for a pasted one, else the script file's path.
    std::string source;
    // 1-based within the source; -1 for a typed line.
    int32_t line = -1;
};

}  // namespace mrv
