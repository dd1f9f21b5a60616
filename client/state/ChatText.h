// The escape of typed chat text: markup a player typed shows as plain characters.
#pragma once

#include <string>

namespace mrv {

// A copy of the UTF-8 text with every '<' written as "<lt>" and every '>' as "<gt>". The walk
// takes one code point per lead byte (three bytes from 0xE0, two from 0xC0, else one, the low
// seven bits); a sequence cut by the end, and code point 0, append nothing.
std::string EscapeChatText(const std::string& text);

}  // namespace mrv
