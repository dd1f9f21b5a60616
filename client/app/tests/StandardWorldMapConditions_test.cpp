// World-map elements whose display condition reads one of the player's variables, in the
// running client over the standard world with the main interface: the standard set with two
// such elements (worldmap_condition_content.py) packed by the content packer, the player's
// variable set by a script, the world map opened by the main interface's own open script, and
// the view's element slots the world-map component's per-frame step refreshes.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/GameClient.h"
#include "client/app/tests/StandardWorldClient.h"
#include "client/app/tests/StandardWorldScripts.h"
#include "client/scene/MapModules.h"
#include "client/script/ScriptSystem.h"
#include "client/ui/menu/Minimenu.h"
#include "client/worldmap/WorldMapView.h"
#include "core/tests/TestTools.h"

namespace mrv {

namespace {
struct MapConditionsTag {};
}  // namespace

template <>
class ClientAppTestAccessT<MapConditionsTag> {
public:
    static ScriptSystem* Scripts(ClientApp& a) { return a.m_ScriptSystem.get(); }
};

namespace {

using MapAccess = ClientAppTestAccessT<MapConditionsTag>;

std::string Shell(const std::string& command, int* status) { return test::RunCommand(command, status); }

class StandardWorldMapConditions : public ::testing::Test, public test::StandardWorldClient {
protected:
    static void SetUpTestSuite()
    {
        std::string plain;
        ASSERT_NO_FATAL_FAILURE(PrepareScript("mrv_standardworld_mapconditions", s_dir, plain));
        ASSERT_NO_FATAL_FAILURE(WriteScript(s_dir, "main", s_script, "--interface main"));
        // The standard set with the two elements, packed and signed as the standard set is.
        int status = -1;
        const std::string manifest = s_dir + "/conditions.json";
        std::string out = Shell("/usr/bin/python3 -B " + std::string(MRV_SOURCE_DIR) +
                                    "/client/app/tests/worldmap_condition_content.py " + MRV_CONTENT_STANDARD_DIR + " " +
                                    manifest + " 2>&1",
                                &status);
        ASSERT_EQ(status, 0) << out;
        std::istringstream in(out);
        std::string word;
        for (int32_t id, value; in >> word >> id >> value;) s_shownBy[id] = value;
        ASSERT_EQ(s_shownBy.size(), 2u) << out;
        s_content = s_dir + "/conditions";
        out = Shell(std::string(MRV_CONTENTPACK) + " --manifest " + manifest + " --key " + MRV_CONTENT_KEYS_DIR +
                        "/master_index.pem --out " + s_content + " 2>&1",
                    &status);
        ASSERT_EQ(status, 0) << out;
        // The open script's operands: the main interface's world-map container, the world-map
        // interface, the default map and its centre (interfaces.py's script constants).
        out = Shell("/usr/bin/python3 -B -c \"import sys; sys.path.insert(0, '" + std::string(MRV_SOURCE_DIR) +
                        "/tools/contentpack/standard'); sys.path.insert(0, '" + MRV_SOURCE_DIR +
                        "/tools/contentpack/world'); import interfaces as ui; c = ui.SCRIPT_CONSTANTS; "
                        "print(c['WORLD_MAP_PARENT'], c['WORLD_MAP_INTERFACE'], c['WORLD_MAP_ID'], "
                        "c['WORLD_MAP_CENTRE'])\" 2>&1",
                    &status);
        ASSERT_EQ(status, 0) << out;
        std::istringstream constants(out);
        int64_t parent = 0, iface = 0, map = 0, centre = 0;
        ASSERT_TRUE(constants >> parent >> iface >> map >> centre) << out;
        s_open = "push_int " + std::to_string(parent) + "\npush_int " + std::to_string(iface) +
                 "\nopen_script_interface\npush_int " + std::to_string(map) + "\npush_int " +
                 std::to_string(int32_t(centre)) + "\nworld_map_set_map_and_centre\nreturn\n";
    }

    void SetUp() override { SetUpClient(); }
    void TearDown() override { TearDownClient(); }
    test::ScriptStacks RunScript(const std::string& text)
    {
        return test::RunWorldScript(MapAccess::Scripts(*app), m_assembled, text);
    }
    // A script with variable operands, decoded against the client's definitions as its script
    // cache decodes one; the ints it left, bottom first.
    std::vector<int32_t> RunVariableScript(const std::string& text)
    {
        std::vector<int32_t> out;
        ScriptSystem* scripts = MapAccess::Scripts(*app);
        EXPECT_NE(scripts, nullptr);
        if (scripts == nullptr) return out;
        PacketT group = test::GroupOf(test::Assemble("script \"v\"\n" + text));
        auto script = std::make_shared<Script>(2);
        EXPECT_EQ(Script::Decode(*script, group, app->GetDefinitionManager()), ArchiveStatus::Ready) << text;
        PooledScriptState* state = scripts->AcquireState(script);
        if (state == nullptr) return out;
        scripts->StartRun(script, ScriptSystem::kRunBudget, *state);
        out.resize(state->IntCount());
        for (size_t i = out.size(); i-- > 0;) out[i] = state->PopInt();
        return out;
    }
    // Sets variable 1 of the player's domain by a script.
    void SetVariable(int32_t value)
    {
        EXPECT_TRUE(RunVariableScript("push_int " + std::to_string(value) + "\nvar set 0 1 0\nreturn\n").empty());
        EXPECT_EQ(RunVariableScript("var get 0 1 0\nreturn\n"), std::vector<int32_t>{value});
    }
    // Whether the view's slot of the element id holds a definition (the element shows).
    bool Shown(int32_t id) const
    {
        WorldMapModule* module = app->GetWorldMapModule();
        WorldMapView* view = module != nullptr ? module->View() : nullptr;
        if (view == nullptr || id >= int32_t(view->elementSlots.size())) return false;
        return view->elementSlots[size_t(id)].definition != nullptr;
    }
    bool Loaded() const
    {
        WorldMapModule* module = app->GetWorldMapModule();
        WorldMapView* view = module != nullptr ? module->View() : nullptr;
        return view != nullptr && view->loadState == WorldMapView::kLoaded && view->elementSlots.size() > 6;
    }

