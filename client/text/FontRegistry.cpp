// The font table and its recency list.
#include "client/text/FontRegistry.h"

#include "client/content/ArchiveRegistration.h"
#include "client/content/ArchiveStore.h"
#include "client/text/Font.h"
#include "client/text/FontFace.h"

namespace mrv {

namespace {

constexpr int8_t kEmpty = -1;
// A probe walks past a removed mark but stops at an empty one, so the two values can't be merged.
constexpr int8_t kRemoved = -2;
constexpr uint32_t kSpriteStatusClass = 1;
const std::shared_ptr<Font> kNoFont;

}  // namespace

FontRegistry::FontRegistry(TextureManager* textures, ArchiveStore* store, FaceSource faces)
    : m_textures(textures), m_store(store), m_faces(std::move(faces))
{
    m_buckets.fill(kEmpty);
}

int32_t FontRegistry::BucketOf(const Key& key) const
{
    uint64_t h = uint64_t(uint32_t(key.fontId)) * 0x9E3779B97F4A7C15ull ^ uint64_t(key.context) * 0xC2B2AE3D27D4EB4Full;
    return int32_t((h ^ (h >> 29)) % uint64_t(kBuckets));
}

int32_t FontRegistry::Find(const Key& key) const
{
    // The count ends the walk after one full round, which matters once removals have left no empty
    // bucket.
    for (int32_t i = 0, b = BucketOf(key); i < kBuckets; ++i, b = (b + 1) % kBuckets) {
        const int8_t slot = m_buckets[size_t(b)];
        if (slot == kEmpty) return -1;
        if (slot >= 0 && m_entries[size_t(slot)].key == key) return slot;
    }
    return -1;
}

void FontRegistry::Unlink(int32_t slot)
{
    Entry& e = m_entries[size_t(slot)];
    (e.previous >= 0 ? m_entries[size_t(e.previous)].next : m_front) = e.next;
    (e.next >= 0 ? m_entries[size_t(e.next)].previous : m_back) = e.previous;
    e.previous = e.next = -1;
}

void FontRegistry::PushBack(int32_t slot)
{
    Entry& e = m_entries[size_t(slot)];
    e.previous = m_back;
    e.next = -1;
    (m_back >= 0 ? m_entries[size_t(m_back)].next : m_front) = int8_t(slot);
    m_back = int8_t(slot);
}

void FontRegistry::Remove(int32_t slot)
{
    Entry& e = m_entries[size_t(slot)];
    m_free += e.cost;
    Unlink(slot);
    for (int32_t i = 0, b = BucketOf(e.key); i < kBuckets; ++i, b = (b + 1) % kBuckets) {
        if (m_buckets[size_t(b)] == slot) {
            // Marking the bucket empty would cut the probe chain and hide keys stored beyond it.
            m_buckets[size_t(b)] = kRemoved;
            break;
        }
    }
    e.font.reset();
    m_used[size_t(slot)] = false;
}

// The reference points into the table and is reset when the entry is removed, so a caller that
// keeps the font copies the pointer.
const std::shared_ptr<Font>& FontRegistry::GetFont(int32_t fontId, const std::shared_ptr<TextureLoadContext>& context)
{
    // The + 1 keeps a context numbered 0 apart from no context.
    const Key key{fontId, context ? int64_t(context->number) + 1 : 0};
    if (const int32_t slot = Find(key); slot >= 0) {
        Unlink(slot);
        PushBack(slot);
        m_entries[size_t(slot)].lastUsed = m_tick;
        return m_entries[size_t(slot)].font;
    }
    std::shared_ptr<FontFace> face = m_faces ? m_faces(fontId) : nullptr;
    if (face == nullptr) {
        return kNoFont;
    }
    if (face->Type() != FontFace::kFreeTypeFont) {
        const ArchiveInfo* sprites = GetArchiveInfo(kSpriteArchive);
        if (m_store == nullptr || sprites == nullptr || face->SourceId() < 0 ||
            m_store->GetFileStatus(*sprites, uint32_t(face->SourceId()), 0, RequestClass::Get(kSpriteStatusClass),
                                   true) != ArchiveStatus::Ready) {
            return kNoFont;
        }
    }
    auto font = std::make_shared<Font>(m_textures, std::move(face), context);
    m_free -= 1;
    // With 64 fonts held, m_free drops from 0 to -1 and removing the front entry brings it back to
    // 0; the slot search below relies on that freed slot.
    while (m_free < 0 && m_front >= 0) {
        Remove(m_front);
    }
    int32_t slot = 0;
    while (m_used[size_t(slot)]) ++slot;
    m_used[size_t(slot)] = true;
    Entry& e = m_entries[size_t(slot)];
    e.key = key;
    e.font = std::move(font);
    e.cost = 1;
    e.lastUsed = m_tick;
    PushBack(slot);
    // At most 64 of the 128 buckets are live, so the search ends; a removed mark can be reused
    // because Find has already shown that the key is absent.
    for (int32_t b = BucketOf(key);; b = (b + 1) % kBuckets) {
        if (m_buckets[size_t(b)] < 0) {
            m_buckets[size_t(b)] = int8_t(slot);
            break;
        }
    }
    return e.font;
}

void FontRegistry::EvictUnused()
{
    const uint64_t now = ++m_tick;
    for (int32_t slot = m_front; slot >= 0;) {
        Entry& e = m_entries[size_t(slot)];
        // The list runs from oldest to newest use, so the entries behind this one are no older. A
        // font last used at tick 10 can go from tick 1510.
        if (now - e.lastUsed < kUnusedTicks) {
            break;
        }
        // Read before Remove, which resets the entry's links.
        const int32_t next = e.next;
        // A count of 1 is the table's own reference; a font still held elsewhere keeps its place
        // and is checked again next tick.
        if (e.font.use_count() == 1) {
            Remove(slot);
        }
        slot = next;
    }
}

void FontRegistry::Clear()
{
    for (int32_t slot = 0; slot < kCapacity; ++slot) {
        m_entries[size_t(slot)].font.reset();
        m_entries[size_t(slot)].previous = m_entries[size_t(slot)].next = -1;
    }
    m_used.fill(false);
    m_buckets.fill(kEmpty);
    m_front = m_back = -1;
    m_free = kCapacity;
}

}  // namespace mrv
