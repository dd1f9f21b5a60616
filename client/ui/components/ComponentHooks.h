// The script hooks of one component: records sorted by hook number, a 64-bit pre-test of the
// hook numbers that hold a script, and the six trigger lists the scripts register.
#pragma once

#include <cstdint>
#include <utility>

#include "client/config/InlineVector.h"
#include "client/values/Variant.h"
#include "core/container/Packet.h"

namespace mrv {

// The arguments of one script call: room for six in place.
using ScriptArgList = InlineVector<Variant, 6>;

// A script id that marks a hook record as cleared: the record stays, lookups skip it.
inline constexpr int32_t kNoHookScript = -2;

struct ComponentHook {
    uint8_t hook = 0;
    int32_t scriptId = kNoHookScript;
    ScriptArgList arguments;
};

// The highest hook number SetHook keeps the present bits for.
inline constexpr uint8_t kLastBitHook = 52;

// A list of trigger ids with room for one in place.
using HookTriggerList = InlineVector<int32_t, 1>;

class ComponentHooks {
public:
    static constexpr int32_t kTriggerListCount = 6;

    ComponentHooks() = default;
    ComponentHooks(const ComponentHooks&) = delete;
    ComponentHooks& operator=(const ComponentHooks&) = delete;
    ~ComponentHooks();

    // The record of hook n holding a script, or null: bit (n mod 64) first, then a binary
    // search of the sorted records.
    const ComponentHook* Find(uint8_t hook) const;
    ComponentHook* Find(uint8_t hook) { return const_cast<ComponentHook*>(std::as_const(*this).Find(hook)); }

    // The record of hook n, inserted in order as (n, no script, no arguments) when absent.
    ComponentHook& FindOrInsertHook(uint8_t hook);
    // One hook entry of a component record: a count, then the script id and the arguments
    // (type 0 an integer, 1 a string, others an empty argument). False, and nothing more read,
    // for a count of 0.
    bool ReadHook(uint8_t hook, PacketT& reader);
    // A copy of the source's script id and arguments under hook n. Hooks above 52 keep the
    // bit set as it is, so they are stored but never found.
    void SetHook(uint8_t hook, const ComponentHook& source);

    // Sorted by hook number, at most one record a number.
    InlineVector<ComponentHook> records;
    // Bit n set exactly when hook n holds a script (the writers keep it so).
    uint64_t presentBits = 0;
    HookTriggerList triggerLists[kTriggerListCount];
    uint64_t triggerState[3] = {0, 0, 0};
    int32_t triggerCount = 0;
    // The change-log write counts last seen by hooks 18 to 23, and the tick of the last
    // stamp check.
    uint32_t changeCounters[kTriggerListCount] = {};
    uint32_t lastChangeCheck = 0;
};

// Lookup through the component's table pointer; null without a table.
inline const ComponentHook* FindHook(const ComponentHooks* hooks, uint8_t hook)
{
    return hooks != nullptr ? hooks->Find(hook) : nullptr;
}

}  // namespace mrv
