// Number formatting and parsing.
#include "core/text/NumberText.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mrv {

namespace {

constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Writes the digits of magnitude (and a sign) backwards ending before end; returns the start.
char* WriteBackwards(char* end, uint64_t magnitude, bool negative, int base)
{
    if (base < 2 || base > 36) {
        base = 10;
    }
    char* p = end;
    do {
        *--p = kDigits[magnitude % unsigned(base)];
        magnitude /= unsigned(base);
    } while (magnitude != 0);
    if (negative) {
        *--p = '-';
    }
    return p;
}

char* FormatMagnitude(char* buffer, size_t room, uint64_t magnitude, bool negative, int base)
{
    char text[72];
    char* end = text + sizeof(text) - 1;
    *end = '\0';
    char* start = WriteBackwards(end, magnitude, negative, base);
    const size_t length = size_t(end - start);
    if (buffer != nullptr && length < room) {
        std::memcpy(buffer, start, length + 1);
    }
    return buffer;
}

inline uint64_t Magnitude(int64_t v) { return v < 0 ? 0 - uint64_t(v) : uint64_t(v); }

}  // namespace

char* FormatInteger(char* buffer, size_t room, int32_t value, int base)
{
    return FormatMagnitude(buffer, room, Magnitude(value), value < 0, base);
}

char* FormatInteger(char* buffer, size_t room, uint32_t value, int base)
{
    return FormatMagnitude(buffer, room, value, false, base);
}

char* FormatInteger(char* buffer, size_t room, int64_t value, int base)
{
    return FormatMagnitude(buffer, room, Magnitude(value), value < 0, base);
}

char* FormatIntegerRight(char* buffer, size_t& length, int64_t value, int base)
{
    if (length == 0) {
        return buffer;
    }
    char text[72];
    char* end = text + sizeof(text);
    char* start = WriteBackwards(end, Magnitude(value), value < 0, base);
    size_t count = size_t(end - start);
    if (count > length - 1) {
        start += count - (length - 1);
        count = length - 1;
    }
    buffer[length - 1] = '\0';
    char* first = buffer + (length - 1 - count);
    std::memcpy(first, start, count);
    length = count;
    return first;
}

size_t TrimTrailingZeros(const char* text, size_t length)
{
    if (std::memchr(text, '.', length) == nullptr) {
        return length;
    }
    while (length > 0 && text[length - 1] == '0') {
        --length;
    }
    if (length > 0 && text[length - 1] == '.') {
        --length;
    }
    return length;
}

char* FormatFloat(char* buffer, size_t room, float value)
{
    if (buffer == nullptr || room == 0) {
        return buffer;
    }
    const int n = std::snprintf(buffer, room, "%f", double(value));
    if (n < 0) {
        buffer[0] = '\0';
        return buffer;
    }
    size_t length = size_t(n) < room ? size_t(n) : room - 1;
    length = TrimTrailingZeros(buffer, length);
    buffer[length] = '\0';
    return buffer;
}

int32_t ParseInt(const char* text, int32_t& value)
{
    value = int32_t(std::strtol(text, nullptr, 10));
    return value;
}

int64_t ParseInt64(const char* text, int64_t& value)
{
    value = std::atoll(text);
    return value;
}

float ParseFloat(const char* text, float& value)
{
    value = float(std::atof(text));
    return value;
}

double ParseDouble(const char* text, double& value)
{
    value = std::atof(text);
    return value;
}

}  // namespace mrv
