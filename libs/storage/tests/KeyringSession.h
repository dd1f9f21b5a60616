// The main of a test program that needs the Secret Service: it re-runs itself under a private
// D-Bus session with an unlocked gnome-keyring (or a stand-in service that never answers) and a
// private HOME (removed afterwards), then runs its tests there. Listing the tests needs no
// session.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "storage/tests/StorageTestSupport.h"

namespace mrv::testing {

// Starts the unlocked daemon, then waits (up to about 30 s) until it owns the Secret Service
// name: the daemon claims it some time after its start command returns, and a test asking
// sooner would have D-Bus start a second daemon, which can read the first one's half-written
// keyring and then wait for a password prompt nobody answers.
inline constexpr const char kSessionScript[] =
    "echo -n PW | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; "
    "i=0; while [ $i -lt 300 ] && ! dbus-send --session --print-reply --dest=org.freedesktop.DBus "
    "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null "
    "| grep -q 'boolean true'; do sleep 0.1; i=$((i + 1)); done; "
    "\"$0\" \"$@\"; rc=$?; rm -rf \"$HOME\"; exit $rc";

// A stand-in Secret Service that owns its name and never answers a call (no main loop reads
// its connection), as a keyring waiting for a prompt nobody sees; up to about 30 s for it to
// own the name. Needs python3-dbus, for the system's own python3.
inline constexpr const char kStalledServiceScript[] =
    "/usr/bin/python3 -c 'import dbus, signal; bus = dbus.SessionBus(); "
    "bus.request_name(\"org.freedesktop.secrets\", dbus.bus.NAME_FLAG_DO_NOT_QUEUE); signal.pause()' & "
    "i=0; while [ $i -lt 300 ] && ! dbus-send --session --print-reply --dest=org.freedesktop.DBus "
    "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null "
    "| grep -q 'boolean true'; do sleep 0.1; i=$((i + 1)); done; "
    "\"$0\" \"$@\"; rc=$?; kill $! 2>/dev/null; rm -rf \"$HOME\"; exit $rc";

// Re-runs the program under a private D-Bus session (and a private HOME) in which script runs
// first and then execs the program; listing the tests needs no session.
inline int RunTestsInSession(int argc, char** argv, const char* script) {
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing |= std::string(argv[i]).rfind("--gtest_list_tests", 0) == 0;
    if (!listing && ::getenv("MRV_KEYRING_SESSION") == nullptr) {
        std::string home = MakeTempDir();
        std::string keyrings = home + "/.local/share/keyrings";
        if (std::system(("mkdir -p '" + keyrings + "'").c_str()) != 0) return 2;
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("MRV_KEYRING_SESSION", "1", 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        std::vector<char*> args = {const_cast<char*>("dbus-run-session"), const_cast<char*>("--"),
                                   const_cast<char*>("sh"), const_cast<char*>("-c"),
                                   const_cast<char*>(script)};
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execvp("dbus-run-session", args.data());
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

inline int RunTestsInKeyringSession(int argc, char** argv) { return RunTestsInSession(argc, argv, kSessionScript); }

}  // namespace mrv::testing
