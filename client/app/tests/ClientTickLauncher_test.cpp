// The client tick and the game client against the fake launcher over real pipes: loading
// progress goes out as message 13 only when it changes, then the load tracker's whole percentage,
// and the login screen with an open interface sends the launcher's menu items.
#include <gtest/gtest.h>

#include "client/app/tests/ClientTickTestSupport.h"
#include "client/app/tests/LauncherSupport.h"

namespace mrv::test {
namespace {

class TickLauncher : public LauncherFixture {
protected:
    std::unique_ptr<ClientRig> Rig() {
        ClientModules modules;
        modules.launcher = app->GetLauncherConnection();
        auto rig = std::make_unique<ClientRig>(true, modules);
        rig->host.CreateLoadingScreen();
        rig->host.screen->splashFinished = false;
        return rig;
    }
};

TEST_F(TickLauncher, ProgressIsSentOnlyWhenItChanges) {
    ASSERT_TRUE(Connect({"hello"}));
    auto rig = Rig();
    rig->n.defs.stage = 3;
    rig->n.defs.progress = 11.0f;  // 36 %
    rig->Tick();
    rig->Tick();
    rig->n.defs.stage = 4;
    rig->n.defs.pending = true;
    rig->n.defs.progress = 28.0f;  // 53 %
    rig->Tick();
    rig->Tick();
    rig->n.defs.stage = 3;
    rig->n.defs.progress = 11.0f;
    rig->Tick();
    // A marker behind the ticks: nothing else came in between.
    Connection().SendShutdownStep(4);
    EXPECT_EQ(Next(), "client 13 1 42100000");  // 36.0
    EXPECT_EQ(Next(), "client 13 1 42540000");  // 53.0
    EXPECT_EQ(Next(), "client 13 1 42100000");
    EXPECT_EQ(Next(), "client 22 1 04");
    EXPECT_FLOAT_EQ(rig->host.screen->progress, 36.0f);
}

TEST_F(TickLauncher, OnceLoadingIsCompleteTheTrackersWholePercentGoesOutAtEachChange) {
    ASSERT_TRUE(Connect({"hello"}));
    auto rig = Rig();
    rig->n.defs.stage = 3;
    rig->n.defs.progress = 11.0f;  // 36 %
    rig->n.load.percent = 57.9f;
    rig->Tick();
    rig->n.defs.stage = 4;
    rig->n.defs.progress = 75.0f;  // 100 %
    rig->Tick();
    rig->n.load.percent = 57.2f;  // the same whole percent
    rig->Tick();
    rig->n.load.percent = 58.0f;
    rig->Tick();
    EXPECT_FLOAT_EQ(rig->host.screen->progress, 100.0f);  // the screen keeps the loading progress
    // Loading starts over: its progress again, then the tracker's, although it did not change.
    rig->n.defs.stage = 3;
    rig->n.defs.progress = 11.0f;
    rig->Tick();
    rig->n.defs.stage = 4;
    rig->n.defs.progress = 75.0f;
    rig->Tick();
    Connection().SendShutdownStep(4);
    EXPECT_EQ(Next(), "client 13 1 42100000");  // 36
    EXPECT_EQ(Next(), "client 13 1 42640000");  // 57
    EXPECT_EQ(Next(), "client 13 1 42680000");  // 58
    EXPECT_EQ(Next(), "client 13 1 42100000");
    EXPECT_EQ(Next(), "client 13 1 42680000");
    EXPECT_EQ(Next(), "client 22 1 04");
}

TEST_F(TickLauncher, LoginScreenWithAnOpenInterfaceSendsTheMenu) {
    ASSERT_TRUE(Connect({"hello"}));
    auto rig = Rig();
    rig->n.ui.root = true;
    rig->host.tickLength = 40;
    rig->client->OnMainStateChange(1, 10);
    Connection().SendShutdownStep(4);
    EXPECT_EQ(Next(), "client 3 1");
    EXPECT_EQ(Next(), "client 22 1 04");
    EXPECT_EQ(rig->host.tickLength, 20u);
}

TEST_F(TickLauncher, NoMenuWithoutAnOpenInterface) {
    ASSERT_TRUE(Connect({"hello"}));
    auto rig = Rig();
    rig->client->OnMainStateChange(1, 10);
    Connection().SendShutdownStep(4);
    EXPECT_EQ(Next(), "client 22 1 04");
}

}  // namespace
}  // namespace mrv::test
