// The fixed-result instructions: handlers that pop their arguments without reading them and
// push constant results (-1, 0, 1, 3 or empty texts), or fail the script at once. Their rows,
// with what each pops and pushes, are in ScriptOpList.inc (MRV_SCRIPT_OP_FIXED); the handlers
// are generated from the rows' texts, which are checked at compile time.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace mrv {

class ScriptState;
class ScriptStatus;

// A row's texts, parsed.
struct FixedResultShape {
    static constexpr uint32_t kMaxPushes = 8;
    struct Push {
        // 'i' an int constant, 's' the empty text.
        char stack = 'i';
        int32_t value = 0;
    };

    bool valid = false;
    bool fails = false;
    uint32_t popInts = 0;
    uint32_t popStrings = 0;
    uint32_t popLongs = 0;
    uint32_t pushCount = 0;
    std::array<Push, kMaxPushes> pushes{};
};

// pops: one letter an entry ('i', 's', 'l'); pushes: space-separated int constants or "s", or
// "fail" alone (then pops must be empty). Invalid texts give valid == false.
constexpr FixedResultShape ParseFixedResult(std::string_view pops, std::string_view pushes)
{
    FixedResultShape shape;
    for (char c : pops) {
        if (c == 'i')
            ++shape.popInts;
        else if (c == 's')
            ++shape.popStrings;
        else if (c == 'l')
            ++shape.popLongs;
        else
            return shape;
    }
    if (pushes == "fail") {
        shape.fails = true;
        shape.valid = pops.empty();
        return shape;
    }
    size_t at = 0;
    while (at < pushes.size()) {
        if (pushes[at] == ' ') {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < pushes.size() && pushes[end] != ' ') ++end;
        const std::string_view token = pushes.substr(at, end - at);
        at = end;
        if (shape.pushCount == FixedResultShape::kMaxPushes) return shape;
        FixedResultShape::Push& push = shape.pushes[shape.pushCount++];
        if (token == "s") {
            push.stack = 's';
            continue;
        }
        size_t i = 0;
        const bool negative = token[0] == '-';
        if (negative) ++i;
        if (i == token.size()) return shape;
        int64_t value = 0;
        for (; i < token.size(); ++i) {
            if (token[i] < '0' || token[i] > '9') return shape;
            value = value * 10 + (token[i] - '0');
            if (value > 2147483648LL) return shape;
        }
        value = negative ? -value : value;
        if (value > 2147483647LL) return shape;
        push.value = int32_t(value);
    }
    shape.valid = true;
    return shape;
}

// Pops the shape's entries, then pushes its results; Continue, or Failed for a failing shape.
ScriptStatus& ApplyFixedResult(ScriptState& state, const FixedResultShape& shape);

}  // namespace mrv
