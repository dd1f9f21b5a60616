// Strict reading of stored integers (see StoredInt.h).
#include "client/prefs/StoredInt.h"

#include <charconv>

#include "core/log/Logger.h"
#include "storage/SettingsTable.h"

namespace mrv {

namespace {
// A text for the log: printable ASCII kept, other bytes shown as '?', cut after 40 bytes.
std::string Printable(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size() && i < 40; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A quote also becomes '?', because the log line puts the text between quotes.
        out += c >= 0x20 && c < 0x7F && c != '"' ? char(c) : '?';
    }
    if (text.size() > 40) out += "...";
    return out;
}
}  // namespace

std::optional<int32_t> ParseStoredInt(const std::string& text, int32_t low, int32_t high) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    const char* digits = begin != end && *begin == '-' ? begin + 1 : begin;
    // An empty text and a lone "-" both end here.
    if (digits == end) return std::nullopt;
    for (const char* p = digits; p != end; ++p) {
        if (*p < '0' || *p > '9') return std::nullopt;
    }
    // Parsing in 64 bits lets 3000000000 be read and then refused by the range test; a number too
    // long even for that comes back as an error. The final cast cannot lose anything because low
    // and high are 32-bit.
    int64_t value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop != end || value < low || value > high) return std::nullopt;
    return int32_t(value);
}

bool ReadStoredInt(const char* key, const std::string& text, int32_t low, int32_t high, int32_t& out) {
    if (const std::optional<int32_t> value = ParseStoredInt(text, low, high)) {
        out = *value;
        return true;
    }
    Logger::Instance().Printf("Preferences: \"Config\" key \"%s\" holds \"%s\", not a whole number in %d..%d; "
                              "the default is used",
                              key, Printable(text).c_str(), low, high);
    return false;
}

// The buffer has one byte more than the reported size. The same variable gives GetBytes the
// capacity and is then read as the text's length. On false, out keeps its old content.
bool ReadTableText(SettingsTable& table, const std::string& key, std::string& out) {
    uint64_t size = table.GetSize(key);
    std::string buffer(size_t(size) + 1, '\0');
    size = buffer.size();
    if (!table.GetBytes(buffer.data(), size, key)) return false;
    out.assign(buffer.data(), size_t(size));
    return true;
}

}  // namespace mrv
