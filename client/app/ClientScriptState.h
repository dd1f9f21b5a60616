// The client application's answers to the camera and client-state instructions.
#pragma once

#include <memory>

#include "client/script/ScriptClientState.h"

namespace mrv {

class ClientApp;

std::unique_ptr<ScriptClientState> MakeClientScriptState(ClientApp& app);

}  // namespace mrv
