// The list of a record type that needs nothing beyond the list template: the type's own
// location (its kOrdinal) and, in caching mode 1, its own entry budget (its kCacheBudget).
#pragma once

#include "client/config/TypeListImpl.h"

namespace mrv {

template <typename T>
class StandardTypeList final : public TypeListImpl<T> {
public:
    StandardTypeList(CachingMode mode, const TypeListContext& context)
        : TypeListImpl<T>(context, GetTypeLocation(T::kOrdinal), mode, T::kCacheBudget)
    {
    }
};

}  // namespace mrv
