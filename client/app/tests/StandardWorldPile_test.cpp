// A ground item pile the loopback game server lays down in the standard world (zone packet 80,
// item add 117), in the running client with the main interface's world view: the frame offers
// the pile for picking, and a right press where the world's camera model (pile_points.py over
// tools/contentpack/world/project.py) puts its box files the object's ground options.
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
#include "client/renderer/models/Model.h"
#include "client/scene/ItemStackList.h"
#include "client/scene/SceneEntity.h"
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
};

namespace {

using PileAccess = ClientAppTestAccessT<PileWorldTag>;

// The pile: one Stone block (content.py's object 6, the box model 100 as its ground model) on
// tile (3201, 3203): offset (1, 3) in the zone of tile (3200, 3200), 16 steps of 8 tiles east
// and north of world.py's region base (3072, 3072).
constexpr int32_t kPileObject = 6;
constexpr int32_t kPileTileX = 3201, kPileTileZ = 3203;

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
        s_script.insert(at + ready.size(), "encode 80 16 16 0\nencode 117 " + std::to_string(kPileObject) + " 1 0x13\n");
    }

    void SetUp() override { SetUpClient(); }
    void TearDown() override { TearDownClient(); }

    std::shared_ptr<ItemStackEntity> Pile() const
    {
        ItemStackList* piles = PileAccess::Piles(*app);
        if (piles == nullptr) return nullptr;
        return piles->FindPile(0, kPileTileX, kPileTileZ);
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

    // The box's face shows there, not the ground behind it: the 5 x 5 mean keeps the face
    // colour's channel order (lighting and tone mapping brighten it, they do not reorder it) and
    // lies far from the ground colour the pixel shows without the pile.
    {
        std::array<int32_t, 3> face{}, ground{};
        std::string word, groundName;
        in >> word >> face[0] >> face[1] >> face[2];
        ASSERT_EQ(word, "face") << listing;
        in >> word >> groundName >> ground[0] >> ground[1] >> ground[2];
        ASSERT_EQ(word, "ground") << listing;
        const std::vector<uint8_t> rgba = CaptureFrame();
        std::array<double, 3> mean{};
        for (int32_t dy = -2; dy <= 2; ++dy) {
            for (int32_t dx = -2; dx <= 2; ++dx) {
                const size_t at = (size_t(kHeight - 1 - (py + dy)) * size_t(kWidth) + size_t(px + dx)) * 4;
                for (size_t c = 0; c < 3; ++c) mean[c] += rgba[at + c] / 25.0;
            }
        }
        auto order = [](auto rgb) {
            std::array<int, 3> o{0, 1, 2};
            std::sort(o.begin(), o.end(), [&](int a, int b) { return rgb[size_t(a)] > rgb[size_t(b)]; });
            return o;
        };
        const std::string seen = std::to_string(mean[0]) + " " + std::to_string(mean[1]) + " " + std::to_string(mean[2]);
        EXPECT_EQ(order(mean), order(face)) << "the pile's face at (" << px << ", " << py << ") shows " << seen;
        EXPECT_GT(std::hypot(mean[0] - ground[0], mean[1] - ground[1], mean[2] - ground[2]), 100.0)
            << "the pixel still shows " << groundName << ": " << seen;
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

}  // namespace
}  // namespace mrv
