// The client as the script runtime sees it: error reports through the client error reporter
// the variable stores of domains 0, 2, 6 and the group channel, and the interface list.
#pragma once

#include <memory>

#include "client/script/ScriptClient.h"

namespace mrv {

class ClientApp;

std::unique_ptr<ScriptClient> MakeClientScriptClient(ClientApp& app);

}  // namespace mrv
