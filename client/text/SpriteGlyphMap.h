// The sprite glyph map of player text: short codes, each starting with a punctuation byte, that
// stand for inline sprites. Entries stay sorted by key (unsigned bytes, a prefix first); the
// first-byte index and the shortest key length are rebuilt after every change. Scripts fill it;
// ApplyToText rewrites a text's codes outside markup tags into sprite tags. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mrv {

class SpriteGlyphMap {
public:
    static constexpr size_t kMaxKeyLength = 10;
    static constexpr int32_t kNoKeys = 2147483647;

    struct Entry {
        std::string key;
        int32_t spriteId = -1;
        // 0 or less: the sprite tag carries no frame.
        int32_t frame = 0;
    };

    SpriteGlyphMap() { m_entries.reserve(10); }

    // 1 to 10 bytes whose first is punctuation other than '<' and '`' (0x21-0x2F, 0x3A-0x40
    // but 0x3C, 0x5B-0x5F, 0x7B-0x7F).
    static bool IsValidKey(std::string_view key);
    // False for an invalid key; an existing key keeps its sprite and frame (still true).
    bool Add(std::string_view key, int32_t spriteId, int32_t frame);
    void Remove(std::string_view key);
    void Clear();
    void RebuildIndex();
    void SetEnabled(int32_t flag) { m_enabled = flag != 0; }

    // Appends source to out with every key outside tags replaced by "<sprite=ID>" (frame <= 0)
    // or "<sprite=ID,FRAME>"; at one position the first key in table order that matches wins.
    void ApplyToText(std::string_view source, std::string& out) const;

    bool Enabled() const { return m_enabled; }
    bool Empty() const { return m_entries.empty(); }
    const std::vector<Entry>& Entries() const { return m_entries; }
    const std::string& FirstBytes() const { return m_firstBytes; }
    int32_t MinKeyLength() const { return m_minKeyLength; }

private:
    std::vector<Entry>::iterator LowerBound(std::string_view key);

    std::vector<Entry> m_entries;
    std::string m_firstBytes;
    int32_t m_minKeyLength = kNoKeys;
    bool m_enabled = false;
};

}  // namespace mrv
