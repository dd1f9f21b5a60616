// The ambient-sound settings a loc gives off, shared by the record and the scenery built from
// it, and the process-wide pool of 512 slots they come from (the heap once all are taken).
#pragma once

#include <cstdint>
#include <memory>

#include "core/container/Array.h"
#include "core/container/SharedObjectPool.h"

namespace mrv {

struct LocSoundSettings {
    int32_t soundId = -1;
    // In tiles; the emitter multiplies by 512 world units.
    int32_t radius = 0;
    int32_t secondDistance = 0;
    int32_t volume = 255;
    bool flag179 = false;
    // 256 is the normal playback rate.
    int32_t rateMin = 256;
    int32_t rateMax = 256;
    int32_t byte250 = 0;
    bool flag251 = false;
    float curveA[3] = {3000.0f, 0.0f, 1.0f};
    int32_t intervalMin = 0;
    int32_t intervalMax = 0;
    Array<int32_t> soundList;
    int32_t byte253 = 0;
    bool flag254 = false;
    float curveB[3] = {3000.0f, 0.0f, 1.0f};

    // New settings with the defaults above, from the pool while it has a free slot.
    static std::shared_ptr<LocSoundSettings> Create();
};

// The slots are made on the first Create; every slot taken or given back holds the pool's
// mutex, so settings may be released on any thread.
class LocSoundSettingsPool {
public:
    static constexpr int32_t kCapacity = 512;
    static constexpr const char* kName = "LocSoundSettingsPool";

    static LocSoundSettingsPool& Instance();

    std::shared_ptr<LocSoundSettings> Create() { return m_pool.Create(); }
    int32_t PooledLive() const { return m_pool.PooledLive(); }
    int64_t HeapLive() const { return m_pool.HeapLive(); }
    bool InPool(const LocSoundSettings* settings) const { return m_pool.InPool(settings); }
    int32_t SlotOf(const LocSoundSettings* settings) const { return m_pool.UnitIndex(settings); }
    // Whether every unit comes from the heap (the sanitizer and fuzz builds).
    static constexpr bool kPlain = SharedObjectPool<LocSoundSettings>::kPlain;

private:
    LocSoundSettingsPool() : m_pool(kName, kCapacity) {}

    SharedObjectPool<LocSoundSettings> m_pool;
};

}  // namespace mrv
