// Sprite sets: the frames of one sprite group of archive 8, each with its run-time texture; the
// cache that loads them from the archive store, keeps the ones asked to be cached, holds the
// thirteen well-known sprite references of the object defaults and publishes one of them as
// the text markup's "<img=%d>" images. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "client/renderer/materials/TextureEntry.h"
#include "hal/render/OGL/device/DeviceListener.h"

namespace mrv {

class ArchiveStore;
struct ArchiveInfo;
struct Draw2DRecord;
class SceneRenderer;
class SpriteSetCache;

// One frame: its size and its texture (empty when either side is 0).
struct SpriteFrame {
    int32_t width = 0;
    int32_t height = 0;
    TextureHandle texture;
};

struct SpriteSet {
    std::vector<SpriteFrame> frames;

    int32_t FrameCount() const { return int32_t(frames.size()); }
    // n zeroed frames; the previous frames' textures are released.
    void Resize(int32_t n);
};

// A sprite id and the set loaded for it. It is known to its cache from construction on, so a
// device loss releases its set, and leaves the cache's list when destroyed.
class SpriteSetRef {
public:
    explicit SpriteSetRef(SpriteSetCache& cache);
    ~SpriteSetRef();
    SpriteSetRef(const SpriteSetRef&) = delete;
    SpriteSetRef& operator=(const SpriteSetRef&) = delete;

    int32_t id = -1;
    std::shared_ptr<SpriteSet> set;

private:
    friend class SpriteSetCache;
    SpriteSetCache* m_cache;
};

// The frames the text renderer draws for "<img=N>": entry N.
struct MarkupImageList {
    std::vector<SpriteFrame> frames;

    int32_t Count() const { return int32_t(frames.size()); }
    static MarkupImageList& Get();
};

class SpriteSetCache : public IDeviceListener {
public:
    static constexpr uint32_t kSpriteArchive = 8;
    static constexpr int32_t kSlotCount = 13;
    // Slot 7's frames are the markup images; slot 12 overrides slot 11.
    static constexpr int32_t kMarkupSlot = 7;
    static constexpr int32_t kOverriddenSlot = 11;
    static constexpr int32_t kOverrideSlot = 12;
    // The opcode-22 id each of slots 0 .. 11 takes (in reading order; id 9 is not used).
    static constexpr int32_t kSlotIds[kSlotCount - 1] = {0, 1, 2, 10, 5, 7, 11, 8, 3, 4, 12, 6};

    // The object defaults' opcode-22 ids in reading order (six ids, then seven more): false
    // until the defaults have loaded. The definitions answer it (DefaultSpriteIds).
    using DefaultIds = std::array<int32_t, 13>;
    using DefaultIdSource = std::function<bool(DefaultIds& ids)>;

    // The client link is kept for its owner and not used here.
    SpriteSetCache(ArchiveStore* store, DefaultIdSource defaultIds, Draw2DRecord* draw2D, SceneRenderer* renderer);
    ~SpriteSetCache() override;
    SpriteSetCache(const SpriteSetCache&) = delete;
    SpriteSetCache& operator=(const SpriteSetCache&) = delete;

    ArchiveStore* Store() const { return m_store; }
    Draw2DRecord* Draw2D() const { return m_draw2D; }
    SceneRenderer* Renderer() const { return m_renderer; }

    // The set of a sprite id, or empty while it is not in the store, missing or undecodable
    // (never waits; the store keeps the request). Cached sets answer at once.
    std::shared_ptr<SpriteSet> Get(int32_t id, bool cache);
    // Places a set in the cache under its id, replacing the set there.
    void Insert(int32_t id, std::shared_ptr<SpriteSet> set);
    // The reference's set; loaded (not cached) only once the markup images have loaded.
    std::shared_ptr<SpriteSet> Resolve(SpriteSetRef& ref);
    // Every frame: the slots' ids from the object defaults, then the markup images.
    void EnsureDefaults();
    void SetOverride(int32_t id);
    SpriteSetRef& GetOverridableRef();
    SpriteSetRef& Slot(int32_t index) { return *m_slots[size_t(index)]; }
    void ReleaseDeviceSprites();

    bool IsLoaded() const { return m_loaded; }
    size_t CachedCount() const { return m_sets.size(); }
    size_t RegisteredCount() const { return m_refs.size(); }

    void OnDeviceLost() override;
    void OnDeviceReset(int32_t phase) override;
    void OnDeviceEvent(const DeviceEvent* event) override;

private:
    friend class SpriteSetRef;
    const ArchiveInfo* SpriteArchive() const;

    SceneRenderer* m_renderer;
    Draw2DRecord* m_draw2D;
    DefaultIdSource m_defaultIds;
    ArchiveStore* m_store;
    bool m_loaded = false;
    std::vector<SpriteSetRef*> m_refs;
    std::unordered_map<int32_t, std::shared_ptr<SpriteSet>> m_sets;
    std::unique_ptr<SpriteSetRef> m_slots[kSlotCount];
};

}  // namespace mrv
