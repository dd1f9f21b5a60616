// Hook lookup and the table's release order.
#include "client/ui/components/ComponentHooks.h"

#include "client/ui/components/TypeBlockReader.h"

namespace mrv {

// Keeps a component's scripts in an array sorted by hook number and answers lookups from it.
// ReadHook and SetHook store records and update presentBits through SetPresent; Find tests that
// word first and searches the array only when the bit is set. Bit numbers wrap at 64, so hooks 5
// and 69 share bit 5: a set bit is only a hint, and the record found must still match the number.
// A returned pointer or reference is good only until the next insert, which may move the records.
const ComponentHook* ComponentHooks::Find(uint8_t hook) const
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
    // low is the first record not below hook, possibly the end, so the bounds test has to come
    // before the record is read.
    if (low == records.Size() || records[low].hook != hook || records[low].scriptId == kNoHookScript) {
        return nullptr;
    }
    return &records[low];
}

namespace {

void SetPresent(uint64_t& bits, uint8_t hook, int32_t scriptId)
{
    const uint64_t bit = uint64_t(1) << (hook & 63);
    bits = scriptId != kNoHookScript ? bits | bit : bits & ~bit;
}

}  // namespace

ComponentHook& ComponentHooks::FindOrInsertHook(uint8_t hook)
{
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
    if (low == records.Size() || records[low].hook != hook) {
        ComponentHook fresh;
        fresh.hook = hook;
        // With hooks 4, 15 and 36 stored, 16 ends with low at 2 and goes in between 15 and 36,
        // which keeps the order both searches depend on.
        records.Insert(low, std::move(fresh));
    }
    return records[low];
}

bool ComponentHooks::ReadHook(uint8_t hook, PacketT& reader)
{
    const uint8_t count = reader.ReadU8();
    if (count == 0) {
        return false;
    }
    ScriptArgList arguments;
    // count includes the script id: 3 means an id and two arguments. The slots are made first, so
    // an argument of a type other than 0 or 1 keeps its place as an empty Variant.
    for (uint8_t i = 1; i < count; ++i) arguments.PushBack(Variant());
    reader.ReadU8();  // the script id's type byte
    const int32_t scriptId = reader.ReadI32();
    for (uint8_t k = 1; k < count; ++k) {
        const uint8_t type = reader.ReadU8();
        if (type == 0) {
            arguments[k - 1].SetInt(reader.ReadI32());
        } else if (type == 1) {
            std::string text;
            blocks::ReadString(reader, text);
            arguments[k - 1].AssignString(text);
        }
    }
    SetPresent(presentBits, hook, scriptId);
    ComponentHook& record = FindOrInsertHook(hook);
    record.scriptId = scriptId;
    record.arguments.Release();
    record.arguments = std::move(arguments);
    return true;
}

void ComponentHooks::SetHook(uint8_t hook, const ComponentHook& source)
{
    if (hook <= kLastBitHook) {
        SetPresent(presentBits, hook, source.scriptId);
    }
    // A source that is the record itself already holds what it would store.
    if (&source >= records.begin() && &source < records.end() && source.hook == hook) {
        return;
    }
    // The insert may move a source that lives in this table: copy what it holds first.
    const int32_t scriptId = source.scriptId;
    ScriptArgList arguments(source.arguments);
    ComponentHook& record = FindOrInsertHook(hook);
    record.scriptId = scriptId;
    record.arguments.Release();
    record.arguments = std::move(arguments);
}

ComponentHooks::~ComponentHooks()
{
    // Trigger lists last to first, then every argument's destroy routine, then the records.
    for (int32_t i = kTriggerListCount - 1; i >= 0; --i) {
        triggerLists[i].Release();
    }
    for (ComponentHook& record : records) {
        for (Variant& argument : record.arguments) {
            argument.Reset();
        }
        record.arguments.Release();
    }
    records.Release();
}

}  // namespace mrv
