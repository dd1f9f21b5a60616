// Test helper: a client application brought into the game in the local environment, one given
// just the launch parameters a server selection needs, and the release of a started one.
#pragma once

#include <memory>

#include "app/BaseApp.h"
#include "client/app/ClientApp.h"
#include "client/audio/SoundManager.h"
#include "core/system/Args.h"
#include "core/thread/WorkerRegistry.h"

namespace mrv::test {

// Complete launch parameters for the local environment (no content fetch), then one tick: the
// game has started when this returns true. The application's device must answer as one that
// can render.
inline bool StartGame(ClientApp& app)
{
    app.SetRunning(true);
    SystemInitParams params;
    for (const char* a : {"morvath", "35", "http://127.0.0.1:9/", "27", "1", "5", "0", "6", "0", "25", "4"}) {
        params.args.Append(a);
    }
    if (!app.StartUpStep(params)) return false;
    app.Tick(true);
    return app.IsGameStarted();
}

// The launch parameters name game 0; the server selection is made from them.
inline ServerSelection* CreateGameZeroServerSelection(ClientApp& app)
{
    Args args;
    args.Append("morvath");
    args.Append("5");
    args.Append("0");
    app.GetLaunchParameters().Parse(args);
    return app.CreateServerSelection();
}

// What a test's tear-down releases of a started application: its start-up callbacks, the
// application, the sound manager, and the callbacks its workers left behind.
inline void ReleaseStartedApp(std::unique_ptr<ClientApp>& app)
{
    if (app) app->ReleaseStartupCallbacks();
    app.reset();
    SoundManager::DestroyInstance();
    WorkerRegistry::Instance().RunCallbacks();
}

}  // namespace mrv::test
