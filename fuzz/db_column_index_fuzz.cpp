// Column index files over arbitrary bytes, then Find with keys of every kind on every element
// (and one beyond): sub-indexes are sorted, every stored key finds its own rows, a failed
// lookup is the shared empty list.
#include <cstring>

#include "client/config/records/DbColumnIndex.h"
#include "client/values/ValueKind.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/PlainRecordFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::fuzz::RegisterTypesOnce();
    mrv::PacketT file(size);
    if (size != 0) std::memcpy(file.Data(), data, size);
    const mrv::DbColumnIndex index(file, 3);
    if (index.Refused()) {
        MRV_FUZZ_CHECK(index.SubIndexes().empty() && index.Refusal().offset <= size);
    }
    int32_t seed = 0;
    if (size >= 4) std::memcpy(&seed, data, 4);
    mrv::Variant keys[5];
    keys[0].SetInt(seed);
    keys[1].SetInt64(int64_t(seed) * 65537);
    keys[2].AssignStringView(std::string_view(reinterpret_cast<const char*>(data), size < 6 ? size : 6));
    keys[3].AssignVector({seed & 0xFF, 1.0f, 2.0f, 3.0f});
    const auto& subs = index.SubIndexes();
    for (uint32_t element = 0; element <= subs.size(); ++element) {
        for (const mrv::Variant& key : keys) (void)index.Find(key, element);
        if (element == subs.size()) {
            MRV_FUZZ_CHECK(&index.Find(keys[0], element) == &mrv::DbColumnIndex::EmptyRows());
            continue;
        }
        const auto& entries = subs[element].entries;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (i != 0) MRV_FUZZ_CHECK(!mrv::DbKeyLess(entries[i].key, entries[i - 1].key));
            MRV_FUZZ_CHECK(entries[i].key.Kind() == subs[element].kind);
            MRV_FUZZ_CHECK(&index.Find(entries[i].key, element) == &entries[i].rows);
        }
    }
    return 0;
}
