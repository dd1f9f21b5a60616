// Runs the registered server packet handler named by the first input byte on the rest of the
// input as its payload, over a client state fixture without a socket (login module, dispatcher,
// group slots, the loaded area with its scenery requests and item piles, the variable stores,
// the keyed value store, a group channel of two members, the stat table and the change
// tracker, the inventory store, the server slots and a session record, settings in memory
// only; no definitions). The result is one of the shared
// statuses, no read leaves the payload, and a read that would have is a failed packet.
#include <stdlib.h>

#include <cstdint>
#include <memory>
#include <string>

#include "client/handlers/HandlerContext.h"
#include "client/handlers/ServerHandlers.h"
#include "client/login/tests/LoginTestSupport.h"
#include "client/scene/ItemStackList.h"
#include "client/scene/LocRequestQueue.h"
#include "client/scene/WorldViewModule.h"
#include "client/state/CellStateArray.h"
#include "client/state/ChangeTracker.h"
#include "client/state/ClientVarDomain.h"
#include "client/state/GroupChannel.h"
#include "client/state/GroupSlots.h"
#include "client/state/InventoryStore.h"
#include "client/state/KeyedValueStore.h"
#include "client/state/ServerSlotTable.h"
#include "client/login/LoginRecords.h"
#include "client/state/SimpleVarDomain.h"
#include "client/state/VarDomainStore.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/ValueRegistries.h"
#include "storage/FileSystemSQL.h"

namespace {

struct Fixture {
    Fixture()
    {
        mrv::fuzz::RegisterValueRegistries();
        // HOME names a device, so no store folder can be made: every settings store fails at
        // once, its tables stay in memory and no fuzz run writes to disk.
        ::setenv("HOME", "/dev/null", 1);
        ::unsetenv("MV_ACCESS_TOKEN");
        ::unsetenv("MV_REFRESH_TOKEN");
        context.groupSlots = &slots;
        view.SetLoadedArea(3200, 3200, 104);
        items.UpdateArea();
        queue.UpdateArea();
        context.worldView = &view;
        context.locRequests = &queue;
        context.itemStacks = &items;
        context.logicTicks = &ticks;
        context.localPlayerIndex = 5;
        keyed->Attach(nullptr, &clientVars, &changes, nullptr);
        context.changes = &changes;
        context.keyedValues = keyed.get();
        context.clientVars = &clientVars;
        context.playerVars = &playerVars;
        context.groupChannel = &channel;
        context.serverVars = &serverVars;
        context.stats = &stats;
        context.inventories = &inventories;
        context.serverSlots = &serverSlots;
        context.loginReply = &session;
        mrv::InstallServerHandlers(&context);
        host.Create();
        context.dispatcher = host.dispatcher.get();
        context.login = host.login.get();
        MRV_FUZZ_CHECK(mrv::FileSystemSQL::Open("GlobalSettings", mrv::FolderKind::CacheFolder, "fuzz", true)
                           ->IsFailed());
    }

    mrv::test::TestLoginHost host{"fuzz"};
    mrv::GroupSlots slots;
    mrv::WorldViewModule view;
    mrv::LocRequestQueue queue{&view};
    mrv::ItemStackList items{&view};
    int32_t ticks = 1;
    mrv::ChangeTracker changes;
    std::unique_ptr<mrv::KeyedValueStore> keyed = std::make_unique<mrv::KeyedValueStore>(nullptr);
    mrv::ClientVarDomain clientVars{nullptr};
    mrv::VarDomainStore playerVars;
    mrv::GroupMemberLists channel;
    std::unique_ptr<mrv::SimpleVarDomain> serverVars;
    std::unique_ptr<mrv::PlayerStatTable> stats;
    mrv::InventoryStore inventories{nullptr};
    mrv::ServerSlotTable serverSlots{&changes};
    std::shared_ptr<mrv::LoginReplyRecord> session = std::make_shared<mrv::LoginReplyRecord>(nullptr);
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
    // Each input starts from an empty world around the origin.
    fixture.queue.Queue().clear();
    fixture.queue.ClearStoredChanges();
    fixture.items.ClearStoredChanges();
    fixture.context.zone = mrv::CurrentZone{0, 3200, 3200};
    fixture.keyed->OnMainStateChange(30, 20);
    fixture.playerVars.Clear();
    fixture.serverVars.reset();
    fixture.inventories.Clear();
    fixture.stats = std::make_unique<mrv::PlayerStatTable>(3);
    auto channel = std::make_shared<mrv::GroupChannel>();
    for (int i = 0; i < 2; ++i) channel->m_members.push_back(std::make_unique<mrv::GroupChannelMember>());
    fixture.channel.Set(channel);
    const size_t length = size - 1;
    mrv::PacketT in(length);
    if (length > 0) {
        in.WriteBytes(data + 1, length);
    }
    in.position = 0;
    const mrv::PacketHandlerResult& result = descriptor->m_handler(in, int(length), nullptr);
    MRV_FUZZ_CHECK(IsStatus(result));
    MRV_FUZZ_CHECK(in.position <= length);
    MRV_FUZZ_CHECK(!in.Failed() || &result == &mrv::PacketHandlerResult::Failed);
    return 0;
}
