// The main of a test program that needs the Secret Service: it re-runs itself under a private
// D-Bus session with an unlocked gnome-keyring and a private HOME (removed afterwards), then
// runs its tests there. Listing the tests needs no session.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "storage/tests/StorageTestSupport.h"

namespace mrv::testing {

inline int RunTestsInKeyringSession(int argc, char** argv) {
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
                                   const_cast<char*>("echo -n PW | gnome-keyring-daemon --unlock --components=secrets "
                                                     ">/dev/null 2>&1; \"$0\" \"$@\"; rc=$?; rm -rf \"$HOME\"; exit $rc")};
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execvp("dbus-run-session", args.data());
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace mrv::testing
