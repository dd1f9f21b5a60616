// Reading the decimal integers of the "Config" table strictly: a stored text is a whole
// decimal 32-bit number inside a range, or it is damage, reported once with key and text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mrv {

class SettingsTable;

// The number a text holds when it is an optional '-' and digits only, within low..high.
std::optional<int32_t> ParseStoredInt(const std::string& text, int32_t low, int32_t high);

// Parses the text; on damage logs the key and the text and leaves out untouched. Returns
// whether out was set.
bool ReadStoredInt(const char* key, const std::string& text, int32_t low, int32_t high, int32_t& out);

// The raw text of a key of a loaded table; false when the key is absent.
bool ReadTableText(SettingsTable& table, const std::string& key, std::string& out);

}  // namespace mrv
