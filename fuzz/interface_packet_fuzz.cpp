// Runs one of the keyed value, interface, script event, console, colour, walk option, countdown
// and tracked value packet bodies (the first input byte picks it, its next bit whether the root
// interface is loaded and in which main state) on the rest of the input as its payload, over
// the real keyed value store, an interface manager with the instruction tests' packed
// interfaces (a new one each input), a script system without scripts, the option menu, the login records and a
// console that keeps the replies. The result is one of the shared statuses and no read leaves
// the payload; a packet that fails changes no entry.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client/config/DefinitionLists.h"
#include "client/handlers/HandlerContext.h"
#include "client/handlers/ServerHandlers.h"
#include "client/login/LoginRecords.h"
#include "client/protocol/DispatcherHost.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/PacketTables.h"
#include "client/script/ScriptSystem.h"
#include "client/state/ChangeTracker.h"
#include "client/state/KeyedValueStore.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/menu/Minimenu.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/ValueRegistries.h"

namespace {

using namespace mrv;

// The 42 bodies' opcodes.
constexpr int32_t kOpcodes[] = {89, 82,  111, 63, 93, 101, 125, 165, 66,  115, 9,   96,  23, 88,
                                39, 91,  78,  12, 129, 138, 167, 55, 16,  87,  62,  44,  25, 20,
                                126, 19, 81,  42, 15,  114, 11,  1,  152, 159, 140, 0,   4,  60};

PacketT ReadRecord(const std::string& name)
{
    std::ifstream in(std::string(MRV_COMPONENT_FIXTURES) + "/" + name + ".dat", std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        std::fprintf(stderr, "interface_packet: no record %s\n", name.c_str());
        std::abort();
    }
    PacketT packet(bytes.size());
    std::memcpy(packet.Data(), bytes.data(), bytes.size());
    return packet;
}

class Host final : public IDispatcherHost {
public:
    int32_t GetMainState() const override { return state; }
    void SetMainState(int32_t next) override { state = next; }
    int32_t GetLoginStep() const override { return 0; }
    int32_t GetLoginProgressState() const override { return 0; }
    bool HasQueuedScriptRequests() const override { return false; }
    int32_t state = 30;
};

class Console final : public IConsoleCompletion {
public:
    void ShowCompletionReply(const char* prefix, int32_t, std::vector<std::string> matches) override
    {
        MRV_FUZZ_CHECK(prefix == nullptr || (*prefix != 0 && prefix[std::strlen(prefix) - 1] == ' '));
        for (const std::string& m : matches) MRV_FUZZ_CHECK(!m.empty());
        ++replies;
    }
    int replies = 0;
};

class UiHost final : public IInterfaceHost {
public:
    IScriptRunner* Scripts() const override { return scripts; }
    bool BackBufferSize(int32_t& width, int32_t& height) const override
    {
        width = 800;
        height = 600;
        return true;
    }
    IScriptRunner* scripts = nullptr;
};

class World final : public ScriptClient, public IScriptCache {
public:
    World()
    {
        fuzz::RegisterValueRegistries();
        groups.groups.resize(3);
        for (int32_t f = 0; f < 7; ++f)
            groups.groups[1].push_back(f == 5 ? PacketT(size_t(0)) : ReadRecord("cgroup0_" + std::to_string(f)));
        for (int32_t f = 0; f < 5; ++f) groups.groups[2].push_back(ReadRecord("cgroup1_" + std::to_string(f)));
        system = std::make_unique<ScriptSystem>(static_cast<IScriptCache*>(this), static_cast<ScriptClient*>(this));
        uiHost.scripts = system.get();
        context.keyedValues = &keyed;
        context.changes = &changes;
        context.scripts = system.get();
        context.optionMenu = &menu;
        context.console = &console;
        context.loginReply = &reply;
        context.loginFlags = &flags;
        context.host = &host;
        InstallServerHandlers(&context);
        // The dispatcher stores the bodies into the packet table as it is made.
        dispatcher = std::make_unique<PacketDispatcher>(host);
        context.dispatcher = dispatcher.get();
    }

    void ReportScriptError(const char*, const CallStackRecord*, int32_t) override {}
    const ArchiveStatus* GetScript(int32_t, std::shared_ptr<Script>&) override { return ArchiveStatus::Missing; }
    const ArchiveStatus* GetByTriggerKey(int32_t, std::shared_ptr<Script>&) override { return ArchiveStatus::Missing; }
    void AgeScripts(uint64_t) override {}

    GroupTable groups;
    UiHost uiHost;
    std::unique_ptr<InterfaceManager> manager;
    ChangeTracker changes;
    KeyedValueStore keyed{nullptr};
    std::unique_ptr<ScriptSystem> system;
    Minimenu menu{nullptr};
    Console console;
    std::shared_ptr<LoginReplyRecord> reply = std::make_shared<LoginReplyRecord>(nullptr);
    std::shared_ptr<LoginFlagsRecord> flags = std::make_shared<LoginFlagsRecord>(nullptr);
    Host host;
    HandlerContext context;
    std::unique_ptr<PacketDispatcher> dispatcher;
};

bool IsStatus(const PacketHandlerResult& r)
{
    return &r == &PacketHandlerResult::Handled || &r == &PacketHandlerResult::Retry ||
           &r == &PacketHandlerResult::Reserved || &r == &PacketHandlerResult::Failed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World* world = new World();
    if (size < 1) return 0;
    const int32_t opcode = kOpcodes[data[0] % std::size(kOpcodes)];
    const bool rooted = (data[0] & 0x80) != 0;
    world->host.state = rooted ? 30 : 20;
    // Each input starts from a new interface runtime (its settings and attachments, which
    // the packets may fill with up to 65,536 children each, go with the old one) and an empty
    // store.
    world->manager = std::make_unique<InterfaceManager>(nullptr, &world->uiHost);
    world->manager->CreateInterfaceList(&world->groups, nullptr);
    world->keyed.Attach(nullptr, nullptr, &world->changes, world->manager.get());
    world->context.interfaces = world->manager.get();
    world->keyed.OnMainStateChange(30, 20);
    if (rooted) {
        world->manager->SetRootInterfaceId(1);
        world->manager->LoadRootInterface();
    }
    const ServerPacketDescriptor& descriptor = ServerPacketTable[size_t(opcode)];
    MRV_FUZZ_CHECK(bool(descriptor.m_handler));
    // A fixed-size packet gets at most its size, as the dispatcher frames it.
    size_t length = size - 1;
    if (descriptor.m_size >= 0 && length > size_t(descriptor.m_size)) length = size_t(descriptor.m_size);
    PacketT in(length);
    if (length != 0) in.WriteBytes(data + 1, length);
    in.position = 0;
    in.SetLimit(length);
    const int32_t countBefore = world->keyed.ReceiveCount();
    const PacketHandlerResult& result = descriptor.m_handler(in, int(length), nullptr);
    MRV_FUZZ_CHECK(IsStatus(result));
    MRV_FUZZ_CHECK(in.position <= length);
    if (&result == &PacketHandlerResult::Failed) {
        MRV_FUZZ_CHECK(world->keyed.EntryCount() == 0);
        MRV_FUZZ_CHECK(world->keyed.ReceiveCount() == countBefore);
    }
    return 0;
}
