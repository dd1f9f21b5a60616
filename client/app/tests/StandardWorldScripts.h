// What the in-process standard-world tests do on the running client: a script assembled from
// text run on the client's own script system, and a right press given to its mouse.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/GameClient.h"
#include "client/app/tests/StandardWorldClient.h"
#include "client/script/Script.h"
#include "client/script/ScriptState.h"
#include "client/script/ScriptSystem.h"
#include "client/script/tests/ScriptTestSupport.h"
#include "client/ui/menu/Minimenu.h"

namespace mrv::test {

// What a run left: its stacks, bottom first.
struct ScriptStacks {
    std::vector<int32_t> ints;
    std::vector<std::string> strings;
};

// Runs text on the script system; its stacks when it ended. Each text is assembled once into
// the cache: the waits of the tests run the same scripts frame after frame.
inline ScriptStacks RunWorldScript(ScriptSystem* scripts, std::map<std::string, std::string>& cache,
                                   const std::string& text)
{
    EXPECT_NE(scripts, nullptr);
    ScriptStacks out;
    if (scripts == nullptr) return out;
    std::string& bytes = cache[text];
    if (bytes.empty()) bytes = Assemble("script \"t\"\n" + text);
    PacketT group = GroupOf(bytes);
    auto script = std::make_shared<Script>(1);
    EXPECT_EQ(Script::Decode(*script, group, nullptr), ArchiveStatus::Ready) << text;
    PooledScriptState* state = scripts->AcquireState(script);
    EXPECT_NE(state, nullptr);
    if (state == nullptr) return out;
    scripts->StartRun(script, ScriptSystem::kRunBudget, *state);
    out.strings.resize(state->StringCount());
    for (uint32_t i = 0; i < state->StringCount(); ++i) out.strings[i] = std::string(state->StringEntry(i).AsString());
    out.ints.resize(state->IntCount());
    for (size_t i = out.ints.size(); i-- > 0;) out.ints[i] = state->PopInt();
    return out;
}

// A right press at (x, y) given to the client's mouse, then frames until the menu shows.
inline bool RightPressWorldAt(StandardWorldClient& world, int32_t x, int32_t y)
{
    GameClient* client = world.app->GetGameClient();
    Minimenu* menu = world.app->GetMinimenu();
    if (client == nullptr || menu == nullptr) return false;
    client->mouse.OnMove(float(x), float(y));
    world.Frame();
    client->mouse.OnRightDown(float(x), float(y));
    client->mouse.OnRightUp(float(x), float(y));
    return world.FramesUntil([&] { return menu->IsOpen() || menu->IsShown(); }, 30);
}

}  // namespace mrv::test
