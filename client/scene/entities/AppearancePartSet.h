// The part sets of a character's appearance groups: an id, one key and one shared part handle
// per part, and two per-part byte lists; the groups of a model release together. And the pooled
// pair of part handles the appearance code makes from two references it already holds.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/container/SharedObjectPool.h"

namespace mrv {

class Model;

struct AppearancePartSet {
    int32_t id = -1;
    std::vector<uint64_t> partKeys;
    std::vector<std::shared_ptr<Model>> partHandles;
    std::vector<uint8_t> bytesA;
    std::vector<uint8_t> bytesB;

    // This set becomes a copy of source: storage of an equal count is reused, each copied handle
    // gains a reference and each replaced one loses its own. Onto itself only the id is copied.
    void CopyFrom(const AppearancePartSet& source);
    // Frees the storage, dropping every handle's reference; a second call finds nothing to free.
    void Release();
};

// The four groups of an appearance model, each a part set with a shared handle.
struct AppearanceModelParts {
    struct Group {
        AppearancePartSet set;
        std::shared_ptr<Model> handle;
    };
    std::array<Group, 4> groups;

    // Group 3 to 0: the group's handle is dropped, then its set released.
    void ReleaseAll();
};

// Two shared part references held together; dropping it drops the second, then the first.
struct AppearancePartPair {
    AppearancePartPair(std::shared_ptr<Model> a, std::shared_ptr<Model> b) : first(std::move(a)), second(std::move(b))
    {
    }
    ~AppearancePartPair()
    {
        second.reset();
        first.reset();
    }

    std::shared_ptr<Model> first;
    std::shared_ptr<Model> second;
};

// The process-wide pool of part pairs: 256 blocks, then the heap.
SharedObjectPool<AppearancePartPair>& AppearancePartPairPool();
inline std::shared_ptr<AppearancePartPair> MakeAppearancePartPair(std::shared_ptr<Model> a, std::shared_ptr<Model> b)
{
    return AppearancePartPairPool().Create(std::move(a), std::move(b));
}

}  // namespace mrv
