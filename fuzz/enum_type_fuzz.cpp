// The enumeration decoder over arbitrary bytes, then its lookups: every key of the map and
// every slot answers its value, and the reverse index lists the key under that value.
#include <algorithm>

#include "client/config/records/EnumType.h"
#include "fuzz/PlainRecordFuzz.h"
#include "fuzz/RecordTypeFuzz.h"

namespace {

// Decodes one record, then queries it through whichever storage it filled: the dense array slot by
// slot, otherwise the keyed map node by node. For a value that is found, Lists fetches the keys
// the reverse index holds under it and scans them for the key just used, since several keys may
// share one value. Types are registered before the record is built.
bool Lists(const mrv::EnumType& e, const mrv::Variant& value, int32_t key)
{
    const mrv::EnumType::KeyList* keys = nullptr;
    if (!e.FindKeysByValue(value, &keys)) return false;
    return std::any_of(keys->begin(), keys->end(), [&](const mrv::Variant& k) { return k.AsInt() == key; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::fuzz::RegisterTypesOnce();
    mrv::EnumType e(nullptr, mrv::fuzz::kFuzzRecordId);
    if (mrv::fuzz::DecodeChecked(e, data, size) != mrv::ArchiveStatus::Ready) return 0;
    bool found = true;
    if (!e.denseValues.empty()) {
        // Compares addresses, not contents: a miss must return the shared EmptyValue object
        // itself. Slot -1 and slot size() lie just outside the array on either side.
        MRV_FUZZ_CHECK(&e.GetValue(-1, found) == &mrv::Variant::EmptyValue() && !found);
        MRV_FUZZ_CHECK(e.denseValues.size() <= 65535);
        (void)e.GetValue(int32_t(e.denseValues.size()), found);
        MRV_FUZZ_CHECK(!found);
        for (size_t i = 0; i < e.denseValues.size(); ++i) {
            const mrv::Variant& value = e.GetValue(int32_t(i), found);
            MRV_FUZZ_CHECK(found == e.denseValues[i].HasValue());
            // An empty slot has no key to list, and with entryCount 0 the reverse index is not
            // asked.
            if (found && e.entryCount != 0) MRV_FUZZ_CHECK(Lists(e, value, int32_t(i)));
        }
    } else {
        e.entries.ForEach([&](const mrv::KeyedVariantMap::Node& node) {
            const mrv::Variant& value = e.GetValue(node.key, found);
            MRV_FUZZ_CHECK(found && value == node.value);
            if (e.entryCount != 0) MRV_FUZZ_CHECK(Lists(e, value, node.key));
        });
    }
    (void)e.GetValueOrDefault(0);
    (void)e.KeyOf(e.integerDefault, 0);
    return 0;
}
