// Writes arbitrary bytes as a text into outgoing packets of every length kind: the text must end
// with its single 0, stay within the payload room and carry no other 0 byte.
#include <cstdint>
#include <string_view>

#include "client/protocol/Cp1252Text.h"
#include "client/protocol/OutgoingPacket.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const mrv::PacketDescriptor kinds[] = {{2, mrv::VarByte}, {1, mrv::VarShort}, {7, 11}};
    for (const mrv::PacketDescriptor& d : kinds) {
        auto p = mrv::OutgoingPacket::Create(d, d.m_size, nullptr);
        if (d.m_size < 0) p->BeginLength();
        const size_t start = size_t(p->Buffer().position);
        const size_t room = p->RoomLeft();
        p->WriteText(text);
        if (d.m_size < 0) p->EndLength();
        const size_t end = size_t(p->Buffer().position);
        MRV_FUZZ_CHECK(end > start && end - start <= room);
        const uint8_t* bytes = p->Buffer().Data();
        MRV_FUZZ_CHECK(bytes[end - 1] == 0);
        for (size_t i = start; i + 1 < end; ++i) MRV_FUZZ_CHECK(bytes[i] != 0);
        const size_t full = mrv::Cp1252Length(text);
        MRV_FUZZ_CHECK(end - start == (full < room ? full : room));
    }
    return 0;
}
