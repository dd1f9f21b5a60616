// Numbers to text and text to numbers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mrv {

// Digits of value in base (2..36; 0-9 then A-Z), '-' first when negative. Written with their
// terminating zero only when their length is below room; buffer is returned either way.
char* FormatInteger(char* buffer, size_t room, int32_t value, int base = 10);
char* FormatInteger(char* buffer, size_t room, uint32_t value, int base = 10);
char* FormatInteger(char* buffer, size_t room, int64_t value, int base = 10);

// Writes the text right-aligned: the terminating zero at buffer[length - 1], the digits before
// it. length becomes the number of characters written; returns the first of them. A buffer too
// small for the text keeps its rightmost characters.
char* FormatIntegerRight(char* buffer, size_t& length, int64_t value, int base = 10);

// "%f" text with trailing zeros, then a trailing '.', removed.
char* FormatFloat(char* buffer, size_t room, float value);

// New length after removing trailing '0's and then one '.', only when text holds a '.'.
size_t TrimTrailingZeros(const char* text, size_t length);

int32_t ParseInt(const char* text, int32_t& value);
int64_t ParseInt64(const char* text, int64_t& value);
float ParseFloat(const char* text, float& value);
double ParseDouble(const char* text, double& value);

}  // namespace mrv
