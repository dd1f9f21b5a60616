// The client tick and the game client against the fake launcher over real pipes: loading
// progress goes out as message 13 only when it changes, and stays at 100 once loading is done;
// the login screen with an open interface sends the launcher's menu items.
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

TEST_F(TickLauncher, OnceLoadingIsCompleteTheLauncherKeepsOneHundred) {
    ASSERT_TRUE(Connect({"hello"}));
    auto rig = Rig();
    rig->n.defs.stage = 3;
    rig->n.defs.progress = 11.0f;  // 36 %
    rig->Tick();
    rig->n.defs.stage = 4;
    rig->n.defs.progress = 75.0f;  // 45 + 30 + 25 = 100 %
    rig->Tick();
    // The background download goes on over the next ticks; the launcher is not told about it.
    for (int tick = 0; tick < 3; ++tick) rig->Tick();
    EXPECT_FLOAT_EQ(rig->host.screen->progress, 100.0f);
    // Loading starts over: 36 again, then 100 again.
    rig->n.defs.stage = 3;
    rig->n.defs.progress = 11.0f;
    rig->Tick();
    rig->n.defs.stage = 4;
    rig->n.defs.progress = 75.0f;
    rig->Tick();
    Connection().SendShutdownStep(4);
    EXPECT_EQ(Next(), "client 13 1 42100000");  // 36.0
    EXPECT_EQ(Next(), "client 13 1 42c80000");  // 100.0
    EXPECT_EQ(Next(), "client 13 1 42100000");
    EXPECT_EQ(Next(), "client 13 1 42c80000");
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
