// The loc definition lists: LocTypeListBase owns the provider of the caching mode (a cache of
// 256 locs in mode 1); LocTypeList adds the option flag the loc decoder reads and the
// "LocTypeList" cache of 1024 entries with its side list, cleared, aged and destroyed with it.
#pragma once

#include <cstdint>

#include "client/config/DefinitionCache.h"
#include "client/config/TypeListImpl.h"
#include "client/config/records/LocType.h"

namespace mrv {

class LocTypeListBase : public TypeListImpl<LocType> {
public:
    static constexpr int32_t kCacheBudget = 256;

    LocTypeListBase(CachingMode mode, const TypeListContext& context, int32_t cacheBudget = kCacheBudget);
    ~LocTypeListBase() override;
};

class LocTypeList final : public LocTypeListBase {
public:
    static constexpr size_t kCacheCapacity = 1024;
    using Cache = DefinitionCache<kCacheCapacity>;

    LocTypeList(CachingMode mode, const TypeListContext& context, bool optionFlag);
    // The side list goes first, then the cache, then the provider.
    ~LocTypeList() override;

    // The provider first, then the side list and every cached entry (the clock stays).
    void Clear() override;
    // The provider, then the cache, with the same age.
    void Age(uint32_t maxAge) override;

    bool OptionFlag() const { return m_optionFlag; }
    void SetOptionFlag(bool flag) { m_optionFlag = flag; }
    Cache& LocCache() { return m_cache; }

private:
    bool m_optionFlag;
    Cache m_cache{"LocTypeList"};
};

}  // namespace mrv