    std::map<std::string, std::string> m_assembled;
    static std::string s_dir, s_script, s_content, s_open;
    static std::map<int32_t, int32_t> s_shownBy;
};

std::string StandardWorldMapConditions::s_dir, StandardWorldMapConditions::s_script,
    StandardWorldMapConditions::s_content, StandardWorldMapConditions::s_open;
std::map<int32_t, int32_t> StandardWorldMapConditions::s_shownBy;

// With the variable at the value of the first element's condition the opened map shows that
// element and not the second; once the variable takes the second's value, the next refresh
// (at most ten seconds on) turns them round.
TEST_F(StandardWorldMapConditions, AnElementShowsWhileThePlayersVariableMeetsItsCondition)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(s_content, s_script, s_dir));
    const int32_t first = s_shownBy.begin()->first, second = s_shownBy.rbegin()->first;
    SetVariable(s_shownBy[first]);
    EXPECT_TRUE(RunScript(s_open).ints.empty());
    ASSERT_TRUE(FramesUntil([&] { return Loaded() && Shown(first); }, 2500))
        << "loaded " << Loaded() << ", element " << first << " shown " << Shown(first) << ", view "
        << (app->GetWorldMapModule() && app->GetWorldMapModule()->View() ? app->GetWorldMapModule()->View()->loadState : -9)
        << ", slots "
        << (app->GetWorldMapModule() && app->GetWorldMapModule()->View()
                ? int32_t(app->GetWorldMapModule()->View()->elementSlots.size())
                : -1);
    EXPECT_FALSE(Shown(second));
    EXPECT_TRUE(Shown(0)) << "the area's first element, without a condition";

    SetVariable(s_shownBy[second]);
    ASSERT_TRUE(FramesUntil([&] { return Shown(second); }, 8000)) << "element " << second << " never shows";
    EXPECT_FALSE(Shown(first));
}

// The mouse over the filled shape (standard element 2, category 5, no text), whose record the
// content script gives the first option "Visit": the world-map component's pointer step files the
// option with the map-element action of option 1 (1008), the element's empty text as target, the
// element id and its category as arguments 1 and 2, grouped by the element id.
TEST_F(StandardWorldMapConditions, TheMouseOverAnElementFilesItsOption)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(s_content, s_script, s_dir));
    constexpr int32_t kShape = 2;
    EXPECT_TRUE(RunScript(s_open).ints.empty());
    WorldMapModule* module = app->GetWorldMapModule();
    ASSERT_NE(module, nullptr);
    // A placement of the shape once the view has drawn it with a screen rectangle.
    const auto placed = [&]() -> const WorldMapPlacedElement* {
        WorldMapView* view = module->View();
        if (view == nullptr || !Loaded()) return nullptr;
        for (const WorldMapPlacedElement& e : view->elements) {
            if (e.definitionId == kShape && e.hidden == 0 && e.screenWidth > 0 && e.screenHeight > 0) return &e;
        }
        return nullptr;
    };
    ASSERT_TRUE(FramesUntil([&] { return placed() != nullptr; }, 2500)) << "the shape is never drawn";
    const WorldMapPlacedElement shape = *placed();
    const float x = float(shape.screenLeft + shape.screenWidth / 2);
    const float y = float(shape.screenTop + shape.screenHeight / 2);
    app->GetGameClient()->mouse.OnMove(x, y);
    Minimenu* menu = app->GetMinimenu();
    ASSERT_NE(menu, nullptr);
    std::shared_ptr<MinimenuEntry> visit;
    ASSERT_TRUE(FramesUntil(
        [&] {
            visit.reset();
            for (const auto& e : menu->Entries())
                if (e->m_verb == "Visit") visit = e;
            return visit != nullptr;
        },
        100))
        << "no element option at " << x << ", " << y;
    EXPECT_EQ(visit->m_target, "");
    EXPECT_EQ(visit->ActionId(), 1008);
    EXPECT_EQ(visit->m_args[0], -1);
    EXPECT_EQ(visit->m_args[1], kShape);
    EXPECT_EQ(visit->m_args[2], 5);
    EXPECT_EQ(visit->m_groupKey, kShape);
}

}  // namespace
}  // namespace mrv
