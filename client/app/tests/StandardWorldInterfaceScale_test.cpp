// The interface-scale preference a client script sets (preference index 11) reaches the
// interface scaler at the next tick: the main interface of the standard world is laid out over
// the logical screen the scale gives.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/tests/StandardWorldClient.h"
#include "client/app/tests/StandardWorldScripts.h"
#include "client/script/ScriptSystem.h"
#include "client/script/tests/ScriptTestSupport.h"
#include "client/ui/InterfaceManager.h"

namespace mrv {

namespace {
struct InterfaceScaleWorldTag {};
}  // namespace

template <>
class ClientAppTestAccessT<InterfaceScaleWorldTag> {
public:
    static ScriptSystem* Scripts(ClientApp& a) { return a.m_ScriptSystem.get(); }
};

namespace {

using ScriptAccess = ClientAppTestAccessT<InterfaceScaleWorldTag>;

class StandardWorldInterfaceScale : public ::testing::Test, public test::StandardWorldClient {
protected:
    static void SetUpTestSuite()
    {
        std::string plain;
        ASSERT_NO_FATAL_FAILURE(PrepareScript("mrv_standardworld_interface_scale", s_dir, plain));
        ASSERT_NO_FATAL_FAILURE(WriteScript(s_dir, "main", s_script, "--interface main"));
    }
    void SetUp() override { SetUpClient(); }
    void TearDown() override { TearDownClient(); }

    test::ScriptStacks Run(const std::string& text)
    {
        return test::RunWorldScript(ScriptAccess::Scripts(*app), m_assembled, text);
    }
    std::pair<int32_t, int32_t> Root() const
    {
        std::pair<int32_t, int32_t> size{0, 0};
        if (const InterfaceManager* interfaces = app->GetInterfaceManager()) interfaces->RootSize(size.first, size.second);
        return size;
    }

    std::map<std::string, std::string> m_assembled;
    static std::string s_dir, s_script;
};

std::string StandardWorldInterfaceScale::s_dir, StandardWorldInterfaceScale::s_script;

// 200 % on the 1280 x 720 window asks for 0.5 logical units per pixel, 640 x 360, which the
// 800 x 600 minimum raises to 800 x 450 and then to 1067 x 600 (the width at which the height
// reaches 600): round(1280 x 0.83359375) x round(720 x 0.83359375). Back at 100 % the screen is
// the window's again.
TEST_F(StandardWorldInterfaceScale, TheScalePreferenceAScriptSetsLaysTheInterfacesOutOverItsLogicalScreen)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    ASSERT_EQ(Root(), (std::pair<int32_t, int32_t>{kWidth, kHeight}));
    EXPECT_TRUE(Run("push_int 11\npush_int 200\nop 717\nreturn\n").ints.empty());
    EXPECT_EQ(Run("push_int 11\nop 1457\nreturn\n").ints, std::vector<int32_t>{200});
    const std::pair<int32_t, int32_t> scaled{1067, 600};
    FramesUntil([&] { return Root() == scaled; }, 60);
    EXPECT_EQ(Root(), scaled);
    EXPECT_TRUE(Run("push_int 11\npush_int 100\nop 717\nreturn\n").ints.empty());
    FramesUntil([&] { return Root() == std::pair<int32_t, int32_t>{kWidth, kHeight}; }, 60);
    EXPECT_EQ(Root(), (std::pair<int32_t, int32_t>{kWidth, kHeight}));
}

}  // namespace
}  // namespace mrv
