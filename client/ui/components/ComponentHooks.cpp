// Hook lookup and the table's release order.
#include "client/ui/components/ComponentHooks.h"

namespace mrv {

const HookRecord* ComponentHooks::Find(uint8_t hook) const
{
    if ((presentBits & (uint64_t(1) << (hook & 63))) == 0) {
        return nullptr;
    }
    size_t low = 0;
    size_t high = records.Size();
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (records[mid].hook < hook) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    if (low == records.Size() || records[low].hook != hook || records[low].scriptId == kNoHookScript) {
        return nullptr;
    }
    return &records[low];
}

ComponentHooks::~ComponentHooks()
{
    // Trigger lists last to first, then every argument's destroy routine, then the records.
    for (int32_t i = kTriggerListCount - 1; i >= 0; --i) {
        triggerLists[i].Release();
    }
    for (HookRecord& record : records) {
        for (Variant& argument : record.arguments) {
            argument.Reset();
        }
        record.arguments.Release();
    }
    records.Release();
}

}  // namespace mrv
