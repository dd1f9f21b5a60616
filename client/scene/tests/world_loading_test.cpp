// The world-loading overlay's state changes and messages, and the local player's start.
#include <gtest/gtest.h>

#include <string>

#include "client/scene/EntityLists.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/WorldLoadingModule.h"

namespace mrv {
namespace {

TEST(WorldLoadingModule, EnteringAWorldOrSwitchingShowsTheOverlayAndClearsTheReadyFlag)
{
    struct Case {
        int32_t from, to;
        bool shown;
    } cases[] = {
        {10, 30, true}, {20, 30, true}, {30, 37, true}, {35, 37, true},
        {35, 30, false}, {36, 30, false}, {37, 30, false}, {30, 35, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        WorldLoadingModule module;
        module.SetReadyReceived();
        module.OnMainStateChange(c.from, c.to);
        EXPECT_EQ(module.OverlayShown(), c.shown);
        EXPECT_EQ(module.ReadyReceived(), !c.shown);
        EXPECT_EQ(module.Status(), c.shown ? 5 : -1);
    }
    WorldLoadingModule module;
    module.OnMainStateChange(20, 30);
    for (int32_t state : {10, 20}) {
        module.SetOverlayShown(true);
        module.OnMainStateChange(30, state);
        EXPECT_FALSE(module.OverlayShown()) << state;
    }
}

TEST(WorldLoadingModule, TheLoadingMessageFollowsTheLanguageAndAKeptStatusKeepsItsText)
{
    const char* expected[] = {
        "Loading - please wait.", "Ladevorgang - bitte warte.", "Chargement en cours. Veuillez patienter.",
        "Carregando. Aguarde.", "", "", "Cargando. Por favor, espera.", "Loading - please wait.",
    };
    for (int32_t language = 0; language < 8; ++language) {
        SCOPED_TRACE(language);
        WorldLoadingModule module([language] { return language; });
        module.OnMainStateChange(10, 30);
        EXPECT_EQ(module.StatusText(), expected[language]);
    }
    struct Case {
        int32_t status;
        int32_t after;
        bool text;
    } cases[] = {{-1, 5, true}, {0, 0, false}, {4, 4, false}, {5, 5, true}, {9, 5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        WorldLoadingModule module([] { return 1; });
        module.SetStatus(c.status);
        module.OnMainStateChange(30, 37);
        EXPECT_EQ(module.Status(), c.after);
        EXPECT_EQ(module.StatusText(), c.text ? "Ladevorgang - bitte warte." : "");
    }
}

TEST(PlayerUpdateDecoder, TheStartIsTwoLevelBitsAndTwoFourteenBitTilesInFourBytes)
{
    PlayerUpdateDecoder players;
    PlayerUpdateDecoder decoder(&players);
    PacketT in(5);
    // 11 | 11111111111111 | 00000000000001 | 00, then one more byte.
    const uint8_t bytes[] = {0xFF, 0xFF, 0x00, 0x04, 0x99};
    in.WriteBytes(bytes, sizeof bytes);
    in.position = 0;
    ASSERT_TRUE(decoder.ReadLocalPlayerStart(in));
    EXPECT_EQ(in.position, 4u);
    EXPECT_EQ(decoder.Start().level, 3);
    EXPECT_EQ(decoder.Start().tileX, 0x3FFF);
    EXPECT_EQ(decoder.Start().tileZ, 1);
    EXPECT_FALSE(players.Get(0)) << "no local player index yet: nobody is placed";

    decoder.SetLocalIndex(2047);
    in.position = 0;
    ASSERT_TRUE(decoder.ReadLocalPlayerStart(in));
    const std::shared_ptr<PlayerEntity>& player = players.Get(2047);
    ASSERT_TRUE(player);
    EXPECT_EQ(player->level, 3);
    EXPECT_EQ(player->tileX, 0x3FFF);
    EXPECT_EQ(player->tileZ, 1);

    in.position = 2;
    EXPECT_FALSE(decoder.ReadLocalPlayerStart(in)) << "three bytes left";
    EXPECT_EQ(in.position, 2u);
    EXPECT_FALSE(in.Failed());
}

}  // namespace
}  // namespace mrv
