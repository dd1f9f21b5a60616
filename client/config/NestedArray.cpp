// Deep copies of nested Arrays.
#include "client/config/NestedArray.h"

#include <cstring>

namespace mrv {

void AssignNested(UInt16Lists& target, const UInt16Lists& source)
{
    if (&target == &source) {
        return;
    }
    if (target.Count() != source.Count()) {
        // Reallocating without keeping frees every old entry's buffer.
        (void)target.Resize(source.Count(), kArrayReallocate);
    }
    for (size_t i = 0; i < source.Count(); ++i) {
        Array<uint16_t>& to = target[i];
        const Array<uint16_t>& from = source[i];
        if (to.Count() != from.Count()) {
            (void)to.Resize(from.Count(), kArrayReallocate);
        }
        if (from.Count() != 0) {
            std::memcpy(to.Data(), from.Data(), from.Count() * sizeof(uint16_t));
        }
    }
}

void AssignNested(UInt16ListTable& target, const UInt16ListTable& source)
{
    if (&target == &source) {
        return;
    }
    if (target.Count() != source.Count()) {
        (void)target.Resize(source.Count(), kArrayReallocate);
    }
    for (size_t i = 0; i < source.Count(); ++i) {
        AssignNested(target[i], source[i]);
    }
}

}  // namespace mrv
