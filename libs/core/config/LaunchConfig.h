// The launch configuration text: lines of "msg=", "param=" and top-level key=value entries
// with "#" and "//" comments, Windows-1252 on the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace mrv {

class LaunchConfig {
public:
    using Table = std::unordered_map<std::string, std::string>;

    // Empties the three tables and fills them from the body. Nothing fails: malformed lines
    // are skipped.
    void Parse(const uint8_t* body, size_t length);
    void Parse(const std::string& body) { Parse(reinterpret_cast<const uint8_t*>(body.data()), body.size()); }

    // atoi of the top-level value, or defaultValue when the key is absent.
    int GetInt(const char* name, int defaultValue) const;
    std::string GetString(const char* name, const char* defaultValue) const;

    const Table& Params() const { return m_params; }
    const Table& Messages() const { return m_messages; }
    const Table& Keys() const { return m_keys; }

private:
    void ParseLine(const std::string& text, size_t begin, size_t end);

    Table m_params;
    Table m_messages;
    Table m_keys;
};

}  // namespace mrv
