// The world-map view, query and map element instructions run as assembled scripts on a view the
// world-map module made, over the standard set's world map and map elements served by the
// loopback content server, on a Mesa device. Every expected value comes from worldmap_cases.py.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/config/ArchiveStoreSource.h"
#include "client/config/DefinitionManager.h"
#include "client/config/LoadJobs.h"
#include "client/config/TypeListImpl.h"
#include "client/config/records/ParamType.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/scene/MapModules.h"
#include "client/script/instructions/tests/InstructionRun.h"
#include "client/script/instructions/tests/OpScripts.h"
#include "client/text/FontRegistry.h"
#include "client/text/FreeTypeContext.h"
#include "client/text/TextRenderer.h"
#include "client/text/tests/Batch2DTestSupport.h"
#include "client/worldmap/WorldMapView.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

using Words = std::vector<std::string>;

// Runs the Python script and splits its output into one list of words per line. Blank lines are
// dropped, so w[0] can be read on whatever comes back. A failing exit status is recorded without
// stopping here; lookups such as Of(...).at(0) then throw if their kind has no lines.
std::vector<Words> WorldMapCases()
{
    int status = 0;
    const std::string out = test::RunCommand(std::string(MRV_PYTHON) + " " + MRV_WORLDMAP_CASES, &status);
    EXPECT_EQ(status, 0);
    std::vector<Words> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        Words w;
        for (std::string word; words >> word;) w.push_back(word);
        if (!w.empty()) lines.push_back(std::move(w));
    }
    return lines;
}

// Keeps the lines whose first word is the kind, in output order. The kind stays in w[0], so the
// data fields start at w[1].
std::vector<Words> Of(const std::vector<Words>& lines, const std::string& kind)
{
    std::vector<Words> out;
    for (const Words& w : lines)
        if (w[0] == kind) out.push_back(w);
    return out;
}

// Parses as 64-bit and then narrows, so a packed value printed unsigned is accepted too:
// "4294967295" becomes -1. Text that does not start with a number throws.
int32_t I(const std::string& s) { return int32_t(std::stoll(s)); }

