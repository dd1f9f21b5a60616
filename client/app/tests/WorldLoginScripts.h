// Test helper: the game server's lobby and world login replies as the in-process world tests
// script them (the records after their trust byte, hex), over the handshake both logins share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/tests/TestTools.h"

namespace mrv::test {

// The main state the client shows its login screen in.
constexpr int32_t kLoginScreen = 10;

// The launch page's parameters naming the loopback servers: the game server's world and lobby
// ports and the content server's addresses (its HTTP port is its node id + 7000).
inline std::vector<std::string> LaunchParams(int worldPort, int lobbyPort, const std::string& contentHttpBase,
                                             const std::string& contentPlain, const std::string& contentSecure)
{
    const auto port = [](const std::string& address) { return address.substr(address.rfind(':') + 1); };
    const std::string contentNode = std::to_string(std::stoi(port(contentHttpBase)) - 7000);
    const std::string world = std::to_string(worldPort);
    const std::string lobby = std::to_string(lobbyPort);
    return {"param=35=http://127.0.0.1:${port}/", "param=27=1", "param=5=0", "param=6=0", "param=25=4",
            "param=57=2500", "param=2=3", "param=45=" + world, "param=46=" + world, "param=47=" + lobby,
            "param=48=" + lobby, "param=38=" + contentNode, "param=41=" + port(contentPlain),
            "param=42=" + port(contentSecure)};
}

// The text as code-page bytes with its closing 0.
inline std::string HexOfText(const std::string& text)
{
    return Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size()) + "00";
}

// The hex preceded by its byte count in one or two bytes.
inline std::string Sized(const std::string& hex, int bytes = 1)
{
    char length[8];
    std::snprintf(length, sizeof length, bytes == 1 ? "%02x" : "%04x", unsigned(hex.size() / 2));
    return length + hex;
}

// The lobby reply record after its trust byte; node 0xFFFF names no default world.
inline std::string LobbyRecord()
{
    return std::string("05") + "06" + "01" + "000010" + "fd" + "01" + "00" + "0000000000100000" + "0000001000" +
           "03" + "00000011" + "ffffffff" + "0012" + "0013" + "0016" + "00000017" + "15" + "0014" + "0019" + "01" +
           "00" + HexOfText("lobby text") + "1c" + "0000001d" + "ffff" + "01" + "aa01" + "aa02";
}

// The world reply record after its trust byte; the local player's index is 0x0123.
inline std::string WorldRecord()
{
    return std::string("03") + "04" + "01" + "01" + "00" + "01" + "0123" + "01" + "fffffe" + "00" + HexOfText("") +
           "000102030405";
}

inline const std::string kLoginHandshake = "send 00 0102030405060708\n";

// Lobby logins: the account table decides, a good account gets reply 2 and its record; the
// server then runs the script lines after.
inline std::string LobbyScriptThen(const std::string& after)
{
    return kLoginHandshake + "login-read\naccount-reply lobby\nsend 02\nsend " + Sized("00" + LobbyRecord()) +
           "\nlogin-done\n" + after;
}

// The same, the server then waiting waitMs.
inline std::string LobbyScript(int waitMs) { return LobbyScriptThen("wait " + std::to_string(waitMs) + "\n"); }

// The game server's login files in dir: the login key's text ("login.txt", as openssl prints
// it) and the account table ("accounts", one "name password answer" line each). False when
// either cannot be written.
inline bool WriteLoginServerFiles(const std::string& dir, const std::string& accounts)
{
    int status = -1;
    RunCommand("openssl rsa -in " + std::string(MRV_CONTENT_KEYS_DIR) + "/login.pem -text -noout > " + dir +
                   "/login.txt 2>/dev/null",
               &status);
    if (status != 0) return false;
    std::FILE* file = std::fopen((dir + "/accounts").c_str(), "w");
    if (file == nullptr) return false;
    const bool written = std::fputs(accounts.c_str(), file) >= 0;
    return std::fclose(file) == 0 && written;
}

}  // namespace mrv::test
