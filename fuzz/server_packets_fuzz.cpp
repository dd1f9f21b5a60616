// Feeds arbitrary server bytes through the dispatcher's packet reader, unciphered or with the
// session cipher of the seed 1 2 3 4. The first byte chooses the cipher (bit 0), leaves the odd
// opcodes without handlers (bit 1) and makes handlers read past their payload (bit 2) or
// retry once (bit 3). No read may leave the inbound buffer, a handler never sees more than its
// payload, and reading ends.
#include <cstdint>
#include <cstring>

#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/tests/DispatcherTestSupport.h"
#include "fuzz/FuzzCheck.h"

namespace {

uint8_t g_flags = 0;
int g_retries = 0;

const mrv::PacketHandlerResult& Handle(mrv::PacketT& in, int length, mrv::IsaacRandom*)
{
    MRV_FUZZ_CHECK(length >= 0 && in.position == 0 && in.Size() == size_t(length));
    const size_t want = size_t(length) + ((g_flags & 4) ? 1 : 0);
    uint8_t sink[65536 + 1];
    const bool read = in.ReadBytes(sink, want);
    MRV_FUZZ_CHECK(read == (want <= size_t(length)));
    MRV_FUZZ_CHECK(in.position <= in.Size());
    if ((g_flags & 8) && g_retries == 0) {
        ++g_retries;
        return mrv::PacketHandlerResult::Retry;
    }
    g_retries = 0;
    return length % 2 ? mrv::PacketHandlerResult::Failed : mrv::PacketHandlerResult::Handled;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    static mrv::test::RecordingDispatcherHost host;
    static mrv::PacketDispatcher dispatcher(host);
    g_flags = data[0];
    g_retries = 0;
    for (mrv::ServerPacketDescriptor& row : mrv::ServerPacketTable) {
        const bool none = row.m_group == mrv::HandlerGroup::NoHandler || ((g_flags & 2) && row.m_opcode % 2);
        row.m_handler = none ? mrv::PacketHandler() : mrv::PacketHandler(Handle);
    }
    mrv::ServerConnection connection;
    if (g_flags & 1) {
        const uint32_t seed[4] = {1, 2, 3, 4};
        connection.InstallSessionCiphers(seed);
    }
    mrv::InboundBytes bytes{data + 1, size - 1, 0};
    // A retry makes no progress once; two calls in a row without progress mean the bytes ran out.
    int idle = 0;
    for (size_t steps = 0; steps < 2 * size + 4 && idle < 2; ++steps) {
        const size_t before = bytes.position;
        const bool consumed = dispatcher.ReadPacket(connection, bytes);
        MRV_FUZZ_CHECK(bytes.position <= bytes.size);
        MRV_FUZZ_CHECK(connection.Inbound().Size() == mrv::ServerConnection::kInboundCapacity);
        idle = consumed || bytes.position != before ? 0 : idle + 1;
    }
    MRV_FUZZ_CHECK(idle == 2);
    MRV_FUZZ_CHECK(size_t(connection.m_bytesReceived) <= bytes.position);
    return 0;
}
