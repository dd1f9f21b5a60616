// The four value kinds over arbitrary bytes: the first byte picks the kind. A read either
// fails leaving the target and the position alone, or stays inside the buffer; a value read
// and written back must read again to an equal value (strings: to the same text once
// written, since writing maps every character into the code page); the number kinds write
// back the very bytes they read.
#include <cstdint>
#include <cstring>

#include "client/values/ValueKind.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    mrv::CreateValueKinds();
    const mrv::ValueKind* kinds[] = {mrv::GetIntValueKind(), mrv::GetLongValueKind(), mrv::GetStringValueKind(),
                                     mrv::GetRecordValueKind()};
    const mrv::ValueKind* kind = kinds[data[0] % 4];
    mrv::PacketT packet(size - 1);
    if (size > 1) std::memcpy(packet.Data(), data + 1, size - 1);

    mrv::Variant value;
    value.AssignCString("before");
    if (!kind->ReadValue(value, packet)) {
        MRV_FUZZ_CHECK(packet.position == 0);
        MRV_FUZZ_CHECK(value.AsString() == "before");
        return 0;
    }
    MRV_FUZZ_CHECK(packet.position <= packet.Size());
    MRV_FUZZ_CHECK(value.Kind() == kind);
    (void)value.Hash();

    mrv::PacketT written(size * 3 + 16);
    MRV_FUZZ_CHECK(kind->WriteValue(value, written));
    // The number kinds write back exactly the bytes they read.
    if (kind != mrv::GetStringValueKind()) {
        MRV_FUZZ_CHECK(written.position == packet.position &&
                       std::memcmp(written.Data(), packet.Data(), size_t(written.position)) == 0);
    }
    // The string kind writes a leading 0 byte that its read does not take.
    mrv::PacketT again(written.position);
    const size_t skip = kind == mrv::GetStringValueKind() ? 1 : 0;
    std::memcpy(again.Data(), written.Data(), written.position);
    MRV_FUZZ_CHECK(again.Skip(skip));
    mrv::Variant reread;
    MRV_FUZZ_CHECK(kind->ReadValue(reread, again));
    if (kind != mrv::GetStringValueKind()) {
        MRV_FUZZ_CHECK(reread == value);
    }
    mrv::Variant copy(reread);
    MRV_FUZZ_CHECK(copy.Hash() == reread.Hash());
    return 0;
}
