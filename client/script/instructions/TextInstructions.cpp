// The text instructions that build, convert, inspect and search texts: numbers written into
// texts, colour tags, choices, markup escaping and stripping, case, query encoding, counts,
// substrings, searches, comparison, edit distance and character classes. Texts are read with
// the folder's one reading rule (TextReading.h) and written back as UTF-8.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/InstructionConventions.h"
#include "client/script/instructions/TextReading.h"
#include "core/config/ProductTables.h"
#include "core/text/TextConvert.h"

namespace mrv {
namespace {

// Pops each instruction's operands, computes on its own copies of the texts and pushes one result.
// The last argument pushed is on top, so operands come off in the reverse of their written order.
// Pops are not checked one by one: the two Push overloads look at the fault flag at the end and
// turn a fault into Failed, and a body checks earlier where it has other work that must not run on
// a faulted state. Instructions that deal in characters step through the text with NextTextChar,
// while joining, comparing and tag removal work on raw bytes. Sizes and offsets found in bytes are
// turned into character counts before a script sees them.
std::string PopText(ScriptState& state) { return std::string(state.PopString().AsString()); }

// The text up to its first 0 byte, as a C format would take it.
std::string_view UpToZero(const std::string& text) { return std::string_view(text.c_str()); }

// The fault check comes before the push, so a script whose pops failed ends here and gets no
// result computed from them.
ScriptStatus& Push(ScriptState& state, const std::string& text)
{
    if (state.Faulted()) return ScriptStatus::Failed;
    state.PushString(text);
    return ScriptStatus::Continue;
}

// Same contract for an int result; callers cast sizes to int32_t first, which also settles the
// choice of overload.
ScriptStatus& Push(ScriptState& state, int32_t value)
{
    if (state.Faulted()) return ScriptStatus::Failed;
    state.PushInt(value);
    return ScriptStatus::Continue;
}

// Digits of a magnitude in a base of 2 to 36, most significant first, "-" before a negative.
std::string InBase(uint64_t magnitude, bool negative, uint32_t base)
{
    // The longest case is base 2, with 64 digits and a sign, so 65 characters; 72 leaves room.
    char digits[72];
    size_t at = sizeof digits;
    // Digits come out least significant first, so the buffer is filled from its end. The test is
    // at the bottom so that 0 still yields one digit. With 255 in base 16, the remainder 15 gives
    // F twice and the result is FF.
    do {
        const uint32_t d = uint32_t(magnitude % base);
        digits[--at] = char(d < 10 ? '0' + d : 'A' + d - 10);
        magnitude /= base;
    } while (magnitude != 0);
    // The sign is written last because the buffer grows towards its front.
    if (negative) digits[--at] = '-';
    return std::string(digits + at, sizeof digits - at);
}

// The negation is done in unsigned arithmetic, where it wraps, because negating the smallest
// int64_t as a signed value would overflow. For -5 the result is 5.
uint64_t Magnitude(int64_t value) { return value < 0 ? 0 - uint64_t(value) : uint64_t(value); }

// The grouping separator of the language: "," for English, the raw byte 0xA0 for French, "."
// for the others.
char GroupSeparator(const LanguageRecord* language)
{
    // strcmp must not be given null, so a missing record or a missing code is replaced by a
    // literal first.
    const char* code = language != nullptr && language->code != nullptr ? language->code : "";
    if (std::strcmp(code, "en") == 0) return ',';
    if (std::strcmp(code, "fr") == 0) return char(0xA0);
    return '.';
}

// Upper and lower case ASCII letters lie 32 apart, so 65 (A) becomes 97 (a); a value outside the
// letter range comes back unchanged.
uint32_t AsciiLower(uint32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
uint32_t AsciiUpper(uint32_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

std::vector<uint32_t> CodePoints(std::string_view text)
{
    std::vector<uint32_t> out;
    // NextTextChar moves position itself, which is why the loop has no step of its own.
    for (size_t position = 0; position < text.size();) out.push_back(NextTextChar(text, position));
    return out;
}

// The characters Windows-1252 places in 0x80..0x9F.
bool IsCp1252Upper(int32_t code)
{
    // A reverse lookup: the table maps bytes to code points, so each of the 32 bytes is tried. The
    // euro sign, code point 8364, is found at byte 0x80.
    for (uint32_t b = 0x80; b < 0xA0; ++b)
        if (Cp1252CodePoint(uint8_t(b)) == uint32_t(code)) return true;
    return false;
}

}  // namespace

// ---- formatting and conversion ----

ScriptStatus& OpAppendUnsigned(ScriptClient&, ScriptState& state)
{
    const int32_t value = state.PopInt();
    const std::string text = PopText(state);
    // The cast makes the number unsigned, so -1 is written as 4294967295. Bytes of the text from
    // its first 0 on are dropped before the number is added.
    return Push(state, std::string(UpToZero(text)) + std::to_string(uint32_t(value)));
}

ScriptStatus& OpAppendSigned(ScriptClient&, ScriptState& state)
{
    const int32_t value = state.PopInt();
    const std::string text = PopText(state);
    // Here the sign is kept, so -1 is written as -1; the text is cut at its first 0 byte just as
    // in the unsigned form.
    return Push(state, std::string(UpToZero(text)) + std::to_string(value));
}

ScriptStatus& OpIntToBase(ScriptClient&, ScriptState& state)
{
    const int32_t base = state.PopInt();
    const int32_t value = state.PopInt();
    // A base outside 2..36 falls back to 10. InBase relies on this range: it divides by the base
    // and has digit characters only up to Z, which stands for 35.
    const uint32_t radix = base >= 2 && base <= 36 ? uint32_t(base) : 10;
    // The value widens to 64 bits before its magnitude is taken, so the smallest int gives
    // 2147483648. For example, -255 in base 16 becomes -FF.
    return Push(state, InBase(Magnitude(value), value < 0, radix));
}

ScriptStatus& OpIntToGroupedText(ScriptClient& client, ScriptState& state)
{
    const int32_t grouping = state.PopInt();
    const int32_t value = state.PopInt();
    // Grouped from the 64-bit magnitude, so the smallest int is written in full.
    uint64_t d = Magnitude(value);
    const char separator = GroupSeparator(client.Language());
    std::string reversed;
    int32_t digits = 0;
    // The text is built backwards, units first, so groups of three are counted from the right, and
    // it is turned round at the end. 1234567 is collected as 765,432,1 and comes out as 1,234,567
    // with the English separator.
    do {
        // The separator goes in just before the 4th, 7th and later digits, so it appears only when
        // another digit follows: 123 gets none and 1234 gets one.
        if (grouping != 0 && digits > 0 && digits % 3 == 0) reversed.push_back(separator);
        reversed.push_back(char('0' + d % 10));
        ++digits;
        d /= 10;
    } while (d != 0);
    // The sign is added after the loop and is not counted as a digit, so -123 gets no separator.
    if (value < 0) reversed.push_back('-');
    return Push(state, std::string(reversed.rbegin(), reversed.rend()));
}

ScriptStatus& OpColourTag(ScriptClient&, ScriptState& state)
{
    const int32_t colour = state.PopInt();
    // The longest tag has 5 characters before the number, 8 hex digits, the closing bracket and
    // the terminator, 15 in all.
    char text[24];
    // The number is lower case hex without padding, so 255 is written as ff and not as 0000ff; a
    // negative colour is written as its 32-bit pattern.
    std::snprintf(text, sizeof text, "<col=%x>", uint32_t(colour));
    return Push(state, std::string(text));
}

ScriptStatus& OpConcatenate(ScriptClient&, ScriptState& state)
{
    const std::string second = PopText(state);
    const std::string first = PopText(state);
    // The texts are joined in full, 0 bytes included, unlike the number-appending instructions,
    // which cut at the first one.
    return Push(state, first + second);
}

ScriptStatus& OpChooseText(ScriptClient&, ScriptState& state)
{
    const int32_t choice = state.PopInt();
    const std::string second = PopText(state);
    const std::string first = PopText(state);
    // Only 1 picks the first text; 0, 2 and negative values pick the second. Both texts have been
    // popped either way, so the stack depth does not depend on the choice.
    return Push(state, choice == 1 ? first : second);
}

ScriptStatus& OpChooseByBodyType(ScriptClient& client, ScriptState& state)
{
    const std::string second = PopText(state);
    const std::string first = PopText(state);
    // The pops are checked before the client is asked about the player.
    if (state.Faulted()) return ScriptStatus::Failed;
    // The sense is the reverse of OpChooseText: here a value of 1 picks the second text and other
    // values pick the first.
    return Push(state, client.LocalPlayerBodyType() == 1 ? second : first);
}

ScriptStatus& OpAppendChar(ScriptClient&, ScriptState& state)
{
    const int32_t code = state.PopInt();
    std::string text = PopText(state);
    if (state.Faulted()) return ScriptStatus::Failed;
    // -1 is refused as a character and fails the script. The fault check stands before it so that
    // a failed pop is reported as such.
    if (code == -1) return ScriptSystem::Fail();
    // Code 0 is replaced by a question mark, so this never asks for a 0 character, at which the
    // number-appending instructions would cut the text.
    if (code == 0) {
        text.push_back('?');
    } else {
        AppendUtf8CodePoint(uint32_t(code), text);
    }
    return Push(state, text);
}

ScriptStatus& OpEscapeMarkup(ScriptClient&, ScriptState& state)
{
    const std::string text = PopText(state);
    std::string out;
    for (size_t position = 0; position < text.size();) {
        const uint32_t c = NextTextChar(text, position);
        if (c == '<') {
            out += "<lt>";
        } else if (c == '>') {
            out += "<gt>";
        } else {
            // Other characters are decoded and encoded again, not copied, so bytes that form no
            // valid sequence need not come out as they went in.
            AppendUtf8CodePoint(c, out);
        }
    }
    return Push(state, out);
}

ScriptStatus& OpRemoveMarkup(ScriptClient&, ScriptState& state)
{
    const std::string text = PopText(state);
    std::string out;
    bool inTag = false;
    // Bytes are enough here: in UTF-8 the two angle brackets are single bytes that never occur
    // inside a longer sequence.
    for (const char b : text) {
        if (b == '<') {
            inTag = true;
        } else if (b == '>') {
            // A closing bracket is dropped even when no tag is open, and an opening one that is
            // never closed swallows the rest of the text. The tags OpEscapeMarkup writes for
            // brackets are removed like other tags, not turned back into brackets.
            inTag = false;
        } else if (!inTag) {
            out.push_back(b);
        }
    }
    return Push(state, out);
}

ScriptStatus& OpLowerCase(ScriptClient&, ScriptState& state)
{
    const std::string text = PopText(state);
    std::string out;
    for (size_t position = 0; position < text.size();) {
        const uint32_t c = NextTextChar(text, position);
        // Only A to Z change; an accented capital such as U+00C9 passes through as it is.
        AppendUtf8CodePoint(c < 256 ? AsciiLower(c) : c, out);
    }
    return Push(state, out);
}

ScriptStatus& OpQueryEncode(ScriptClient&, ScriptState& state)
{
    const std::string text = PopText(state);
    std::string out;
    for (size_t position = 0; position < text.size();) {
        const uint32_t c = NextTextChar(text, position);
        // These are the characters that form encoding of URL queries leaves as they are. The plus
        // sign is not among them, so a literal plus becomes %2B and cannot be mistaken for an
        // encoded space.
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
                           c == '-' || c == '.' || c == '_';
        if (plain) {
            out.push_back(char(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            char escaped[4];
            // Each remaining character gives one escape of its Windows-1252 byte, not one per
            // UTF-8 byte, so U+00E9 becomes %E9. The narrowing to 16 bits fits because a
            // three-byte sequence reaches at most 0xFFFF. Code 0 bypasses the conversion and is
            // written as %00.
            std::snprintf(escaped, sizeof escaped, "%%%02X", c == 0 ? 0u : uint32_t(UnicodeToCp1252(uint16_t(c))));
            out += escaped;
        }
    }
    return Push(state, out);
}

// ---- inspection and search ----

ScriptStatus& OpCompareText(ScriptClient&, ScriptState& state)
{
    const std::string second = PopText(state);
    const std::string first = PopText(state);
    const size_t common = std::min(first.size(), second.size());
    // memcmp compares bytes as unsigned values, which for valid UTF-8 gives code point order. Only
    // the shared length is compared, so neither text is read past its end.
    const int order = std::memcmp(first.data(), second.data(), common);
    // memcmp promises only a sign, so its result is reduced to -1 or 1 for the script.
    if (order != 0) return Push(state, order < 0 ? -1 : 1);
    // With an equal shared part the shorter text comes first: ab against abc gives -1.
    return Push(state, first.size() < second.size() ? -1 : first.size() > second.size() ? 1 : 0);
}

ScriptStatus& OpTextLength(ScriptClient&, ScriptState& state)
{
    const std::string text = PopText(state);
    // Characters are counted, not bytes: U+00E9 takes two bytes and counts as 1.
    return Push(state, int32_t(CountTextChars(text)));
}

ScriptStatus& OpSubstring(ScriptClient&, ScriptState& state)
{
    const int32_t end = state.PopInt();
    const int32_t start = state.PopInt();
    const std::string text = PopText(state);
    // A negative start or an empty or reversed range yields the empty text rather than a failure.
    if (start < 0 || end <= 0 || start >= end) return Push(state, std::string());
    // Start and end are character indexes and are turned into byte offsets, the end being
    // exclusive: characters 1 to 3 of hello give el. Both offsets stop at the text's length, and
    // start below end keeps from at or below to, so a start past the end gives an empty text and
    // substr does not throw.
    const size_t from = TextCharOffset(text, start);
    const size_t to = TextCharOffset(text, end);
    return Push(state, text.substr(from, to - from));
}

ScriptStatus& OpFindChar(ScriptClient&, ScriptState& state)
{
    const int32_t start = state.PopInt();
    const int32_t code = state.PopInt();
    const std::string text = PopText(state);
    // Code 0 is not searched for, since NextTextChar also returns 0 for a sequence cut off by the
    // end of the text.
    if (code <= 0 || start < 0) return Push(state, -1);
    int32_t index = 0;
    for (size_t position = 0; position < text.size(); ++index) {
        const uint32_t c = NextTextChar(text, position);
        // The walk begins at the first character even when start is larger, because characters can
        // be reached only by decoding those before them. The index pushed therefore counts from
        // the beginning of the text, not from start.
        if (index >= start && c == uint32_t(code)) return Push(state, index);
    }
    return Push(state, -1);
}

ScriptStatus& OpFindText(ScriptClient&, ScriptState& state)
{
    const int32_t start = state.PopInt();
    const std::string needle = PopText(state);
    const std::string haystack = PopText(state);
    const size_t from = TextCharOffset(haystack, start);
    // A needle that does not fit in the bytes left after the start cannot match.
    if (needle.size() + from > haystack.size()) return Push(state, -1);
    const size_t found = haystack.find(needle, from);
    if (found == std::string::npos) return Push(state, -1);
    int32_t index = 0;
    // The search gives a byte offset, and the script needs a character index, so the characters
    // before the match are counted. A match at byte 2 behind a single two-byte character gives
    // index 1.
    for (size_t position = 0; position < found; ++index) (void)NextTextChar(haystack, position);
    return Push(state, index);
}

ScriptStatus& OpEditDistance(ScriptClient&, ScriptState& state)
{
    const std::string second = PopText(state);
    const std::string first = PopText(state);
    const std::vector<uint32_t> a = CodePoints(first);
    const std::vector<uint32_t> b = CodePoints(second);
    // Against an empty text the distance is the length of the other one, counted in characters.
    if (a.empty()) return Push(state, int32_t(b.size()));
    if (b.empty()) return Push(state, int32_t(a.size()));
    // Only two rows of the distance table are kept. Entry i of a row is the cost of turning the
    // first i characters of a into the characters of b taken so far.
    std::vector<int32_t> previous(a.size() + 1), next(a.size() + 1);
    // Before any character of b is taken, the first i characters of a can only be deleted, at a
    // cost of i.
    for (size_t i = 0; i <= a.size(); ++i) previous[i] = int32_t(i);
    for (const uint32_t c : b) {
        next[0] = previous[0] + 1;
        // Each cell takes the cheapest of dropping a character of a, adding one of b, or replacing
        // one by the other, which is free when they match. Turning cat into cut costs 1.
        for (size_t i = 1; i <= a.size(); ++i)
            next[i] = std::min({previous[i] + 1, next[i - 1] + 1, previous[i - 1] + (c == a[i - 1] ? 0 : 1)});
        // The finished row becomes the previous one and the old row is overwritten next, so after
        // the loop the result is in previous.
        std::swap(previous, next);
    }
    return Push(state, previous[a.size()]);
}

ScriptStatus& OpIsNarrowTextChar(ScriptClient&, ScriptState& state)
{
    const int32_t c = state.PopInt();
    // Codes 127 to 159 are out and 160 is in; OpIsCp1252Char decides both the other way, except
    // for 127.
    const bool in = (c >= 32 && c <= 126) || (c >= 160 && c <= 255) || c == 338 || c == 339 || c == 376 ||
                    c == 8212 || c == 8364;
    return Push(state, in ? 1 : 0);
}

ScriptStatus& OpIsCp1252Char(ScriptClient&, ScriptState& state)
{
    const int32_t c = state.PopInt();
    // The 128..159 positions are accepted both as raw byte values and as the code points they
    // stand for, so 128 and 8364 both give 1. The table search runs only above 255, since smaller
    // values are settled by the ranges.
    const bool in =
        (c >= 32 && c <= 126) || (c >= 128 && c <= 159) || (c >= 161 && c <= 255) || (c > 255 && IsCp1252Upper(c));
    return Push(state, in ? 1 : 0);
}

// Negative values are in no class.
ScriptStatus& OpIsLetterOrDigit(ScriptClient&, ScriptState& state)
{
    const int32_t c = state.PopInt();
    return Push(state, (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? 1 : 0);
}

ScriptStatus& OpIsLetter(ScriptClient&, ScriptState& state)
{
    const int32_t c = state.PopInt();
    return Push(state, (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? 1 : 0);
}

ScriptStatus& OpIsDigit(ScriptClient&, ScriptState& state)
{
    const int32_t c = state.PopInt();
    return Push(state, c >= '0' && c <= '9' ? 1 : 0);
}

ScriptStatus& OpCharToLower(ScriptClient&, ScriptState& state)
{
    // Only the low 16 bits count, so 65601 (0x10041) is read as 65 and gives 97. Values from 256
    // up come back without a change of case.
    const uint32_t c = uint32_t(state.PopInt()) & 0xFFFF;
    return Push(state, int32_t(c < 256 ? AsciiLower(c) : c));
}

ScriptStatus& OpCharToUpper(ScriptClient&, ScriptState& state)
{
    // The same 16-bit cut applies here; beyond a to z nothing changes, so 0xE9 stays 0xE9.
    const uint32_t c = uint32_t(state.PopInt()) & 0xFFFF;
    return Push(state, int32_t(c < 256 ? AsciiUpper(c) : c));
}

}  // namespace mrv