// Turns a text into the lowercase hex form the case lines use, for example "Az" into "417a". The
// cases are split at whitespace, so a raw text with spaces would break into several words and an
// empty one would vanish; hence "-" for empty.
std::string Hex(const std::string& text)
{
    if (text.empty()) return "-";
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The byte must be unsigned: a signed char of 0x80 or above would give a negative index into
    // digits.
    for (const unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Script runner whose overrides hand its own module and the given definitions to the instructions
// under test. With no view maker set, as in the test without a view, module.View() stays null.
class WorldMapRun : public test::InstructionRun {
public:
    WorldMapModule* WorldMap() override { return &module; }
    DefinitionManager* Definitions() override { return definitions; }

    // The ints and strings one instruction leaves after its arguments.
    test::InstructionResult Op(int32_t opcode, const std::vector<int32_t>& args = {})
    {
        return RunGroup(scripts.Bytes(opcode, args));
    }
    // For instructions expected to succeed: records a failure with the opcode, but still returns
    // the ints, so the caller's comparison runs as well. Strings are ignored; use Op where they or
    // a failure matter.
    std::vector<int32_t> Ints(int32_t opcode, const std::vector<int32_t>& args = {})
    {
        const test::InstructionResult r = Op(opcode, args);
        EXPECT_FALSE(r.failed) << "op " << opcode;
        return r.ints;
    }

    WorldMapModule module{nullptr};
    // Borrowed from the fixture, which resets the run before the definitions it points to.
    DefinitionManager* definitions = nullptr;
    test::OpScripts scripts;
};

struct AreaSource final : IWorldMapAreaSource {
    WorldMapAreaList list;
    const WorldMapAreaList& WorldMapAreas() const override { return list; }
};

// The standard set served with the switches, the definitions and areas loaded, and a script
// runner whose world-map module makes views over them.
class WorldMapInstructions : public test::Batch2DFixture {
protected:
    // Builds the chain in dependency order: server, store, source, definitions, areas, fonts,
    // runner. Each object keeps pointers or references to earlier ones. It returns void because
    // the ASSERT macros need that.
    void Serve(const std::vector<std::string>& switches = {}, bool waitForDefinitions = true)
    {
        ASSERT_TRUE(CreateFreeTypeLibrary(freeType));
        m_renderer->Textures().BindArchive(&m_renderer->Textures(), nullptr, nullptr);
        ASSERT_TRUE(server.Start(switches, MRV_CONTENT_STANDARD_DIR));
        harness = std::make_unique<test::StoreWithWorker>(server);
        source = std::make_unique<ArchiveStoreSource>(*harness->store);
        definitions = std::make_unique<DefinitionManager>(*source, &language, nullptr, true, nullptr,
                                                          MakeStartupCachingModes(), true);
        // Passing false leaves the wait to the caller, for the test that holds a group back on the
        // server and waits for a narrower condition.
        if (waitForDefinitions) {
            ASSERT_TRUE(harness->TickUntil([&] {
                definitions->Update();
                return definitions->IsLoadingComplete();
            }, 30000));
        }
        areas.list.Init(harness->store.get());
        // The area loader is polled: each try runs it again between store ticks until it reports
        // Ready.
        ASSERT_TRUE(harness->TickUntil([&] { return WorldMapAreaLoader::Run(areas.list) == ArchiveStatus::Ready; }));
        // The font callback captures this raw pointer by value, so the registry must go before the
        // definitions do.
        DefinitionManager* d = definitions.get();
        fonts = std::make_unique<FontRegistry>(&m_renderer->Textures(), harness->store.get(),
                                               [d](int32_t id) { return d->GetFontMetrics(id); });
        text.m_batch = m_batch;
        run = std::make_unique<WorldMapRun>();
        run->definitions = definitions.get();
        // The maker runs at each CreateWorldMapView and hands the new view raw pointers to the
        // fixture's members, so those must outlive the module in run.
        run->module.SetViewMaker([this] {
            return std::make_unique<WorldMapView>(m_renderer.get(), &areas, definitions.get(), harness->store.get(),
                                                  fonts.get(), &text);
        });
    }
    // A new view (as a world-map component makes one) showing map 0, loaded.
    void LoadDefaultMap()
    {
        // The maker returns a unique_ptr to the module, so this pointer is borrowed. It has to be
        // fetched again after another CreateWorldMapView.
        view = run->module.CreateWorldMapView();
        ASSERT_NE(view, nullptr);
        // Instruction 261 selects map 0 but loads nothing by itself; the steps that follow drive
        // the load to its end.
        run->Ints(261, {0});
        ASSERT_TRUE(StepUntilLoaded());
    }
    // Undoes Serve from the users to the used: the run with its views, then fonts, definitions,
    // source and store. Resetting the harness earlier would leave the source with a dangling store
    // reference. The base goes last because m_renderer is still needed for ResetPages.
    void TearDown() override
    {
        run.reset();
        fonts.reset();
        m_renderer->Textures().ResetPages();
        definitions.reset();
        source.reset();
        harness.reset();
        test::Batch2DFixture::TearDown();
    }
    // One client update: the store ticks first, so data that has arrived can reach the definitions
    // and then the view in the same step. Needs a view.
    void Step()
    {
        harness->Tick();
        definitions->Update();
        view->Update(player, nullptr, true);
    }
    bool StepUntilLoaded()
    {
        return test::WaitFor([&] {
            Step();
            return view->loadState == WorldMapView::kLoaded;
        }, 20000);
    }
    // Writes both flash lists as key:cyclesLeft:timer:brightness entries, joined by commas, with
    // "|" between types and categories. One type entry with key 1, 3 cycles left and timer 0 gives
    // "1:3:0:" plus its brightness and "|"; two empty lists give just "|".
    std::string FlashState() const
    {
        std::string out;
        for (const auto* list : {&view->elementTypeFlashes, &view->categoryFlashes}) {
            if (list == &view->categoryFlashes) out += "|";
            // Each list is built separately so that the comma test sees its own entries; testing
            // out instead would put a comma right after the "|".
            std::string part;
            for (const WorldMapFlashEntry& e : *list) {
                if (!part.empty()) part += ",";
                part += std::to_string(e.key) + ":" + std::to_string(e.cyclesLeft) + ":" + std::to_string(e.timer) +
                        ":" + std::to_string(view->FlashBrightness(e.timer));
            }
            out += part;
        }
        return out;
    }

    FreeTypeLibrary freeType;
    test::ContentServerProcess server;
    std::unique_ptr<test::StoreWithWorker> harness;
    std::unique_ptr<ArchiveStoreSource> source;
    // Its address goes to the definition manager, so it is declared before it and outlives it.
    int32_t language = 0;
    std::unique_ptr<DefinitionManager> definitions;
    AreaSource areas;
    std::unique_ptr<FontRegistry> fonts;
    TextRenderer text;
    std::unique_ptr<WorldMapRun> run;
    WorldMapView* view = nullptr;
    // Kept fixed, so that every update sees the same player position.
    WorldMapPosition player{0, 3150, 3300};
    // gtest makes a new fixture object for each test, so the script runs again for each one and no
    // test sees another's lines.
    std::vector<Words> cases = WorldMapCases();
};

// Level in the bits from 28 up, x in 14 to 27, z in 0 to 13: Pack(0, 2, 3) is 2 * 16384 + 3 =
// 32771. Nothing is masked, so x and z must lie in 0..16383; a negative z would overwrite the
// other fields. Shifting as unsigned keeps high levels from overflowing a signed int.
int32_t Pack(int32_t level, int32_t x, int32_t z) { return int32_t((uint32_t(level) << 28) | (uint32_t(x) << 14) | uint32_t(z)); }

TEST(WorldMapWithoutView, EveryInstructionChangesNothingAndPushesTheFallbacks)
{
    WorldMapRun run;
    // One instruction, the ints pushed for it in order, and the ints and strings it must leave
    // without a view.
    struct Case {
        int32_t opcode;
        std::vector<int32_t> args;
        std::vector<int32_t> ints;
        std::vector<std::string> strings;
    };
    // Some arguments would fail with a view, such as index 5 for 1242 or type 9999 for 383. Here
    // they must give the fallback, which shows that the missing view is checked before the
    // argument.
    const Case cases[] = {
        {261, {0}, {}, {}}, {1191, {0, -1}, {}, {}}, {847, {0, -1}, {}, {}}, {1445, {}, {}, {}},
        {810, {100}, {}, {}}, {310, {}, {-1}, {}}, {1315, {0}, {}, {}}, {17, {0}, {}, {}}, {415, {0}, {}, {}},
        {568, {0}, {}, {}}, {356, {}, {0, 0}, {}}, {681, {}, {-1, -1}, {}}, {1708, {}, {0}, {}},
        {201, {}, {-1}, {}}, {1431, {5, 1}, {}, {}}, {1242, {5}, {0}, {}}, {1694, {5, 1}, {}, {}},
        {58, {5}, {0}, {}}, {733, {1}, {}, {}}, {167, {}, {0}, {}}, {152, {5, 1}, {}, {}}, {130, {5}, {0}, {}},
        {1198, {9999, 1}, {}, {}}, {383, {9999}, {0}, {}}, {1557, {1}, {}, {}}, {1438, {1}, {}, {}},
        {1690, {1}, {}, {}}, {1325, {}, {}, {}}, {1458, {0}, {}, {}}, {819, {}, {}, {}}, {602, {1}, {}, {}},
        {1499, {}, {}, {}}, {1312, {0}, {-1}, {}}, {259, {0}, {}, {""}}, {11, {0}, {-1}, {}},
        {1142, {0}, {0, 0}, {}}, {240, {0}, {-1, -1, -1, -1}, {}}, {1633, {0}, {-1}, {}}, {40, {0, 0}, {0}, {}},
        {1071, {}, {-1, -1}, {}}, {246, {0}, {-1, -1}, {}}, {123, {0}, {-1, -1}, {}}, {1217, {}, {-1, -1}, {}},
        {682, {}, {-1, -1}, {}}, {349, {0, 0}, {-1}, {}},
    };
    // All in one script: each leaves only its fallbacks, and the run goes on to the end.
    std::string text;
    // The expected stacks of all the cases are joined in order. An instruction that leaves one
    // value too many or too few, or does not take its arguments, shifts everything after it and
    // fails the comparison.
    std::vector<int32_t> ints;
    std::vector<std::string> strings;
    for (const Case& c : cases) {
        for (const int32_t a : c.args) text += "push_int " + std::to_string(a) + "\n";
        text += "op " + std::to_string(c.opcode) + "\n";
        ints.insert(ints.end(), c.ints.begin(), c.ints.end());
        strings.insert(strings.end(), c.strings.begin(), c.strings.end());
    }
    const test::InstructionResult r = run.Run(text + "push_int 77\nreturn\n");
    EXPECT_FALSE(r.failed);
    // The closing 77 shows that the script got past the last instruction, even though many cases
    // leave nothing.
    ints.push_back(77);
    EXPECT_EQ(r.ints, ints);
    EXPECT_EQ(r.strings, strings);
    EXPECT_EQ(run.module.View(), nullptr);
}

TEST_F(WorldMapInstructions, MapSelectionZoomAndScrollingFollowTheDescription)
{
    Serve();
    LoadDefaultMap();
    const Words g = Of(cases, "geometry").at(0);
    // ox and oz are the map's origin in packed coordinates; ex and ez are the largest scroll
    // position, measured from that origin. View scroll fields are relative, so a jump to ox + 20
    // shows up there as 20.
    const int32_t ox = I(g[1]), oz = I(g[2]), ex = I(g[3]), ez = I(g[4]);
    EXPECT_EQ(run->Ints(201), std::vector<int32_t>{0});
    EXPECT_EQ(run->Ints(1708), std::vector<int32_t>{1});

    // The zoom levels, clamped, and read back.
    for (const Words& z : Of(cases, "zoom")) {
        // Each zoom line holds the argument, the exact target zoom and the level that 310 must
        // read back, which differs from the argument where it was clamped.
        run->Ints(810, {I(z[1])});
        EXPECT_EQ(view->targetZoom, std::stof(z[2])) << z[1];
        EXPECT_EQ(run->Ints(310), std::vector<int32_t>{I(z[3])}) << z[1];
    }

    // Only a zoom change stops the scrolling.
    for (int i = 0; i < 200 && view->zoom != view->targetZoom; ++i) Step();
    ASSERT_EQ(view->zoom, view->targetZoom);
    // 568 jumps, moving position and target together to (20, 30); 17 then moves just the target to
    // (90, 100). The gap between them is what makes a stopped scroll visible.
    run->Ints(568, {Pack(0, ox + 20, oz + 30)});
    run->Ints(17, {Pack(0, ox + 90, oz + 100)});
    const std::vector<int32_t> level = run->Ints(310);
    // Setting the level already in force must leave the target at (90, 100).
    run->Ints(810, level);
    EXPECT_EQ(view->targetScrollX, 90);
    EXPECT_EQ(view->targetScrollZ, 100);
    // Picks a level that differs from the current one: 26 if it is 25, otherwise 25. The change
    // drops the target back to the current position, (20, 30).
    run->Ints(810, {level[0] == 25 ? 26 : 25});
    EXPECT_EQ(view->targetScrollX, 20);
    EXPECT_EQ(view->targetScrollZ, 30);

    // Jumps clamp to 0 .. the largest position.
    run->Ints(568, {Pack(0, ox - 10, oz - 10)});
    EXPECT_EQ(run->Ints(681), (std::vector<int32_t>{ox, oz}));
    run->Ints(568, {Pack(0, ox + ex + 50, oz + ez + 50)});
    EXPECT_EQ(run->Ints(681), (std::vector<int32_t>{ox + ex, oz + ez}));
    EXPECT_EQ(view->targetScrollX, ex);

    // World points through the rectangles: 1315 scrolls, 415 jumps; outside nothing changes.
    for (const Words& w : Of(cases, "w2m")) {
        const int32_t packed = I(w[1]);
        // A w2m line holds a world point and its map point, with -1 where no rectangle covers it.
        const bool inside = I(w[2]) != -1;
        // Every point starts from (5, 5), so an instruction that does nothing leaves a
        // recognisable 5 and results of the previous point cannot leak in.
        run->Ints(568, {Pack(0, ox + 5, oz + 5)});
        run->Ints(1315, {packed});
        EXPECT_EQ(view->targetScrollX, inside ? I(w[2]) - ox : 5) << packed;
        EXPECT_EQ(view->targetScrollZ, inside ? I(w[3]) - oz : 5) << packed;
        // The position itself has not moved, which tells the scroll of 1315 from the jump of 415.
        EXPECT_EQ(view->scrollX, 5);
        run->Ints(415, {packed});
        const std::vector<int32_t> at = run->Ints(681);
        EXPECT_EQ(at, inside ? (std::vector<int32_t>{I(w[2]), I(w[3])}) : (std::vector<int32_t>{ox + 5, oz + 5}))
            << packed;
        EXPECT_EQ(view->targetScrollX, at[0] - ox);
    }

    // The visible size once drawn: the component's size x 2 / zoom.
    Frame([&](Batch2D& batch) { view->Draw(batch, 0, 0, test::kSize, test::kSize, true); });
    // At zoom 2 the side equals kSize. The reciprocal is taken first because multiplying by it can
    // round differently from a division, and the cast would turn that into a whole unit.
    const float inverse = 1.0f / view->zoom;
    const int32_t side = int32_t(float(2 * test::kSize) * inverse);
    EXPECT_EQ(run->Ints(356), (std::vector<int32_t>{side, side}));

    // An unknown id keeps the map; the current id with a centre does not reload, and the centre
    // takes effect at the next load.
    run->Ints(261, {99});
    EXPECT_EQ(run->Ints(201), std::vector<int32_t>{0});
    EXPECT_EQ(view->loadState, WorldMapView::kLoaded);
    // The first w2m line has to lie inside a rectangle, since its map point is the position
    // expected after the reload.
    const Words centre = Of(cases, "w2m").at(0);
    run->Ints(847, {0, I(centre[1])});
    EXPECT_EQ(view->loadState, WorldMapView::kLoaded);
    EXPECT_EQ(run->Ints(1708), std::vector<int32_t>{1});
    // 1445 restarts the load of the same map: state 0 and loaded flag 0, while the id stays 0. The
    // centre stored by 847 is applied when this load finishes.
    run->Ints(1445);
    EXPECT_EQ(view->loadState, 0);
    EXPECT_EQ(run->Ints(1708), std::vector<int32_t>{0});
    EXPECT_EQ(run->Ints(201), std::vector<int32_t>{0});
    ASSERT_TRUE(StepUntilLoaded());
    EXPECT_EQ(run->Ints(681), (std::vector<int32_t>{I(centre[2]), I(centre[3])}));

    // Another map loads from state 0.
    run->Ints(1191, {1, -1});
    EXPECT_EQ(run->Ints(201), std::vector<int32_t>{1});
    EXPECT_EQ(view->loadState, 0);
    // A new component's view starts with no map.
    view = run->module.CreateWorldMapView();
    EXPECT_EQ(run->Ints(201), std::vector<int32_t>{-1});
}

TEST_F(WorldMapInstructions, DisplayFlagsHiddenTypesAndTheFlashingModel)
{
    Serve();
    LoadDefaultMap();
    // Indexes outside 0..2 fail; the setters clear the refresh time first.
    for (const int32_t opcode : {1431, 1694}) {
        // A nonzero time is planted so that the clearing can be seen, even though the instruction
        // goes on to fail.
        view->lastElementRefresh = 12345;
        EXPECT_TRUE(run->Op(opcode, {3, 1}).failed) << opcode;
        EXPECT_EQ(view->lastElementRefresh, 0u) << opcode;
        EXPECT_TRUE(run->Op(opcode, {-1, 1}).failed) << opcode;
    }
    for (const int32_t opcode : {1242, 58}) EXPECT_TRUE(run->Op(opcode, {3}).failed) << opcode;
    // Each setter is paired with its getter. Only the value 1 turns a flag on: storing 2 after 1
    // reads back as 0, so these are not "nonzero is true" flags.
    for (const auto& [set, get] : {std::pair{1431, 1242}, std::pair{1694, 58}}) {
        for (int32_t k = 0; k < 3; ++k) {
            run->Ints(set, {k, 1});
            EXPECT_EQ(run->Ints(get, {k}), std::vector<int32_t>{1});
            run->Ints(set, {k, 2});
            EXPECT_EQ(run->Ints(get, {k}), std::vector<int32_t>{0});
        }
    }
    run->Ints(733, {1});
    EXPECT_EQ(run->Ints(167), std::vector<int32_t>{1});
    run->Ints(733, {7});
    EXPECT_EQ(run->Ints(167), std::vector<int32_t>{0});

    // Categories: one never set reads 0.
    view->lastElementRefresh = 12345;
    run->Ints(152, {5, 1});
    EXPECT_EQ(view->lastElementRefresh, 0u);
    EXPECT_EQ(run->Ints(130, {5}), std::vector<int32_t>{1});
    EXPECT_EQ(run->Ints(130, {77}), std::vector<int32_t>{0});
    run->Ints(152, {5, 0});
    EXPECT_EQ(run->Ints(130, {5}), std::vector<int32_t>{0});

    // Element types: the table holds one byte per type; ids outside it fail.
    const int32_t types = int32_t(view->hiddenElementTypes.Count());
    ASSERT_EQ(types, 5);
    run->Ints(1198, {1, 1});
    EXPECT_EQ(run->Ints(383, {1}), std::vector<int32_t>{1});
    run->Ints(1198, {1, 0});
    EXPECT_EQ(run->Ints(383, {1}), std::vector<int32_t>{0});
    for (const int32_t id : {types, -1, 1 << 30}) {
        EXPECT_TRUE(run->Op(1198, {id, 1}).failed) << id;
        EXPECT_TRUE(run->Op(383, {id}).failed) << id;
    }
    EXPECT_EQ(view->hiddenElementTypes.Count(), size_t(types));

    // The flashing scenario, update by update.
    int32_t updates = 0;
    // Walks all lines rather than using Of, because instructions, updates and expected states are
    // interleaved and their order is the scenario. "step op" runs an instruction with one
    // argument, any other step is one update, and "state" compares both lists.
    for (const Words& w : cases) {
        if (w[0] == "step" && w[1] == "op") {
            run->Ints(I(w[2]), {I(w[3])});
            if (I(w[2]) == 1557) {
                int32_t entries = 0;
                // Starting a flash for a type that is already flashing must leave a single entry
                // for it, not a second one.
                for (const WorldMapFlashEntry& e : view->elementTypeFlashes) entries += e.key == I(w[3]) ? 1 : 0;
                EXPECT_EQ(entries, 1);
            }
        } else if (w[0] == "step") {
            Step();
            ++updates;
        } else if (w[0] == "state") {
            // The cases write two empty lists as "-", which FlashState gives as "|". The ASSERT
            // stops at the first difference, since each later state builds on this one.
            ASSERT_EQ(FlashState(), w[1] == "-" ? "|" : w[1]) << "update " << updates;
        }
    }
    // Without this, a case list with no steps would pass the loop unchecked.
    EXPECT_GT(updates, 200);
    EXPECT_EQ(view->flashPeriod, 1);

    // Setting 7 here and 9 below first shows that the 3 and 50 come from the resets 1325 and 819,
    // not from values left untouched.
    run->Ints(1690, {7});
    run->Ints(1325);
    EXPECT_EQ(view->flashCount, 3);
    run->Ints(1458, {9});
    run->Ints(819);
    EXPECT_EQ(view->flashPeriod, 50);
    // One flash of each kind is started so that 1499 is seen to empty both lists.
    run->Ints(1557, {1});
    run->Ints(1438, {5});
    run->Ints(1499);
    EXPECT_TRUE(view->elementTypeFlashes.empty());
    EXPECT_TRUE(view->categoryFlashes.empty());
}

TEST_F(WorldMapInstructions, AreaAndElementQueriesAnswerWhatPythonWorkedOut)
{
    Serve();
    LoadDefaultMap();
    for (const Words& w : Of(cases, "at")) EXPECT_EQ(run->Ints(1312, {I(w[1])}), std::vector<int32_t>{I(w[2])}) << w[1];
    for (const Words& w : Of(cases, "in"))
        EXPECT_EQ(run->Ints(40, {I(w[1]), I(w[2])}), std::vector<int32_t>{I(w[3])}) << w[1] << " " << w[2];
    for (const Words& w : Of(cases, "area")) {
        const int32_t id = I(w[1]);
        const test::InstructionResult name = run->Op(259, {id});
        // Stops before strings[0] is read from an empty list.
        ASSERT_EQ(name.strings.size(), 1u);
        EXPECT_EQ(Hex(name.strings[0]), w[2]) << id;
        EXPECT_EQ(run->Ints(11, {id}), std::vector<int32_t>{I(w[3])}) << id;
        EXPECT_EQ(run->Ints(1142, {id}), (std::vector<int32_t>{I(w[4]), I(w[5])})) << id;
        EXPECT_EQ(run->Ints(240, {id}), (std::vector<int32_t>{I(w[6]), I(w[7]), I(w[8]), I(w[9])})) << id;
        EXPECT_EQ(run->Ints(1633, {id}), std::vector<int32_t>{I(w[10])}) << id;
    }
    for (const Words& w : Of(cases, "w2m"))
        EXPECT_EQ(run->Ints(246, {I(w[1])}), (std::vector<int32_t>{I(w[2]), I(w[3])})) << w[1];
    for (const Words& w : Of(cases, "m2w"))
        EXPECT_EQ(run->Ints(123, {I(w[1])}), (std::vector<int32_t>{I(w[2]), I(w[3])})) << w[1];
    for (const Words& w : Of(cases, "pos")) {
        // 1071 depends on where the view is, so each case jumps there first.
        run->Ints(568, {I(w[1])});
        EXPECT_EQ(run->Ints(1071), (std::vector<int32_t>{I(w[2]), I(w[3])})) << w[1];
    }

    // The element walk: the shown elements, then the end marker until it restarts.
    const std::vector<Words> walk = Of(cases, "walk");
    // 1217 restarts the walk and returns the first element, so the loop begins at 1. For three
    // walk lines that is one 1217 and two 682 calls, giving six ints in pairs.
    std::vector<int32_t> got = run->Ints(1217);
    for (size_t i = 1; i < walk.size(); ++i) {
        const std::vector<int32_t> next = run->Ints(682);
        got.insert(got.end(), next.begin(), next.end());
    }
    std::vector<int32_t> want;
    for (const Words& w : walk) want.insert(want.end(), {I(w[1]), I(w[2])});
    EXPECT_EQ(got, want);
    // One call past the last element gives the end marker, and 1217 then starts over from the
    // first pair.
    EXPECT_EQ(run->Ints(682), (std::vector<int32_t>{-1, -1}));
    EXPECT_EQ(run->Ints(1217), (std::vector<int32_t>{I(walk[0][1]), I(walk[0][2])}));

    for (const Words& w : Of(cases, "nearest"))
        EXPECT_EQ(run->Ints(349, {I(w[1]), I(w[2])}), std::vector<int32_t>{I(w[3])}) << w[1] << " " << w[2];
    // Not before the map is fully loaded.
    const Words first = Of(cases, "nearest").at(0);
    // No step follows the reload, so the map stays unloaded and the query that was just answered
    // now gives -1.
    run->Ints(1445);
    EXPECT_EQ(run->Ints(349, {I(first[1]), I(first[2])}), std::vector<int32_t>{-1});
}

TEST_F(WorldMapInstructions, MapElementFieldsAndParametersByValueType)
{
    // No map is loaded and no view made: these instructions read the element definitions directly.
    Serve();
    for (const Words& w : Of(cases, "element")) {
        const int32_t id = I(w[1]);
        const test::InstructionResult text = run->Op(46, {id});
        ASSERT_EQ(text.strings.size(), 1u);
        EXPECT_EQ(Hex(text.strings[0]), w[2]) << id;
        EXPECT_EQ(run->Ints(1018, {id}), std::vector<int32_t>{I(w[3])}) << id;
        EXPECT_EQ(run->Ints(1316, {id}), std::vector<int32_t>{I(w[4])}) << id;
        EXPECT_EQ(run->Ints(364, {id}), std::vector<int32_t>{I(w[5])}) << id;
        // Parameter 0 and 2 are ints, 1 a text: each on its own stack.
        const test::InstructionResult p0 = run->Op(1359, {id, 0});
        EXPECT_EQ(p0.ints, std::vector<int32_t>{I(w[6])}) << id;
        EXPECT_TRUE(p0.strings.empty());
        const test::InstructionResult p1 = run->Op(1359, {id, 1});
        EXPECT_TRUE(p1.ints.empty());
        ASSERT_EQ(p1.strings.size(), 1u);
        EXPECT_EQ(Hex(p1.strings[0]), w[7]) << id;
        EXPECT_EQ(run->Ints(1359, {id, 2}), std::vector<int32_t>{I(w[8])}) << id;
        // An unknown parameter fails, element or not.
        EXPECT_TRUE(run->Op(1359, {id, 77}).failed) << id;
    }
}

TEST_F(WorldMapInstructions, MapElementsHeldByTheServerReadAsAbsent)
{
    // The server holds back the map elements' group, so Serve is told not to wait for the full
    // load and the test waits for the Ready state instead.
    Serve({"--hold", "2/36"}, false);
    ASSERT_TRUE(harness->TickUntil([&] {
        definitions->Update();
        return definitions->State() == DefinitionLoadState::Ready;
    }, 30000));
    // The parameter definitions are served; the map elements' group is not.
    auto* params = dynamic_cast<TypeListImpl<ParamType>*>(definitions->GetList(ParamType::kOrdinal));
    ASSERT_NE(params, nullptr);
    // 1359 needs the parameter's type to choose its stack and default, so parameter 0 is requested
    // again on each try until it is ready. Otherwise the last check could run before the type is
    // known.
    ASSERT_TRUE(harness->TickUntil([&] {
        definitions->Update();
        const ArchiveStatus* status = nullptr;
        (void)params->Get(0, &status);
        return status == ArchiveStatus::Ready;
    }, 30000));
    const test::InstructionResult text = run->Op(46, {0});
    ASSERT_EQ(text.strings.size(), 1u);
    EXPECT_EQ(text.strings[0], "");
    for (const int32_t opcode : {1018, 1316, 364}) EXPECT_EQ(run->Ints(opcode, {0}), std::vector<int32_t>{-1}) << opcode;
    // With the element absent, the int parameter reads as 0 and does not fail, unlike an unknown
    // parameter.
    EXPECT_EQ(run->Ints(1359, {4, 0}), std::vector<int32_t>{0});
}

}  // namespace
}  // namespace mrv
