// Runs the registered server packet handler named by the first input byte on the rest of the
// input as its payload, over a client state fixture without a socket (login module, dispatcher,
// group slots, settings under a private HOME). The result is one of the shared statuses and no
// read leaves the payload.
#include <stdlib.h>

#include <cstdint>
#include <memory>
#include <string>

#include "client/handlers/GroupSlots.h"
#include "client/handlers/HandlerContext.h"
#include "client/handlers/ServerHandlers.h"
#include "client/login/tests/LoginTestSupport.h"
#include "fuzz/FuzzCheck.h"

namespace {

struct Fixture {
    Fixture()
    {
        char home[] = "/tmp/mrv-fuzz-home-XXXXXX";
        if (::mkdtemp(home) != nullptr) ::setenv("HOME", home, 1);
        ::unsetenv("MV_ACCESS_TOKEN");
        ::unsetenv("MV_REFRESH_TOKEN");
        context.groupSlots = &slots;
        mrv::InstallServerHandlers(&context);
        host.Create();
        context.dispatcher = host.dispatcher.get();
        context.login = host.login.get();
    }

    mrv::test::TestLoginHost host{"fuzz"};
    mrv::GroupSlots slots;
    mrv::HandlerContext context;
};

Fixture& TheFixture()
{
    static Fixture* fixture = new Fixture();
    return *fixture;
}

bool IsStatus(const mrv::PacketHandlerResult& r)
{
    return &r == &mrv::PacketHandlerResult::Handled || &r == &mrv::PacketHandlerResult::Retry ||
           &r == &mrv::PacketHandlerResult::Reserved || &r == &mrv::PacketHandlerResult::Failed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    Fixture& fixture = TheFixture();
    mrv::ServerPacketDescriptor* descriptor = mrv::FindServerPacket(data[0]);
    if (descriptor == nullptr || !descriptor->m_handler) {
        return 0;
    }
    fixture.host.state = 30;
    fixture.host.changes.clear();
    const size_t length = size - 1;
    mrv::PacketT in(length);
    if (length > 0) {
        in.WriteBytes(data + 1, length);
    }
    in.position = 0;
    const mrv::PacketHandlerResult& result = descriptor->m_handler(in, int(length), nullptr);
    MRV_FUZZ_CHECK(IsStatus(result));
    MRV_FUZZ_CHECK(in.position <= length);
    MRV_FUZZ_CHECK(in.Failed() == (&result == &mrv::PacketHandlerResult::Failed));
    return 0;
}
