// The loc definition lists.
#include "client/config/records/LocTypeList.h"

namespace mrv {

LocTypeListBase::LocTypeListBase(CachingMode mode, const TypeListContext& context, int32_t cacheBudget)
    : TypeListImpl<LocType>(context, GetTypeLocation(TypeOrdinal::Loc), mode, cacheBudget)
{
}

LocTypeListBase::~LocTypeListBase() = default;

LocTypeList::LocTypeList(CachingMode mode, const TypeListContext& context, bool optionFlag)
    : LocTypeListBase(mode, context), m_optionFlag(optionFlag)
{
}

// Clearing in the body empties the side list while m_cache is still whole. The member itself is
// destroyed only after the body ends, and the base class with its provider after that.
LocTypeList::~LocTypeList() { m_cache.Pending().Clear(); }

void LocTypeList::Clear()
{
    LocTypeListBase::Clear();
    m_cache.Pending().Clear();
    m_cache.Clear();
}

void LocTypeList::Age(uint32_t maxAge)
{
    LocTypeListBase::Age(maxAge);
    m_cache.Age(maxAge);
}

}  // namespace mrv
