// The account tokens the launcher hands over in the environment (MV_ACCESS_TOKEN and
// MV_REFRESH_TOKEN). The process takes them out of the environment at its start, before any
// thread runs (unsetenv is not safe while another thread reads the environment); the login
// module takes them from here once.
#pragma once

#include <string>

namespace mrv {

struct LauncherTokens {
    std::string access;
    std::string refresh;
};

// Moves both variables out of the environment into the holder (replacing what it held). Call
// while the process has one thread.
void TakeLauncherTokensFromEnvironment();

// The held tokens, moved out: the holder is empty afterwards.
LauncherTokens TakeLauncherTokens();

}  // namespace mrv
