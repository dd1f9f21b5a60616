// Opcode-249 parameter lists over arbitrary bytes, read into one map one list after another:
// keys stay ascending and unique and 24-bit, values are integers or texts, nothing is read
// past the buffer, and a list that fails leaves the position where it was read up to.
#include <cstdint>
#include <cstring>
#include <memory>

#include "client/config/ParamMap.h"
#include "client/values/ValueKind.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool kinds = (mrv::CreateValueKinds(), true);
    (void)kinds;
    mrv::PacketT packet(size);
    if (size != 0) std::memcpy(packet.Data(), data, size);
    std::shared_ptr<mrv::ParamMap> map;
    size_t before = 0;
    for (int list = 0; list < 4 && packet.Remaining() != 0; ++list) {
        const bool ok = mrv::DecodeParamList(packet, map);
        MRV_FUZZ_CHECK(packet.position <= packet.Size());
        MRV_FUZZ_CHECK(ok != packet.Failed());
        if (!ok) break;
        MRV_FUZZ_CHECK(map != nullptr);
        MRV_FUZZ_CHECK(map->Size() >= before && map->Size() <= before + 255);
        before = map->Size();
    }
    if (map) {
        for (size_t i = 0; i < map->Size(); ++i) {
            const auto& entry = (*map)[i];
            MRV_FUZZ_CHECK(entry.key >= 0 && entry.key <= 0xFFFFFF);
            MRV_FUZZ_CHECK(entry.value.Kind() == mrv::GetIntValueKind() || entry.value.Kind() == mrv::GetStringValueKind());
            if (i != 0) MRV_FUZZ_CHECK((*map)[i - 1].key < entry.key);
            MRV_FUZZ_CHECK(map->Find(entry.key) == &entry.value);
        }
    }
    return 0;
}
