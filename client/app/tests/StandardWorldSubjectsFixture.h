// The standard-world fixtures of the option-menu instruction cases: the running client with its
// own script system, and the same with a second player the game server lists.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/GameClient.h"
#include "client/app/tests/StandardWorldClient.h"
#include "client/app/tests/StandardWorldScripts.h"
#include "client/script/Script.h"
#include "client/script/ScriptState.h"
#include "client/script/ScriptSystem.h"
#include "client/script/tests/ScriptTestSupport.h"
#include "client/ui/menu/Minimenu.h"
#include "core/tests/TestTools.h"

namespace mrv {

struct SubjectWorldTag {};

template <>
class ClientAppTestAccessT<SubjectWorldTag> {
public:
    static ScriptSystem* Scripts(ClientApp& a) { return a.m_ScriptSystem.get(); }
};

namespace {

using ScriptAccess = ClientAppTestAccessT<SubjectWorldTag>;

using Stacks = test::ScriptStacks;

class StandardWorldSubjects : public ::testing::Test, public test::StandardWorldClient {
protected:
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(PrepareScript("mrv_standardworld_subjects", s_dir, s_script)); }

    void SetUp() override { SetUpClient(); }
    void TearDown() override { TearDownClient(); }

    // Runs text on the client's script system; its stacks when it ended.
    Stacks Run(const std::string& text) { return test::RunWorldScript(ScriptAccess::Scripts(*app), m_assembled, text); }

    // A right press at (x, y) given to the client's mouse, then frames until the menu shows.
    bool RightPressAt(int32_t x, int32_t y) { return test::RightPressWorldAt(*this, x, y); }

    std::map<std::string, std::string> m_assembled;
    static inline std::string s_dir, s_script;
};

// A second player the game server lists: index 7, named "Wanderer", three tiles east of the
// start tile (its square in the world-entry block, its tile in the player update's outside
// record, its name in its appearance block, written by tools/gameserver's appearance writer).
class StandardWorldServedPlayer : public StandardWorldSubjects {
protected:
    static constexpr int32_t kIndex = 7;

    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(PrepareScript("mrv_standardworld_served_player", s_playerDir, s_playerScript));
        const std::string others = s_playerDir + "/others.json";
        const std::string update = s_playerDir + "/served-update.json";
        // The square of (3203, 3200) is (50, 50); speed code 0, level 0.
        std::ofstream(others) << "{\"" << kIndex << "\": [0, 0, 50, 50]}";
        int status = -1;
        const std::string out = test::RunCommand(
            "cd " + std::string(MRV_SOURCE_DIR) + "/tools/gameserver && python3 -B -c '"
            "import json, sys, world_entry\n"
            "from gamesrv import appearance\n"
            "import content, world\n"
            "slots = [None] * len(content.BODY_SLOT_KINDS)\n"
            "for kit, slot in enumerate(content.SENT_BODY_SLOTS): slots[slot] = (\"kit\", kit)\n"
            "other = appearance.appearance(appearance.body(content.BODY_SLOT_KINDS, slots, "
            "colours=world.PLAYER_COLOUR_BYTES), \"Wanderer\", levels=(5, -1, -1))\n"
            // Pass 2 lists the players outside the view in index order (1 to 2047 but the local
            // 291): a skip of 5 passes over 6 of them (indexes 1 to 6), the outside record adds
            // index 7 at tile (3, 0) of its square with a block group, a skip of 2038 passes the
            // other 2039.
            "print(json.dumps({\"passes\": [[{\"view\": {\"blocks\": 1, \"move\": 0}}], [], "
            "[{\"skip\": 5}, {\"outside\": {\"kind\": 0, \"x\": 3, \"z\": 0, \"blocks\": 1}}, "
            "{\"skip\": 2038}], []], "
            "\"blocks\": [{\"appearance\": world_entry.standard_look().hex()}, {\"appearance\": other.hex()}]}))\n"
            "' > " + update,
            &status);
        ASSERT_EQ(status, 0) << out;
        const std::string local = "local=291";
        const size_t at = s_playerScript.find(local);
        ASSERT_NE(at, std::string::npos) << s_playerScript;
        s_playerScript.insert(at + local.size(), ",others=" + others);
        const std::string named = "player-update ";
        const size_t line = s_playerScript.find(named);
        ASSERT_NE(line, std::string::npos);
        const size_t end = s_playerScript.find('\n', line);
        s_playerScript.replace(line + named.size(), end - line - named.size(), update);
    }

    static inline std::string s_playerDir, s_playerScript;
};

}  // namespace
}  // namespace mrv
