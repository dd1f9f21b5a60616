// Copying and releasing appearance part sets.
#include "client/scene/entities/AppearancePartSet.h"

namespace mrv {

void AppearancePartSet::CopyFrom(const AppearancePartSet& source)
{
    id = source.id;
    if (&source == this) return;
    // Swapping in a new vector frees the old block, so going from 8 keys to 3 does not keep room
    // for 8. The handles use resize instead, which keeps the handles in front for the loop below
    // to overwrite.
    if (partKeys.size() != source.partKeys.size()) std::vector<uint64_t>(source.partKeys.size()).swap(partKeys);
    std::copy(source.partKeys.begin(), source.partKeys.end(), partKeys.begin());
    if (partHandles.size() != source.partHandles.size()) partHandles.resize(source.partHandles.size());
    for (size_t i = 0; i < source.partHandles.size(); ++i) partHandles[i] = source.partHandles[i];
    if (bytesA.size() != source.bytesA.size()) std::vector<uint8_t>(source.bytesA.size()).swap(bytesA);
    std::copy(source.bytesA.begin(), source.bytesA.end(), bytesA.begin());
    if (bytesB.size() != source.bytesB.size()) std::vector<uint8_t>(source.bytesB.size()).swap(bytesB);
    std::copy(source.bytesB.begin(), source.bytesB.end(), bytesB.begin());
}

void AppearancePartSet::Release()
{
    std::vector<uint64_t>().swap(partKeys);
    for (std::shared_ptr<Model>& handle : partHandles) handle.reset();
    std::vector<std::shared_ptr<Model>>().swap(partHandles);
    std::vector<uint8_t>().swap(bytesA);
    std::vector<uint8_t>().swap(bytesB);
}

void AppearanceModelParts::ReleaseAll()
{
    // The test reads g before the decrement, so the body sees 3, 2, 1, 0 and the unsigned index is
    // never used after wrapping.
    for (size_t g = groups.size(); g-- > 0;) {
        groups[g].handle.reset();
        groups[g].set.Release();
    }
}

SharedObjectPool<AppearancePartPair>& AppearancePartPairPool()
{
    // Built on the first call, so code that never makes a pair never creates the pool.
    static SharedObjectPool<AppearancePartPair> pool("AppearancePartPair", 256);
    return pool;
}

}  // namespace mrv
