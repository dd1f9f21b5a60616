// The minimap module's main-state change and the world-map module's element options and
// hover triggers over the view's placed elements, the triggers also through the real script
// system running scripts the script assembler wrote.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/config/records/MapElementType.h"
#include "client/scene/EntityLists.h"
#include "client/scene/MapModules.h"
#include "client/scene/entities/NpcEntity.h"
#include "client/scene/world/MinimapRenderer.h"
#include "client/script/Script.h"
#include "client/script/ScriptCacheAccess.h"
#include "client/script/ScriptClient.h"
#include "client/script/ScriptSystem.h"
#include "client/script/tests/ScriptSystemTestSupport.h"
#include "client/script/tests/ScriptTestSupport.h"
#include "client/ui/components/ScriptRunner.h"
#include "client/worldmap/WorldMapArea.h"
#include "client/worldmap/WorldMapView.h"

namespace mrv {
namespace {

TEST(MinimapModule, MainStateChangeResetsTheFlagModeAndRenderer)
{
    // No renderer is set yet, so the first state change also shows that the reset works without
    // one.
    MinimapModule module(nullptr);
    module.OnMainStateChange(0, 10);
    EXPECT_EQ(module.GetState().flagX, -1);

    MinimapRenderer renderer(nullptr, nullptr, 4, 200, 150, 0);
    // The middle of tile 3200: 512 units to a tile, plus half a tile.
    const float at = 3200 * 512 + 256;
    // Several frames are drawn so that the renderer uses up its pending recentre and clears and
    // finishes some squares. The asserts below confirm this; otherwise flags still pending from
    // construction would pass for the work of the state change.
    for (int i = 0; i < 4; ++i) renderer.RenderTiles(1000, 10, true, MinimapPlayer{0, at, 0.0f, at}, 0.0f, 1.0f);
    ASSERT_FALSE(renderer.RecentrePending());
    ASSERT_FALSE(renderer.ClearColourPending());
    ASSERT_FALSE(renderer.Finished().empty());
    module.SetRenderer(&renderer);
    // This assigns the whole state, so zoom has to be set after it. Each value differs from what
    // the reset should leave.
    module.GetState() = {2, 1000, 2000, 1};
    module.GetState().zoom = 3.0f;
    module.OnMainStateChange(30, 10);
    const MinimapModule::State& s = module.GetState();
    EXPECT_EQ(s.displayMode, 0);
    EXPECT_EQ(s.flagX, -1);
    EXPECT_EQ(s.flagZ, -1);
    EXPECT_EQ(s.flagKind, 0);
    EXPECT_EQ(s.zoom, 3.0f) << "the zoom setting stays";
    EXPECT_TRUE(renderer.RecentrePending());
    EXPECT_TRUE(renderer.ClearColourPending());
    EXPECT_TRUE(renderer.ClearDepthPending());
    EXPECT_TRUE(renderer.Finished().empty());
    // Four squares across gives 4 x 4 = 16 squares queued again.
    EXPECT_EQ(renderer.Pending().size(), 16u) << "the squares around the window's centre";
    EXPECT_EQ(renderer.MosaicSize(), 2048);
    EXPECT_EQ(renderer.SquaresAcross(), 4);
}

TEST(MinimapModule, NpcMarksPassOverIndexesWithoutAnNpc)
{
    NpcEntityList npcs;
    std::map<const NpcEntity*, int32_t> indexOf;
    for (int32_t index : {4, 9, 12, 30}) {
        ASSERT_TRUE(npcs.AppendIndex(index));
        if (index == 9) continue;  // in view but without an entity
        auto npc = std::make_shared<NpcEntity>();
        indexOf[npc.get()] = index;
        ASSERT_TRUE(npcs.Add(index, npc));
    }
    std::vector<MinimapNpcMark> marks;
    // The callback gets only the NPC, so the index comes from the map filled above. Index 4 gives
    // a plain mark, 9 has no NPC and never reaches the callback, 12 gives a mark with element 77,
    // and 30 is returned as not shown and dropped: two marks in all, in index order.
    MinimapModule::CollectNpcMarks(npcs, [&](const NpcEntity& npc) {
        const int32_t index = indexOf.at(&npc);
        // 30 is not shown; 12 carries an element.
        return MinimapNpcMark{index != 30, index == 12 ? 77 : -1, float(index), 0.0f};
    }, marks);
    ASSERT_EQ(marks.size(), 2u) << "the NPCs after the missing index are marked";
    EXPECT_EQ(marks[0].x, 4.0f);
    EXPECT_EQ(marks[0].elementId, -1);
    EXPECT_EQ(marks[1].x, 12.0f);
    EXPECT_EQ(marks[1].elementId, 77);
}

// The application's side: element definitions, option entries and trigger runs, recorded.
class RecordingHost : public IMapElementOptionHost {
public:
    // Null stands for an unknown id. The pointer stays owned by the types map, so adding the same
    // id again ends its life.
    const MapElementType* ElementType(int32_t id) override
    {
        auto it = types.find(id);
        return it == types.end() ? nullptr : it->second.get();
    }
    // The last argument is left out of the log, so these tests do not pin its value.
    void AddElementOption(int32_t option, const std::string& verb, const std::string& target, int32_t id,
                          int32_t) override
    {
        log.push_back("option " + std::to_string(option) + " " + verb + " " + target + " " + std::to_string(id));
    }
    void RunElementTrigger(int32_t trigger, int32_t id, int32_t category, int32_t x, int32_t y) override
    {
        log.push_back("trigger " + std::to_string(trigger) + " " + std::to_string(id) + " " +
                      std::to_string(category) + " " + std::to_string(x) + " " + std::to_string(y));
    }
    // The text "T" plus the id is what shows up as the option's target in the log, which ties each
    // logged option to its definition.
    void Add(int32_t id, std::vector<std::string> options, int32_t category)
    {
        auto t = std::make_unique<MapElementType>(nullptr, id);
        t->options = std::move(options);
        t->text = "T" + std::to_string(id);
        t->category = category;
        types[id] = std::move(t);
    }
    std::map<int32_t, std::unique_ptr<MapElementType>> types;
    std::vector<std::string> log;
};

// The screen rectangle is given directly, so the tests choose exactly which pointer positions hit
// without drawing a map first.
WorldMapPlacedElement Placed(int32_t left, int32_t top, int32_t w, int32_t h, int32_t id)
{
    WorldMapPlacedElement e;
    e.screenLeft = left;
    e.screenTop = top;
    e.screenWidth = w;
    e.screenHeight = h;
    e.hidden = 0;
    e.definitionId = id;
    return e;
}

struct WorldMapFixture {
    WorldMapFixture()
    {
        // The maker has to be in place before CreateWorldMapView, which calls it to build the
        // view.
        module.SetViewMaker([] {
            return std::make_unique<WorldMapView>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        });
        module.SetOptionHost(&host);
        module.CreateWorldMapView();
    }
    std::vector<WorldMapPlacedElement>& Elements() { return module.View()->elements; }
    // Only the log is cleared between runs. The hover flags stay on the elements, so what a run
    // logs depends on where the pointer was in the run before.
    std::vector<std::string> Run(int32_t x, int32_t y)
    {
        host.log.clear();
        module.AddElementOptionsAt(x, y);
        return host.log;
    }
    WorldMapModule module{nullptr};
    RecordingHost host;
};

TEST(WorldMapModule, ElementEdgesCountAsInsideAndTriggersRunOncePerChange)
{
    WorldMapFixture f;
    f.host.Add(11, {"Look", "", "", "", ""}, 4);
    f.Elements().push_back(Placed(100, 50, 20, 10, 11));
    using V = std::vector<std::string>;
    // The right and bottom edges are inside: one option, then the enter and hover triggers.
    EXPECT_EQ(f.Run(120, 60), (V{"option 1 Look T11 11", "trigger 15 11 4 120 60", "trigger 17 11 4 120 60"}));
    EXPECT_EQ(f.Elements()[0].hover, 1);
    // The hover flag left by the first run suppresses trigger 15, while trigger 17 runs on each
    // step with the pointer inside.
    EXPECT_EQ(f.Run(110, 55), (V{"option 1 Look T11 11", "trigger 17 11 4 110 55"})) << "no second enter";
    // The rectangle spans x 100 to 100 + 20 = 120 inclusive, so 121 is the first x outside. The
    // leave trigger carries the new pointer position, not the last one inside.
    EXPECT_EQ(f.Run(121, 60), (V{"trigger 16 11 4 121 60"})) << "one past the right edge leaves";
    EXPECT_EQ(f.Run(121, 61), V{}) << "no second leave";
    EXPECT_EQ(f.Elements()[0].hover, 0);
}

TEST(WorldMapModule, OptionsRunFromFifthToFirstAndTheLaterOverlapHovers)
{
    WorldMapFixture f;
    // The empty third option keeps its place: D is still option 4, and no entry is made for option
    // 3.
    f.host.Add(1, {"A", "B", "", "D", "E"}, 7);
    f.host.Add(2, {}, 8);
    f.Elements().push_back(Placed(0, 0, 10, 10, 1));
    f.Elements().push_back(Placed(5, 5, 10, 10, 2));
    WorldMapPlacedElement hidden = Placed(0, 0, 50, 50, 1);
    hidden.hidden = 1;
    f.Elements().push_back(hidden);
    using V = std::vector<std::string>;
    // The point lies in both visible rectangles. All option entries come first, then an enter
    // trigger for each element in list order, and last a single hover trigger, for the later
    // element only.
    EXPECT_EQ(f.Run(6, 6), (V{"option 5 E T1 1", "option 4 D T1 1", "option 2 B T1 1", "option 1 A T1 1",
                              "trigger 15 1 7 6 6", "trigger 15 2 8 6 6", "trigger 17 2 8 6 6"}));
    EXPECT_EQ(f.Elements()[0].hover, 1);
    EXPECT_EQ(f.Elements()[1].hover, 1) << "both overlapping elements stay hovered";
    EXPECT_EQ(f.Elements()[2].hover, 0) << "a hidden element is passed over";

    // An element without a definition still hovers, with the empty definition's category.
    f.Elements().push_back(Placed(40, 40, 2, 2, 99));
    // Both earlier elements end at or before 15, so they are left first, in list order, and then
    // element 99 is entered. The hidden element's rectangle also covers (41, 41) but adds nothing.
    EXPECT_EQ(f.Run(41, 41), (V{"trigger 16 1 7 41 41", "trigger 16 2 8 41 41", "trigger 15 99 -1 41 41",
                                "trigger 17 99 -1 41 41"}));
}

// ---- Hover triggers whose scripts change the map -------------------------------------------------

// Trigger scripts by key, all Ready.
class KeyedScripts final : public IScriptCache {
public:
    // Nothing can be fetched by script id, so only scripts found through a trigger key can run.
    const ArchiveStatus* GetScript(int32_t, std::shared_ptr<Script>&) override { return ArchiveStatus::Missing; }
    const ArchiveStatus* GetByTriggerKey(int32_t key, std::shared_ptr<Script>& out) override
    {
        auto it = byKey.find(key);
        if (it == byKey.end()) return ArchiveStatus::Missing;
        out = it->second;
        return ArchiveStatus::Ready;
    }
    void AgeScripts(uint64_t) override {}
    std::map<int32_t, std::shared_ptr<Script>> byKey;
};

// Gives script ops a way to the module under test and collects error texts, so a script that fails
// shows up as a report instead of passing unnoticed.
class MapScriptClient final : public ScriptClient {
public:
    void ReportScriptError(const char* text, const CallStackRecord*, int32_t) override { reports.emplace_back(text); }
    WorldMapModule* WorldMap() override { return module; }
    WorldMapModule* module = nullptr;
    std::vector<std::string> reports;
};

// Stands in for a script opening an interface that holds a world-map component: the component
// factory makes the module's view anew.
constexpr uint16_t kMakeViewOp = 50;
// The op runs inside a trigger, while AddElementOptionsAt is still in its pass over the elements,
// so the view that pass began with is replaced under it.
ScriptStatus& OpMakeView(ScriptClient& client, ScriptState&)
{
    client.WorldMap()->CreateWorldMapView();
    return ScriptStatus::Continue;
}

// The client's option host: each trigger recorded, then handed to the script system.
class ScriptedHost final : public RecordingHost {
public:
    // The trigger is logged before its script runs, so the log also holds triggers that have no
    // script. The system pointer must be set before the first trigger, as it is used unchecked.
    void RunElementTrigger(int32_t trigger, int32_t id, int32_t category, int32_t x, int32_t y) override
    {
        RecordingHost::RunElementTrigger(trigger, id, category, x, y);
        system->RunTriggerWithArgs(GetTriggerType(trigger), id, category, x, y);
    }
    ScriptSystem* system = nullptr;
};

// Returns a reference to its own list, so the source has to outlive the views that are given it.
struct AreaSource final : IWorldMapAreaSource {
    WorldMapAreaList list;
    const WorldMapAreaList& WorldMapAreas() const override { return list; }
};

TEST(WorldMapModule, ATriggerScriptThatResetsOrReplacesTheViewEndsTheStep)
{
    struct Case {
        const char* name;
        int32_t trigger;     // 15: the pointer enters the three elements, 16: it leaves them
        const char* script;  // element 1's script for that trigger
        std::vector<std::string> log;
        bool viewReplaced;
        size_t elementsLeft;
    };
    // Worked by hand: three elements at (0, 0, 10, 10), ids 1, 2, 3, category 7; the pointer at
    // (5, 5) enters all of them, at (50, 50) leaves all of them (they were hovered). Once the
    // view's list is emptied or the view replaced by element 1's script, nothing more runs.
    const std::string in = " 1 7 5 5", out = " 1 7 50 50";
    // Each log follows from when the list changes. With no change, entering logs trigger 15 for
    // elements 1, 2 and 3 and then hover trigger 17 for 3, the last one under the pointer. When
    // element 1's script empties the list or replaces the view, only its own trigger is logged:
    // elements 2 and 3 get none, and 17 does not run either.
    const Case cases[] = {
        {"no change", 15, "return\n",
         {"trigger 15 1 7 5 5", "trigger 15 2 7 5 5", "trigger 15 3 7 5 5", "trigger 17 3 7 5 5"}, false, 3},
        {"reload", 15, "op 1445\nreturn\n", {"trigger 15" + in}, false, 0},
        {"map switch", 15, "push_int 1\nop 261\nreturn\n", {"trigger 15" + in}, false, 0},
        {"new view", 15, "op 50\nreturn\n", {"trigger 15" + in}, true, 0},
        {"no change on leaving", 16, "return\n",
         {"trigger 16 1 7 50 50", "trigger 16 2 7 50 50", "trigger 16 3 7 50 50"}, false, 3},
        {"reload on leaving", 16, "op 1445\nreturn\n", {"trigger 16" + out}, false, 0},
        {"new view on leaving", 16, "op 50\nreturn\n", {"trigger 16" + out}, true, 0},
    };
    test::ValueRegistry registry;
    // Adds the view-making op to the test op table. The system gets only the table's address, so
    // the table is declared outside the loop and outlives each system.
    const test::OpTable table = test::OpTableWith({{kMakeViewOp, OpMakeView}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the module because the view maker captures it by reference and the views
        // hold its address; locals are destroyed in reverse order, so it goes last.
        AreaSource areas;
        // Two areas are needed: the view starts on map 0 and the map switch script moves it to 1.
        for (int32_t id : {0, 1}) areas.list.Areas().push_back(std::make_shared<WorldMapArea>(nullptr, id));
        WorldMapModule module(nullptr);
        // Counts maker calls: one for the view made below, and a second only when a script runs op
        // 50.
        int32_t viewsMade = 0;
        module.SetViewMaker([&areas, &viewsMade] {
            ++viewsMade;
            return std::make_unique<WorldMapView>(nullptr, &areas, nullptr, nullptr, nullptr, nullptr);
        });
        KeyedScripts scripts;
        MapScriptClient client;
        client.module = &module;
        ScriptSystem system(&scripts, &client);
        system.SetOpTable(&table);
        ScriptedHost host;
        host.system = &system;
        for (int32_t id : {1, 2, 3}) host.Add(id, {}, 7);
        module.SetOptionHost(&host);

        auto script = std::make_shared<Script>(1);
        PacketT group = test::GroupOf(test::Assemble(std::string("script \"hover\"\nlocals int 3\n") + c.script));
        ASSERT_EQ(Script::Decode(*script, group, nullptr), ArchiveStatus::Ready);
        // The key is the element id shifted left by 10, joined with the trigger: 1024 + 15 = 1039
        // on entering, 1024 + 16 = 1040 on leaving. Elements 2 and 3 have no script, so their
        // triggers are only logged.
        scripts.byKey[(1 << 10) | c.trigger] = script;  // element 1's own key

        // This pointer is good only until the step below, since op 50 replaces the view. The
        // checks afterwards ask the module for its current view again.
        WorldMapView* view = module.CreateWorldMapView();
        // The map is chosen before the elements go in, because a change of map empties the list,
        // as the map switch case shows.
        view->SetMap(0, -1, -1, false);
        for (int32_t id : {1, 2, 3}) {
            view->elements.push_back(Placed(0, 0, 10, 10, id));
            // For the leaving cases the elements must already count as hovered; with the flag at
            // 0, a pointer at (50, 50) would trigger nothing.
            view->elements.back().hover = c.trigger == 16 ? 1 : 0;
        }
        const int32_t at = c.trigger == 15 ? 5 : 50;
        module.AddElementOptionsAt(at, at);
        EXPECT_EQ(host.log, c.log);
        EXPECT_EQ(viewsMade, c.viewReplaced ? 2 : 1);
        // A replaced view starts with no elements, so 0 is expected there as well as after a
        // reload.
        EXPECT_EQ(module.View()->elements.size(), c.elementsLeft);
        // The streamed message is evaluated only when the check fails, so front() is never called
        // on an empty list.
        EXPECT_TRUE(client.reports.empty()) << client.reports.front();
        // No script may be left running or waiting once the step returns, even when it replaced
        // the view that started it.
        EXPECT_TRUE(system.IsIdle());
    }
}

TEST(WorldMapModule, PointerStateAndViewlessCalls)
{
    WorldMapModule module(nullptr);
    // No view maker or option host is set, so both calls have to return without reaching for
    // either.
    module.AddElementOptionsAt(1, 1);
    module.ResetView();
    EXPECT_EQ(module.View(), nullptr);
    // The pointer fields live in the module and not in the view, so they can be set and cleared
    // while there is no view.
    module.dragState = 2;
    module.clickPending = 1;
    module.clicked = 1;
    module.ClearPointerState();
    EXPECT_EQ(module.dragState, 0);
    EXPECT_EQ(module.clickPending, 0);
    EXPECT_EQ(module.clicked, 0);
}

}  // namespace
}  // namespace mrv
