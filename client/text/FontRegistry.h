// The fonts by id that text is drawn with: a table of at most 64 fonts in least-recently-used
// order, keyed by font id and the caller's texture load context, whose fonts not asked for in
// 1,500 logic ticks go once nobody else holds them. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "client/renderer/materials/TextureLoadContext.h"
#include "client/text/IFontRegistry.h"

namespace mrv {

class ArchiveStore;
class Font;
class FontFace;
class TextureManager;

class FontRegistry final : public IFontRegistry {
public:
    static constexpr int32_t kCapacity = 64;
    static constexpr uint64_t kUnusedTicks = 1500;
    static constexpr uint32_t kSpriteArchive = 8;

    // The face of a font id from the definition manager's font list, or null.
    using FaceSource = std::function<std::shared_ptr<FontFace>(int32_t fontId)>;

    FontRegistry(TextureManager* textures, ArchiveStore* store, FaceSource faces);
    ~FontRegistry() { Clear(); }
    FontRegistry(const FontRegistry&) = delete;
    FontRegistry& operator=(const FontRegistry&) = delete;

    // The font of the id for the load context (or none); the empty reference while it cannot
    // be made yet (no face, or a bitmap face whose sprite is not in the cache: its group is
    // requested).
    const std::shared_ptr<Font>& GetFont(int32_t fontId, const std::shared_ptr<TextureLoadContext>& context);
    // Once per logic tick.
    void EvictUnused() override;
    // Drops every entry.
    void Clear();

    TextureManager* Textures() const { return m_textures; }
    ArchiveStore* Store() const { return m_store; }
    size_t FontCount() const { return size_t(kCapacity - m_free); }
    uint64_t Tick() const { return m_tick; }

private:
    // Font id and load context: (id, 0) without a context, (id, number + 1) with one.
    struct Key {
        int32_t fontId = 0;
        int64_t context = 0;
        bool operator==(const Key&) const = default;
    };
    struct Entry {
        Key key;
        std::shared_ptr<Font> font;
        int32_t cost = 1;
        uint64_t lastUsed = 0;
        int8_t previous = -1;
        int8_t next = -1;
    };
    static constexpr int32_t kBuckets = 128;

    int32_t Find(const Key& key) const;
    int32_t BucketOf(const Key& key) const;
    void Unlink(int32_t slot);
    void PushBack(int32_t slot);
    void Remove(int32_t slot);

    TextureManager* m_textures;
    ArchiveStore* m_store;
    FaceSource m_faces;
    int32_t m_free = kCapacity;
    uint64_t m_tick = 0;
    std::array<Entry, kCapacity> m_entries{};
    std::array<bool, kCapacity> m_used{};
    // Open addressing over the entries' slots (-1 empty, -2 a removed entry).
    std::array<int8_t, kBuckets> m_buckets;
    int8_t m_front = -1;
    int8_t m_back = -1;
};

}  // namespace mrv
