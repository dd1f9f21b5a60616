// The client's launch mode as the definition lists receive it: the game the launch parameters
// name, one of the fixed rows of the game table, which records compare by address. Its first
// byte is the low byte of the game id the login block sends; the first game's row is the live
// mode.
#pragma once

#include "core/config/ProductTables.h"

namespace mrv {

using LaunchModeDescriptor = GameRecord;

inline bool IsLiveLaunchMode(const LaunchModeDescriptor* mode) { return mode == GameTable::Thornvale; }

}  // namespace mrv
