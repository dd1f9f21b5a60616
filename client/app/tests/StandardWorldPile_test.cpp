// Ground item piles the loopback game server lays down in the standard world (zone packet 80,
// item add 117), in the running client with the main interface's world view: the frame offers
// a pile for picking, and a right press where the world's camera model (pile_points.py over
// tools/contentpack/world/project.py) puts its box files the object's ground options. A pile on
// the raised block's slope is turned to follow the ground, and the piles take their square's
// light and join the tick's placed models.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/GameClient.h"
#include "client/app/tests/PrivateHomeSupport.h"
#include "client/app/tests/StandardWorldClient.h"
#include "client/app/tests/StandardWorldScripts.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/lighting/SHIrradiance.h"
#include "client/renderer/models/Model.h"
#include "client/scene/ItemStackList.h"
#include "client/scene/SceneEntity.h"
#include "client/scene/WorldManager.h"
#include "client/scene/entities/CharacterEntity.h"
#include "client/scene/entities/EntityHighlight.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/WorldScene.h"
#include "client/ui/menu/Minimenu.h"
#include "core/tests/TestTools.h"

namespace mrv {

namespace {
struct PileWorldTag {};
}  // namespace

template <>
class ClientAppTestAccessT<PileWorldTag> {
public:
    static ItemStackList* Piles(ClientApp& a) { return static_cast<ItemStackList*>(a.m_ItemStackList.get()); }
    static ScriptSystem* Scripts(ClientApp& a) { return a.m_ScriptSystem.get(); }
};

namespace {

using PileAccess = ClientAppTestAccessT<PileWorldTag>;

// The pile: one Stone block (content.py's object 6, the box model 100 as its ground model) on
// tile (3201, 3203): offset (1, 3) in the zone of tile (3200, 3200), 16 steps of 8 tiles east
// and north of world.py's region base (3072, 3072).
constexpr int32_t kPileObject = 6;
constexpr int32_t kPileTileX = 3201, kPileTileZ = 3203;
// The second pile: tile (3191, 3210), offset (7, 2) in the zone of tile (3184, 3208), on the
// raised block's west slope (world.py: the ground rises 2048 across the tile, west to east), in
// square (49, 50).
constexpr int32_t kSlopeTileX = 3191, kSlopeTileZ = 3210;

class StandardWorldPile : public ::testing::Test, public test::StandardWorldClient {
protected:
    static void SetUpTestSuite()
    {
        std::string plain;
        ASSERT_NO_FATAL_FAILURE(PrepareScript("mrv_standardworld_pile", s_dir, plain));
        ASSERT_NO_FATAL_FAILURE(WriteScript(s_dir, "main", s_script, "--interface main"));
        const std::string ready = "packet 130\n";
        const size_t at = s_script.find(ready);
        ASSERT_NE(at, std::string::npos);
        const std::string object = std::to_string(kPileObject);
        s_script.insert(at + ready.size(), "encode 80 16 16 0\nencode 117 " + object + " 1 0x13\n" +
                                               "encode 80 14 17 0\nencode 117 " + object + " 1 0x72\n");
    }

    void SetUp() override { SetUpClient(); }
    void TearDown() override { TearDownClient(); }

    std::shared_ptr<ItemStackEntity> Pile(int32_t x = kPileTileX, int32_t z = kPileTileZ) const
    {
        ItemStackList* piles = PileAccess::Piles(*app);
        if (piles == nullptr) return nullptr;
        return piles->FindPile(0, x, z);
    }
    std::string PileState() const
    {
        std::ostringstream out;
        auto pile = Pile();
        if (!pile) return "no pile";
        const Vector3 local = pile->node ? pile->node->GetPosition() : Vector3();
        out << "parent " << (pile->node && pile->node->GetParent() ? 1 : 0) << " y " << local.y << " placed "
            << pile->placed << " sorted " << pile->sorted << " entries " << pile->entries.size() << " drawn "
            << pile->drawn.size() << " visible " << pile->IsVisible();
        for (const auto& e : pile->drawn) {
            out << " [item " << e.itemId << " model " << (e.model.result ? 1 : 0) << " instance "
                << (e.instance ? 1 : 0);
            if (e.instance) out << " bounds-empty " << e.instance->bounds.IsEmpty();
            if (e.model.result) {
                const AABB& b = e.model.result->bounds;
                out << " result-bounds " << b.min.x << " " << b.min.y << " " << b.min.z << " .. " << b.max.x << " "
                    << b.max.y << " " << b.max.z << " state " << int(e.model.result->buildState) << " parts "
                    << e.model.result->parts.size();
            }
            out << "]";
        }
        out << " circle " << pile->screenCircle.valid << " " << pile->screenCircle.x << " " << pile->screenCircle.y;
        return out.str();
    }

