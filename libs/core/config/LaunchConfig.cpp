// Launch configuration parser.
#include "core/config/LaunchConfig.h"

#include <cstdlib>
#include <cstring>

#include "core/text/TextConvert.h"

namespace mrv {

namespace {

// Comparing lengths first keeps the match inside the line: for a line holding just "ms", "msg="
// fails on 2 >= 4 and no text of the next line is looked at. The subtraction is unsigned, so begin
// must not exceed end.
bool StartsWith(const std::string& text, size_t begin, size_t end, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return end - begin >= n && text.compare(begin, n, prefix) == 0;
}

// Replaces every backslash-n pair with a line feed.
void ExpandNewlines(std::string& value)
{
    if (value.size() < 2) {
        return;
    }
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        // The bound on i + 1 lets a lone backslash at the end through as an ordinary character.
        // There is no escape for the backslash itself: of two backslashes followed by n, the first
        // is copied and the second still forms a line feed.
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
            out.push_back('\n');
            ++i;
        } else {
            out.push_back(value[i]);
        }
    }
    value.swap(out);
}

}  // namespace

void LaunchConfig::ParseLine(const std::string& text, size_t begin, size_t end)
{
    Table* table = &m_keys;
    bool message = false;
    if (StartsWith(text, begin, end, "msg=")) {
        table = &m_messages;
        message = true;
        begin += 4;
    } else if (StartsWith(text, begin, end, "param=")) {
        table = &m_params;
        begin += 6;
    }
    const size_t eq = text.find('=', begin);
    // The search runs on through the whole text, so an '=' found at or past end belongs to a later
    // line. "param=fast" is dropped here, because its own '=' was consumed with the prefix.
    if (eq == std::string::npos || eq >= end) {
        return;
    }
    std::string key = text.substr(begin, eq - begin);
    std::string value = text.substr(eq + 1, end - eq - 1);
    if (message) {
        ExpandNewlines(value);
    }
    (*table)[std::move(key)] = std::move(value);
}

void LaunchConfig::Parse(const uint8_t* body, size_t length)
{
    m_params.clear();
    m_messages.clear();
    m_keys.clear();
    std::string text;
    DecodeCp1252ToUtf8(body, length, text);
    size_t p = 0;
    const size_t n = text.size();
    for (;;) {
        size_t e = text.find_first_of("\r\n", p);
        if (e == std::string::npos) {
            e = n;
        }
        // Testing e > p first skips empty lines, including the one seen between the '\r' and '\n'
        // of a Windows line ending, and keeps text[p] within the line.
        if (e > p && text[p] != '#' && !StartsWith(text, p, e, "//")) {
            ParseLine(text, p, e);
        }
        if (e >= n) {
            break;
        }
        p = e + 1;
    }
}

int LaunchConfig::GetInt(const char* name, int defaultValue) const
{
    const auto it = m_keys.find(name);
    return it == m_keys.end() ? defaultValue : std::atoi(it->second.c_str());
}

std::string LaunchConfig::GetString(const char* name, const char* defaultValue) const
{
    const auto it = m_keys.find(name);
    return it == m_keys.end() ? std::string(defaultValue ? defaultValue : "") : it->second;
}

}  // namespace mrv
