// Server packet 151 over a loopback game server, with the definition manager loading over the
// archive store, its content worker and the loopback content server: the model files of the
// loc type's shape are asked for only once the manager is ready (the content server's log).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "client/config/ArchiveStoreSource.h"
#include "client/config/DefinitionManager.h"
#include "client/config/records/LocTypeList.h"
#include "client/config/records/tests/RecordTestSupport.h"
#include "client/config/tests/DefinitionSet.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/handlers/HandlerContext.h"
#include "client/handlers/ServerHandlers.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/tests/DispatcherTestSupport.h"
#include "client/protocol/tests/GameServerProcess.h"

namespace mrv {
namespace {

// The manager's definition set with the loc fixtures in archive 16 and their models in 47.
std::string PreloadManifest()
{
    std::string manifest = test::DefinitionSetManifest(MRV_DEJAVU_SANS);
    const std::string locs = test::ArchiveJson(16, {test::GroupJson(0, test::EmptyRecords(3)),
                                                    test::GroupJson(2, test::EmptyRecords(1))});
    const size_t at = manifest.find(locs);
    if (at == std::string::npos) return std::string();
    std::vector<std::string> models;
    for (uint32_t g : test::ModelGroups()) {
        models.push_back("{\"id\": " + std::to_string(g) + ", \"files\": [{\"id\": 0, \"random\": {\"size\": 64, "
                         "\"seed\": " + std::to_string(g) + "}}]}");
    }
    manifest.replace(at, locs.size(),
                     test::ArchiveJson(16, {test::FixtureGroup(0, test::LocFixtures())}) + ", " +
                         test::ArchiveJson(47, models));
    return manifest;
}

TEST(LocPreload, ModelFilesOfTheShapeAreAskedForOnlyWhileTheManagerIsReady)
{
    const std::string manifest = PreloadManifest();
    ASSERT_FALSE(manifest.empty()) << "the definition set no longer holds its archive 16";
    std::string log;
    const std::string root = test::PackDefinitionSet(manifest, &log);
    ASSERT_FALSE(root.empty()) << log;
    test::ServedDefinitions definitions;
    ASSERT_TRUE(definitions.Start(root));
    test::ContentServerProcess& content = definitions.content;
    test::StoreWithWorker& store = *definitions.store;
    ArchiveStoreSource& source = *definitions.source;
    DefinitionManager& manager = *definitions.manager;

    HandlerContext context;
    context.definitions = &manager;
    InstallServerHandlers(&context);
    test::RecordingDispatcherHost host;
    host.state = 30;

    // Loc "loc_models", shape 23: the second part of shape 2, whose models are 300 and 301.
    const int32_t id = test::FixtureId(test::LocFixtures(), "loc_models");
    char script[64];
    std::snprintf(script, sizeof(script), "packet 151 %08X17\n", unsigned(id));
    // One game server session that sends the packet; the dispatcher reads until it was sent
    // and a little beyond.
    const auto deliver = [&](const std::function<void()>& tick) {
        test::GameServerProcess game;
        ASSERT_TRUE(game.Start(script));
        PacketDispatcher dispatcher(host);
        context.dispatcher = &dispatcher;
        std::shared_ptr<ServerConnection> world = dispatcher.World();
        world->Connect("127.0.0.1", game.WorldPort());
        test::PollUntil([&] { return !world->IsConnecting(); });
        ASSERT_TRUE(world->IsConnected());
        // Once the server has sent the packet, its bytes wait in this end's socket.
        ASSERT_TRUE(test::PollUntil(
            [&] {
                if (test::GameServerProcess::Count(game.LogLines(), "world sent 151 5") != 0) return true;
                dispatcher.Process(true);
                return false;
            },
            20000, 1000));
        for (int i = 0; i < 100; ++i) {
            dispatcher.Process(true);
            tick();
            usleep(1000);
        }
        context.dispatcher = nullptr;
    };

    // Before the manager has done anything.
    deliver([&] { store.Tick(); });
    ASSERT_NE(manager.State(), DefinitionLoadState::Ready);
    ASSERT_TRUE(store.TickUntil([&] {
        manager.Update();
        if (!manager.IsLoadingComplete() || manager.Locs() == nullptr) return false;
        const ArchiveStatus* status = nullptr;
        return *manager.Locs()->Get(id, &status) != nullptr;
    }, 30000));
    EXPECT_EQ(content.Count("reply 47/"), 0u) << "nothing was asked for before the manager was ready";
    EXPECT_EQ(content.Count("reply 255/47 "), 0u);
    // The model archive's index is the store's business; have it in before the second packet.
    const ArchiveInfo* models = source.FindArchive(47);
    ASSERT_NE(models, nullptr);
    ASSERT_TRUE(store.TickUntil([&] { return source.RequestIndex(*models) == ArchiveStatus::Ready; }));

    deliver([&] { store.Tick(); });
    EXPECT_TRUE(store.TickUntil([&] { return content.Has("reply 47/300 urgent") && content.Has("reply 47/301 urgent"); },
                                20000));
    EXPECT_EQ(content.Count("reply 47/302"), 0u) << "shape 10's model is not asked for";
    EXPECT_EQ(content.Count("reply 47/303"), 0u) << "nor shape 8's";
    InstallServerHandlers(nullptr);
    (void)std::system(("rm -rf '" + root.substr(0, root.rfind('/')) + "'").c_str());
}

}  // namespace
}  // namespace mrv