    static std::string s_dir, s_script;
    std::map<std::string, std::string> m_scripts;
};

std::string StandardWorldPile::s_dir, StandardWorldPile::s_script;

// The served pile joins the scene: once its box is built the frame shows it and offers it for
// picking, and a right press at the point pile_points.py projects (the middle of the box's face toward the
// eye) files the object's ground options under its name: "Take" above the walk entry, "Examine"
// below it, the take entry naming the object and the pile's tile.
TEST_F(StandardWorldPile, TheServedPileIsOfferedAndFilesItsGroundOptions)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    ASSERT_TRUE(FramesUntil(
        [&] {
            for (const auto& e : Scene()->Pickables())
                if (dynamic_cast<const ItemStackEntity*>(e.get()) != nullptr) return true;
            return false;
        },
        600))
        << "the served pile is never offered for picking: " << PileState();

    int status = -1;
    const std::string listing = test::RunCommand(std::string(MRV_PYTHON) + " " + MRV_SOURCE_DIR +
                                                     "/client/app/tests/pile_points.py " + std::to_string(kPileTileX) +
                                                     " " + std::to_string(kPileTileZ),
                                                 &status);
    ASSERT_EQ(status, 0) << listing;
    std::istringstream in(listing);
    std::string kind, name;
    int32_t px = -1, py = -1;
    in >> kind >> name >> px >> py;
    ASSERT_TRUE(px > 0 && px < kWidth && py > 0 && py < kHeight) << listing;

    // The box's face shows there, not the ground behind it. Its material scrolls a striped texture
    // over the face, so the face's colour moves from frame to frame: within ten frames the 5 x 5
    // mean at the point comes far from the mean of the ground drawn just left of the box's
    // silhouette, which it would equal were no box drawn there.
    {
        std::string word, groundName;
        std::array<int32_t, 3> face{}, ground{};
        int32_t edgeX = -1, edgeY = -1;
        in >> word >> face[0] >> face[1] >> face[2];
        ASSERT_EQ(word, "face") << listing;
        in >> word >> groundName >> ground[0] >> ground[1] >> ground[2];
        ASSERT_EQ(word, "ground") << listing;
        in >> word >> edgeX >> edgeY;
        ASSERT_EQ(word, "edge") << listing;
        ASSERT_TRUE(edgeX > 8 && edgeX < px && edgeY == py) << listing;
        auto mean = [](const std::vector<uint8_t>& rgba, int32_t x, int32_t y) {
            std::array<double, 3> m{};
            for (int32_t dy = -2; dy <= 2; ++dy) {
                for (int32_t dx = -2; dx <= 2; ++dx) {
                    const size_t at = (size_t(kHeight - 1 - (y + dy)) * size_t(kWidth) + size_t(x + dx)) * 4;
                    for (size_t c = 0; c < 3; ++c) m[c] += rgba[at + c] / 25.0;
                }
            }
            return m;
        };
        double farthest = 0.0;
        std::string seen;
        for (int frame = 0; frame < 10 && farthest <= 100.0; ++frame) {
            if (frame > 0) Frame();
            const std::vector<uint8_t> rgba = CaptureFrame();
            const std::array<double, 3> at = mean(rgba, px, py), beside = mean(rgba, edgeX - 4, py);
            farthest = std::max(farthest, std::hypot(at[0] - beside[0], at[1] - beside[1], at[2] - beside[2]));
            seen += "\n  " + std::to_string(at[0]) + " " + std::to_string(at[1]) + " " + std::to_string(at[2]) +
                    " beside " + std::to_string(beside[0]) + " " + std::to_string(beside[1]) + " " +
                    std::to_string(beside[2]);
        }
        EXPECT_GT(farthest, 100.0) << "the pixel still shows " << groundName << ":" << seen;
    }
    Minimenu* menu = app->GetMinimenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(test::RightPressWorldAt(*this, px, py)) << Dump();
    std::vector<std::pair<std::string, std::string>> listed;
    for (size_t i = menu->Entries().size(); i-- > 0;)
        listed.emplace_back(menu->Entries()[i]->m_verb, menu->Entries()[i]->m_target);
    // The Stone block names no colour of its own and is no members object: the defaults' second
    // object name colour (tagged-value defaults field 13 of the standard content, 0x40C0E0).
    const std::string target = "<col=40c0e0>Stone block";
    std::string text;
    for (const auto& [verb, who] : listed) text += "\n  " + verb + " | " + who;
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{
                          {"Take", target}, {"Walk here", ""}, {"Examine", target}, {"Cancel", ""}}))
        << text;
    // The take entry names the object and the pile's tile.
    bool take = false;
    for (const auto& e : menu->Entries()) {
        if (e->m_verb != "Take") continue;
        take = true;
        EXPECT_EQ((std::vector<int32_t>{e->m_args[1], e->m_args[2], e->m_args[3]}),
                  (std::vector<int32_t>{kPileObject, kPileTileX, kPileTileZ}));
    }
    EXPECT_TRUE(take);
    menu->Close(false);
}

