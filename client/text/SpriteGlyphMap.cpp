// The sprite glyph map's sorted key table and its substitution pass.
#include "client/text/SpriteGlyphMap.h"

#include <algorithm>
#include <cstdio>

namespace mrv {

namespace {

// Unsigned byte order over the common length, a prefix before the longer key.
bool KeyLess(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // char may be signed; without the casts, bytes from 0x80 up could sort before ASCII.
        const uint8_t x = uint8_t(a[i]), y = uint8_t(b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

}  // namespace

bool SpriteGlyphMap::IsValidKey(std::string_view key)
{
    // The empty key must be refused first: key[0] is read below and again in RebuildIndex.
    if (key.empty() || key.size() > kMaxKeyLength) return false;
    const uint8_t b = uint8_t(key[0]);
    return (b >= 0x21 && b <= 0x2F) || (b >= 0x3A && b <= 0x40 && b != 0x3C) || (b >= 0x5B && b <= 0x5F) ||
           (b >= 0x7B && b <= 0x7F);
}

// Finds the first entry not less than the key, which is its match or its insertion point; callers
// compare the key to tell which.
std::vector<SpriteGlyphMap::Entry>::iterator SpriteGlyphMap::LowerBound(std::string_view key)
{
    return std::lower_bound(m_entries.begin(), m_entries.end(), key,
                            [](const Entry& e, std::string_view k) { return KeyLess(e.key, k); });
}

bool SpriteGlyphMap::Add(std::string_view key, int32_t spriteId, int32_t frame)
{
    if (!IsValidKey(key)) return false;
    auto at = LowerBound(key);
    if (at == m_entries.end() || at->key != key) m_entries.insert(at, Entry{std::string(key), spriteId, frame});
    RebuildIndex();
    return true;
}

void SpriteGlyphMap::Remove(std::string_view key)
{
    auto at = LowerBound(key);
    if (at != m_entries.end() && at->key == key) m_entries.erase(at);
    RebuildIndex();
}

void SpriteGlyphMap::Clear()
{
    m_entries.clear();
    RebuildIndex();
}

void SpriteGlyphMap::RebuildIndex()
{
    // With no entries the length stays at kNoKeys.
    m_minKeyLength = kNoKeys;
    m_firstBytes.clear();
    for (const Entry& e : m_entries) {
        m_minKeyLength = std::min(m_minKeyLength, int32_t(e.key.size()));
        if (m_firstBytes.find(e.key[0]) == std::string::npos) m_firstBytes.push_back(e.key[0]);
    }
}

void SpriteGlyphMap::ApplyToText(std::string_view source, std::string& out) const
{
    if (m_entries.empty()) {
        out.append(source);
        return;
    }
    out.reserve(out.size() + source.size());
    bool inTag = false;
    size_t pos = 0;
    while (pos < source.size()) {
        const char c = source[pos];
        // Tag bytes are copied as they stand; after a '<' with no '>' the rest of the text is left
        // unreplaced.
        if (inTag) {
            out.push_back(c);
            if (c == '>') inTag = false;
            ++pos;
            continue;
        }
        if (c == '<') {
            out.push_back(c);
            inTag = true;
            ++pos;
            continue;
        }
        const Entry* found = nullptr;
        // Skips the table scan for a byte that starts no key.
        if (m_firstBytes.find(c) != std::string::npos) {
            // A prefix sorts first and so wins: with just the keys ":" and ":)", the text ":)"
            // becomes the tag for ":" followed by ")".
            for (const Entry& e : m_entries) {
                if (pos + e.key.size() > source.size()) continue;
                if (source.compare(pos, e.key.size(), e.key) == 0) {
                    found = &e;
                    break;
                }
            }
        }
        if (found == nullptr) {
            out.push_back(c);
            ++pos;
            continue;
        }
        // The longest tag, with an 11-character id and a 10-digit frame, takes 31 characters and
        // the terminator, so n stays within the buffer.
        char tag[40];
        const int n = found->frame > 0 ? std::snprintf(tag, sizeof tag, "<sprite=%d,%d>", found->spriteId, found->frame)
                                       : std::snprintf(tag, sizeof tag, "<sprite=%d>", found->spriteId);
        out.append(tag, size_t(n));
        // Moves past the whole key, so the replaced bytes are not matched again.
        pos += found->key.size();
    }
}

}  // namespace mrv
