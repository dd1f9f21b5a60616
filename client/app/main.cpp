// Process entry of the client.
#include "app/ProcessEntry.h"
#include "client/app/ClientApp.h"

namespace {
mrv::BaseApp* MakeClientApp() { return new mrv::ClientApp(); }
}  // namespace

int main(int argc, char** argv) {
    return mrv::RunApplication(argc, argv, &MakeClientApp, reinterpret_cast<const void*>(&main));
}