// The pile on the slope: once placed, its drawn matrix is the one pile_points.py works out for a
// box turned to the ground under three of its bottom corners; its model carries the lighting of
// the square it lies in (not the built-in sky a model starts with), and both piles' models are
// among the models the tick placed (the list the frame fades and poses).
TEST_F(StandardWorldPile, APileOnTheSlopeFollowsTheGroundAndTakesItsSquaresLight)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    ASSERT_TRUE(FramesUntil(
        [&] {
            auto slope = Pile(kSlopeTileX, kSlopeTileZ), flat = Pile();
            return slope && flat && slope->IsVisible() && flat->IsVisible() && LightingSettled();
        },
        3000))
        << PileState() << "; " << LightingState();
    Frame();

    int status = -1;
    const std::string listing = test::RunCommand(std::string(MRV_PYTHON) + " " + MRV_SOURCE_DIR +
                                                     "/client/app/tests/pile_points.py tilt " +
                                                     std::to_string(kSlopeTileX) + " " + std::to_string(kSlopeTileZ),
                                                 &status);
    ASSERT_EQ(status, 0) << listing;
    std::shared_ptr<ItemStackEntity> slope = Pile(kSlopeTileX, kSlopeTileZ);
    ASSERT_EQ(slope->drawn.size(), 1u);
    const ItemStackEntry& entry = slope->drawn[0];
    ASSERT_NE(entry.instance, nullptr);
    std::istringstream in(listing);
    for (int r = 0; r < 4; ++r) {
        std::string word;
        float expected[3] = {};
        in >> word >> expected[0] >> expected[1] >> expected[2];
        ASSERT_EQ(word, "row" + std::to_string(r)) << listing;
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(entry.transform(r, c), expected[c], r < 3 ? 1e-5f : 0.0f) << "row " << r << " column " << c;
        }
    }

    const MapSquare* square = Scene()->SquareAt(kSlopeTileX >> 6, kSlopeTileZ >> 6);
    ASSERT_NE(square, nullptr);
    const SHIrradianceTerms lit = square->irradiance.ValueAt(uint64_t(FrameClock::NowMs()));
    const SHIrradianceTerms sky;
    bool other = false;
    for (int t = 0; t < SHIrradianceTerms::kTermCount; ++t) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(entry.instance->irradiance.terms[t][c], lit.terms[t][c]) << "term " << t << " value " << c;
            other = other || lit.terms[t][c] != sky.terms[t][c];
        }
    }
    EXPECT_TRUE(other) << "the square's lighting is the built-in sky: the check shows nothing";

    const std::vector<std::shared_ptr<Model>>& placed = FrameCharacterModels();
    EXPECT_NE(std::find(placed.begin(), placed.end(), entry.instance), placed.end());
    ASSERT_EQ(Pile()->drawn.size(), 1u);
    EXPECT_NE(std::find(placed.begin(), placed.end(), Pile()->drawn[0].instance), placed.end());
}

