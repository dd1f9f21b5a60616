// Process entry of the client.
#include "app/ProcessEntry.h"
#include "client/app/ClientApp.h"
#include "client/login/LauncherTokens.h"

namespace {
mrv::BaseApp* MakeClientApp() { return new mrv::ClientApp(); }
}  // namespace

int main(int argc, char** argv) {
    // While this is the only thread: the environment is changed here and never later.
    mrv::TakeLauncherTokensFromEnvironment();
    return mrv::RunApplication(argc, argv, &MakeClientApp, reinterpret_cast<const void*>(&main));
}
