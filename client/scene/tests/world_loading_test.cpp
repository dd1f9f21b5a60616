// The world-loading overlay's state changes and messages, and the local player's start.
#include <gtest/gtest.h>

#include <string>

#include "client/scene/EntityLists.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/WorldLoadingModule.h"

namespace mrv {
namespace {

// The state being left matters as much as the one entered: 30 raises the overlay when reached from
// 10 or 20, but not when reached from 35, 36 or 37.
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
        // Set beforehand so that a cleared flag can be told from one that was never set; rows that
        // show no overlay must leave it set and the status at -1.
        module.SetReadyReceived();
        module.OnMainStateChange(c.from, c.to);
        EXPECT_EQ(module.OverlayShown(), c.shown);
        EXPECT_EQ(module.ReadyReceived(), !c.shown);
        EXPECT_EQ(module.Status(), c.shown ? 5 : -1);
    }
    WorldLoadingModule module;
    module.OnMainStateChange(20, 30);
    for (int32_t state : {10, 20}) {
        // Raised again on each pass, because the previous transition out of 30 has already hidden
        // it.
        module.SetOverlayShown(true);
        module.OnMainStateChange(30, state);
        EXPECT_FALSE(module.OverlayShown()) << state;
    }
}

TEST(WorldLoadingModule, TheLoadingMessageFollowsTheLanguageAndAKeptStatusKeepsItsText)
{
    // Indexed by language number: 4 and 5 give an empty text, while 7 gives the same English text
    // as 0.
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
    // Statuses 0 and 4 survive the change from 30 to 37 and leave the text empty; -1 and 9 are
    // replaced by 5, which brings the loading message.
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

}  // namespace
}  // namespace mrv
