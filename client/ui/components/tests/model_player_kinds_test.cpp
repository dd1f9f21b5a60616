// The model component's player kinds on Mesa: a player's body (kind 5) or head (kind 3) built
// from its appearance over the real asset workers and the loopback content server's standard
// set, rendered offscreen through the component's sprite render and read back. The body kit
// shows the world's player box (model 112), its head the standard box (model 100); kind 7 a
// head of three other kits, one of which is made to show the player box; the drawn
// silhouettes are compared with model_sprite_expected.py's projection of those models. Which
// player a component finds (the local one, a preview one, a slot's with its name hash) and what
// it draws without one are checked on the same device.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "client/config/records/AnimSequenceType.h"
#include "client/config/records/DefaultsRecords.h"
#include "client/scene/entities/EntityModelComponent.h"
#include "client/scene/entities/tests/EntityModelTestSupport.h"
#include "client/ui/components/AnimationRequest.h"
#include "client/config/records/BodyKitType.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/entities/CharacterAppearanceModel.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/ui/components/tests/ModelComponentTestSupport.h"

namespace mrv {
namespace {

// Standard body kit 1 shows the player box; its head is made the standard box here.
constexpr int32_t kKit = 1;
constexpr int32_t kPlayerBox = 112;
using test::kBoxModel;
// ('A' * 31 + 'd') * 31 + 'a', worked by hand.
constexpr int32_t kAdaHash = 65662;

class ModelPlayerKinds : public test::ModelComponentFixture {
protected:
    void SetUp() override
    {
        test::ModelComponentFixture::SetUp();
        if (HasFatalFailure()) return;
        m_services.players = &m_players;
        // The kit's head is the standard box, so that head and body differ in size.
        const AppearanceRecords records = AppearanceRecords::Of(s_served->manager.get());
        ASSERT_TRUE(records.bodyKit);
        std::shared_ptr<BodyKitType> kit;
        ASSERT_TRUE(s_served->store->TickUntil([&] {
            s_served->manager->Update();
            bool pending = false;
            kit = records.bodyKit(kKit, &pending);
            return kit != nullptr;
        }, 30000));
        ASSERT_EQ(kit->bodyModelIds, std::vector<int32_t>{kPlayerBox});
        m_savedHead = kit->headModelIds;
        m_kit = kit;
        kit->headModelIds.fill(-1);
        kit->headModelIds[0] = kBoxModel;
        m_look = CreateCharacterAppearanceModel(records, s_served->manager.get(), nullptr);
        m_look->SetAppearance({{kKit, -1}}, {nullptr}, {}, {}, 0, -1);
    }
    void TearDown() override
    {
        m_components.clear();
        m_players.Clear();
        m_players.InstallLocalPlayer(nullptr);
        m_players.PreviewPlayers().Clear();
        m_look.reset();
        if (m_kit) m_kit->headModelIds = m_savedHead;
        m_kit.reset();
        test::ModelComponentFixture::TearDown();
    }

    std::shared_ptr<PlayerEntity> Player(const std::string& name)
    {
        auto player = std::make_shared<PlayerEntity>();
        player->name = name;
        player->appearance = m_look;
        return player;
    }

