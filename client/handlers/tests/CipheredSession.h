// Test helper: a game-server session over the dispatcher's world connection, ciphered with the
// session key 1 2 3 4 that the scripts' "seed 1 2 3 4" line gives, and its log lines.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "client/protocol/ServerConnection.h"
#include "core/log/Logger.h"

namespace mrv::test {

// Connects to the server's world port (bounded wait) and installs the session ciphers; false
// when the connection did not come up.
inline bool ConnectCiphered(ServerConnection& world, uint16_t port)
{
    world.Connect("127.0.0.1", port);
    for (int i = 0; i < 10000 && world.IsConnecting(); ++i) usleep(500);
    if (!world.IsConnected()) return false;
    static constexpr uint32_t kSessionKey[4] = {1, 2, 3, 4};
    world.InstallSessionCiphers(kSessionKey);
    return true;
}

// Runs step (one pass of the dispatcher; true once the session is over) every 0.5 ms for at
// most 20 s with the logger on; the log lines written meanwhile come back.
inline std::string LoggedSession(const std::function<bool()>& step)
{
    Logger::Instance().SetOutputEnabled(true);
    ::testing::internal::CaptureStderr();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline && !step()) usleep(500);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    Logger::Instance().SetOutputEnabled(false);
    return logged;
}

}  // namespace mrv::test
