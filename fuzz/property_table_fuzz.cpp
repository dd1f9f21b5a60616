// Property tables over arbitrary bytes: the input is split into tables (a length byte, then
// that many bytes), each decoded under its index as id, then all are linked. Entries stay
// sorted and unique, every key is found, and every parent walk ends.
#include <cstdint>
#include <cstring>

#include "client/config/LoadJobs.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::PropertyTableList tables;
    size_t at = 0;
    for (int32_t id = 0; at < size && id < 16; ++id) {
        const size_t length = data[at] < size - at - 1 ? data[at] : size - at - 1;
        mrv::PacketT bytes(length);
        if (length != 0) std::memcpy(bytes.Data(), data + at + 1, length);
        at += 1 + length;
        auto table = mrv::CreatePropertyTable();
        (void)table->Decode(id, bytes);
        MRV_FUZZ_CHECK(bytes.position <= bytes.Size());
        const auto& entries = table->Entries();
        for (size_t i = 1; i < entries.size(); ++i) MRV_FUZZ_CHECK(entries[i - 1].key < entries[i].key);
        for (const auto& e : entries) {
            const auto* found = table->Find(e.key, false);
            MRV_FUZZ_CHECK(found != nullptr && found->value == e.value);
        }
        tables.push_back({id, table});
    }
    mrv::PropertyTableJob::LinkParents(tables);
    for (const auto& [id, table] : tables) {
        size_t steps = 0;
        for (auto parent = table->Parent(); parent != nullptr; parent = parent->Parent()) {
            MRV_FUZZ_CHECK(++steps <= tables.size());
        }
        (void)table->Find(uint32_t(id) * 2654435761u, true);
    }
    return 0;
}