// The piles' outline. Entity outlines show only under the free camera with both of its channels
// anchored (the world's camera switch), so a client script first puts the camera there: above and
// south of the pile, looking at it. A second script makes the piles' highlight style keep them
// hovered (mode 2) in pure blue: the ticks then give the pile's model the style's width (6 in the
// client's table of styles) plus the world's offset of 2 and that colour at the outline alpha
// 0.63 + 0.2 of a fully faded-in hover. With the style switched to no highlight (mode 3) the outline is taken off
// again (width 0, alpha 0). (The standard set's materials carry no outline flag, so its frames
// draw no outline for any model: the pass's drawing is checked on its own.)
TEST_F(StandardWorldPile, ThePilesStyleOutlinesThePileInTheScriptsColour)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    ScriptSystem* scripts = PileAccess::Scripts(*app);
    // Free camera; position and look-at anchored to the local player on tile (3200, 3200): the eye
    // 1000 up, 1036 south of the pile's tile (3201, 3203) and north of the player, the look-at on
    // the pile's tile.
    test::RunWorldScript(scripts, m_scripts,
                         "push_int 1\nop 247\npush_int 1\nop 1335\npush_int 1\nop 0\n"
                         "push_int 512\npush_int 1000\npush_int 500\npush_int 0\npush_int 0\npush_int 0\n"
                         "push_int 0\npush_int 0\nop 274\n"
                         "push_int 512\npush_int 0\npush_int 1536\npush_int 0\nop 222\nreturn\n");
    const WorldHighlightSettings& settings = app->GetWorldManager()->highlight;
    ASSERT_TRUE(FramesUntil([&] { return settings.Enabled() && Pile() && Pile()->IsVisible(); }, 3000))
        << "highlight switches " << int(settings.enable[0]) << " " << int(settings.enable[1]) << " "
        << int(settings.enable[2]) << "; " << PileState();
    for (int i = 0; i < 30; ++i) Frame();
    const Model& model = *Pile()->drawn[0].instance;
    EXPECT_EQ(model.highlightColour[3], 0.0f) << "an outline before the style asks for one";

    test::RunWorldScript(scripts, m_scripts,
                         "push_int 6\npush_int 2\nop 71\n"
                         "push_int 6\npush_int 0\npush_int 0\npush_int 255\nop 1495\nreturn\n");
    ASSERT_TRUE(FramesUntil([&] { return model.highlightColour[3] >= 0.83f - 1e-5f; }, 200))
        << "the pile's outline never fades fully in: alpha " << model.highlightColour[3];
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_NEAR(model.highlightColour[3], 0.83f, 1e-5f);
    EXPECT_EQ(model.highlightScale, 8.0f) << "style 6's width 6 plus the world's offset 2";
    EXPECT_EQ((std::array<float, 3>{model.highlightColour[0], model.highlightColour[1], model.highlightColour[2]}),
              (std::array<float, 3>{0.0f, 0.0f, 1.0f}));

    test::RunWorldScript(scripts, m_scripts, "push_int 6\npush_int 3\nop 71\nreturn\n");
    const bool off = FramesUntil([&] { return model.highlightColour[3] == 0.0f; }, 200);
    RestoreDefaultHighlightStyles();
    ASSERT_TRUE(off) << model.highlightColour[3];
    EXPECT_EQ(model.highlightScale, 0.0f);
}

}  // namespace
}  // namespace mrv