    PlayerUpdateDecoder m_players;
    std::shared_ptr<CharacterAppearanceModel> m_look;
    std::shared_ptr<BodyKitType> m_kit;
    std::array<int32_t, BodyKitType::kHeadModelCount> m_savedHead{};
};

TEST_F(ModelPlayerKinds, TheLocalPlayersBodyAndHeadFillTheirModelsSilhouettes)
{
    m_players.InstallLocalPlayer(Player("Local"));
    const struct {
        const char* what;
        int32_t kind;
        int32_t shape;
    } cases[] = {{"body", 5, kPlayerBox}, {"head", 3, kBoxModel}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = Component(c.kind, -1, -1);
        ASSERT_TRUE(DrawnWithin(*model, 30000));
        EXPECT_EQ(model->rebuildModel, 0);
        ExpectSilhouette(c.shape);
        // The picture is keyed by the merged body's serial.
        AssetRequestHandle body;
        ASSERT_EQ(m_look->GetBodyModel(true, *m_renderer, *m_workers, body), ArchiveStatus::Ready);
        ASSERT_NE(body.result, nullptr);
        EXPECT_EQ(model->builtModelKey, body.result->serial);
    }
}

// A body shown with a sequence takes the sequence's worn-slot overrides (its two override values,
// here the first: 65535, no item in the slot the slot defaults name), and shown without one
// drops them again.
TEST_F(ModelPlayerKinds, ABodyWithASequenceTakesItsWornSlotOverridesAndDropsThemWithoutOne)
{
    m_players.InstallLocalPlayer(Player("Local"));
    BodySlotDefaults defaults;
    defaults.op3Value = 0;
    const BodySlotDefaults* savedDefaults = m_look->records.slotDefaults;
    m_look->records.slotDefaults = &defaults;
    auto model = Component(5, -1, -1);
    ASSERT_TRUE(DrawnWithin(*model, 30000));
    EXPECT_FALSE(m_look->slotOverrides[0].active);

    std::shared_ptr<AnimSequenceType> record;
    ASSERT_TRUE(s_served->store->TickUntil([&] {
        s_served->manager->Update();
        record = FetchSequenceRecord(s_served->manager.get(), 0);
        return record != nullptr;
    }, 30000));
    const int32_t savedValue = record->opcode6Id;
    record->opcode6Id = 65535;
    test::InsertLoadedForm(*record, int32_t(model->builtModelKey));
    model->animationId = 0;
    model->DropBuiltModels();
    const bool taken = DrawUntil(*model, [&] { return model->currentAnimation != nullptr && m_look->slotOverrides[0].active; },
                                 30000);
    EXPECT_TRUE(taken) << "the sequence's first override";
    EXPECT_EQ(m_look->slots[0].wornItemId, -1);
    EXPECT_FALSE(m_look->slotOverrides[1].active) << "the defaults name no slot for the second";

    model->animationId = -1;
    model->DropBuiltModels();
    const bool dropped =
        DrawUntil(*model, [&] { return model->currentAnimation == nullptr && !m_look->slotOverrides[0].active; }, 30000);
    EXPECT_TRUE(dropped) << "without a sequence both overrides go";
    record->opcode6Id = savedValue;
    m_look->records.slotDefaults = savedDefaults;
}

TEST_F(ModelPlayerKinds, TheSourcePlayerIsFoundByIdAndSlotPlayersByNameHash)
{
    m_players.SetLocalIndex(3);
    ASSERT_TRUE(m_players.Set(3, Player("Local")));
    ASSERT_TRUE(m_players.Set(7, Player("Ada")));
    ASSERT_TRUE(m_players.Set(9, Player("")));
    m_players.PreviewPlayers().FindOrInsert(-5) = Player("Preview");
    const struct {
        const char* what;
        int32_t id, param;
        bool drawn;
    } cases[] = {
        {"the local player", -1, -1, true},
        {"the local player's slot needs no hash", 3, 12345, true},
        {"a slot whose name hashes to the parameter", 7, kAdaHash, true},
        {"a slot whose name hashes otherwise", 7, kAdaHash + 1, false},
        {"an empty name matches 0", 9, 0, true},
        {"an empty name matches nothing else", 9, -1, false},
        {"an empty slot", 8, 0, false},
        {"a preview player", -5, -1, true},
        {"no such preview player", -6, -1, false},
        {"an id past the slots", 2048, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = Component(5, c.id, c.param);
        EXPECT_EQ(DrawnWithin(*model, c.drawn ? 30000 : 300), c.drawn);
        if (c.drawn) {
            ExpectSilhouette(kPlayerBox);
        } else {
            ExpectBlank(*model);
            EXPECT_EQ(model->modelHandles.result, nullptr);
        }
    }
}

TEST_F(ModelPlayerKinds, WithoutALocalPlayerNothingIsDrawn)
{
    // No local index, nothing installed: the decoder answers its placeholder.
    for (int32_t kind : {3, 5}) {
        SCOPED_TRACE(kind);
        auto model = Component(kind, -1, -1);
        EXPECT_FALSE(DrawnWithin(*model, 300));
        ExpectBlank(*model);
    }
    // Without any player list, too.
    m_services.players = nullptr;
    auto model = Component(5, -1, -1);
    EXPECT_FALSE(DrawnWithin(*model, 300));
    ExpectBlank(*model);
    // A local player whose looks are not known yet is no player either.
    auto faceless = std::make_shared<PlayerEntity>();
    m_services.players = &m_players;
    m_players.InstallLocalPlayer(faceless);
    auto again = Component(5, -1, -1);
    EXPECT_FALSE(DrawnWithin(*again, 300));
    ExpectBlank(*again);
}

// Kind 7's head is made of the kit parts modelId >> 16, modelId & 0xFFFF and modelParam, not
// of the appearance's slots (whose kit shows the box as its head).
TEST_F(ModelPlayerKinds, KindSevenBuildsItsHeadFromTheThreeKitParts)
{
    // The local player sits in slot 3, so modelId 3 finds it and names kits 0 and 3.
    m_players.SetLocalIndex(3);
    ASSERT_TRUE(m_players.Set(3, Player("Local")));
    const AppearanceRecords records = AppearanceRecords::Of(s_served->manager.get());
    // The kits' heads are put back however the test ends.
    struct Saved {
        std::vector<std::pair<std::shared_ptr<BodyKitType>, std::array<int32_t, BodyKitType::kHeadModelCount>>> kits;
        ~Saved()
        {
            for (auto& [kit, ids] : kits) kit->headModelIds = ids;
        }
    } restore;
    auto& saved = restore.kits;
    auto head = [&](int32_t id, int32_t model) {
        bool pending = false;
        std::shared_ptr<BodyKitType> kit = records.bodyKit(id, &pending);
        ASSERT_NE(kit, nullptr) << id;
        saved.emplace_back(kit, kit->headModelIds);
        kit->headModelIds.fill(-1);
        kit->headModelIds[0] = model;
    };
    head(0, -1);
    head(3, -1);
    head(2, kPlayerBox);
    if (HasFatalFailure()) return;
    const struct {
        const char* what;
        int32_t param;
        bool drawn;
    } cases[] = {{"the third part's head", 2, true}, {"a third part no kit has", 4000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = Component(7, 3, c.param);
        EXPECT_EQ(DrawnWithin(*model, c.drawn ? 30000 : 300), c.drawn);
        if (!c.drawn) {
            ExpectBlank(*model);
            continue;
        }
        ExpectSilhouette(kPlayerBox);
        AssetRequestHandle body;
        ASSERT_EQ(m_look->GetBodyModel(true, *m_renderer, *m_workers, body), ArchiveStatus::Ready);
        ASSERT_NE(body.result, nullptr);
        EXPECT_EQ(model->builtModelKey, int64_t(c.param << 16 | body.result->serial));
    }
    // The appearance's own head is still the box.
    auto own = Component(3, 3, -1);
    ASSERT_TRUE(DrawnWithin(*own, 30000));
    ExpectSilhouette(kBoxModel);
}

TEST_F(ModelPlayerKinds, APlayerWhoLeavesTheSlotBlanksThePicture)
{
    ASSERT_TRUE(m_players.Set(7, Player("Ada")));
    auto model = Component(5, 7, kAdaHash);
    ASSERT_TRUE(DrawnWithin(*model, 30000));
    // Another player takes the slot: the drawn copy stays held but nothing is drawn.
    ASSERT_TRUE(m_players.Set(7, Player("Bob")));
    DrawFrame(*model);
    const auto pixels = Pixels();
    EXPECT_TRUE(IsClear(At(pixels, 128, 128)));
}

}  // namespace
}  // namespace mrv
