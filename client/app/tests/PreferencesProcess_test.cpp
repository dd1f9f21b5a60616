// The preferences of a first run: scripts/run.sh's servers and client under a fresh HOME, ended
// by a close request; sqlite3 then reads the "Config" table, and its rows are what
// client/prefs/tests/config_rows.py works out from the preference tables and the capabilities
// hal_probe prints for this display. A second run over seeded damaged rows and over a file of
// random bytes exits 0 with the defaults in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "client/app/tests/ClientProcessSupport.h"

namespace mrv::test {
namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class PreferencesProcess : public ClientProcessTest {
protected:
    std::string SettingsDir() const { return home.path + "/Morvath/Thornvale"; }
    std::string SettingsFile() const { return SettingsDir() + "/Settings.kcache"; }
    // One run of the run script until the preferences have loaded, ended by a close request.
    void RunOnce(std::string& output) {
        Child run;
        ASSERT_TRUE(run.Start({home.Env(), "MRV_RUN_DIR=" + folder + "/run",
                               std::string("MRV_BUILD_DIR=") + MRV_BUILD_DIR, "MRV_LOG=1"},
                              {"/usr/bin/setsid", "/bin/bash", std::string(MRV_SOURCE_DIR) + "/scripts/run.sh"}));
        const bool loaded = WaitUntil([&] { return Has(run.Output(), "Preferences: the \"Config\" table loaded"); },
                                      180000);
        const std::string clientPid = Shell("pgrep -P " + std::to_string(run.pid) + " -x morvath");
        const unsigned long window = clientPid.empty() ? 0 : WaitForWindow(pid_t(std::stoi(clientPid)), 20);
        if (window != 0) Shell("wmctrl -i -c " + std::to_string(window));
        const int status = run.Wait(60);
        output = run.Output();
        ASSERT_TRUE(loaded) << output;
        ASSERT_NE(window, 0u) << output;
        EXPECT_EQ(status, 0) << output;
    }
    std::string Rows() {
        return Shell("sqlite3 '" + SettingsFile() +
                     "' \"SELECT CAST(KEY AS TEXT) || '|' || CAST(DATA AS TEXT) FROM Config ORDER BY 1\"");
    }
    // The rows a first run writes on this display's device. This build has no class yet for the
    // volumetric-scattering block (48) that the ranges ask, so it is not available.
    std::string ExpectedRows() {
        const std::string probe = folder + "/probe.txt";
        Shell(std::string(MRV_BUILD_DIR) + "/libs/hal/render/OGL/hal_probe > '" + probe + "' 2>&1");
        return Shell("/usr/bin/python3 -B '" + std::string(MRV_SOURCE_DIR) + "/client/prefs/tests/config_rows.py' '" +
                     probe + "'");
    }
};

TEST_F(PreferencesProcess, AFirstRunWritesEveryRowAsTheDeviceAllows) {
    std::string output;
    RunOnce(output);
    const std::string rows = Rows();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 87) << rows;
    EXPECT_EQ(rows, ExpectedRows());
}

TEST_F(PreferencesProcess, DamagedRowsAndARandomFileLeaveTheDefaults) {
    const std::string sql =
        "PRAGMA application_id=1919903828;PRAGMA user_version=2;"
        "CREATE TABLE Config(KEY      STRING PRIMARY KEY UNIQUE,DATA     TEXT);"
        "INSERT INTO Config VALUES(CAST('Version' AS BLOB),'8'),(CAST('Bloom' AS BLOB),'abc'),"
        "(CAST('MaxForegroundFps' AS BLOB),'12x'),(CAST('InterfaceScale' AS BLOB),'99999999999'),"
        "(CAST('Shadows_MaxLower' AS BLOB),'x');";
    ASSERT_EQ(std::system(("mkdir -p '" + SettingsDir() + "' && sqlite3 '" + SettingsFile() + "' \"" + sql + "\"").c_str()),
              0);
    std::string output;
    RunOnce(output);
    for (const char* key : {"Bloom", "MaxForegroundFps", "InterfaceScale", "Shadows_MaxLower"}) {
        const std::string needle = std::string("\"") + key + "\" holds";
        const size_t first = output.find(needle);
        EXPECT_NE(first, std::string::npos) << key << "\n" << output;
        EXPECT_EQ(output.find(needle, first + 1), std::string::npos) << key;
    }
    // The defaults held after the run, as a first run writes them (no row was lost).
    const std::string expected = ExpectedRows();
    EXPECT_EQ(Rows(), expected);

    // A file of random bytes: kept aside, the defaults loaded, a clean exit.
    {
        std::ofstream out(SettingsFile(), std::ios::binary | std::ios::trunc);
        std::mt19937 random(131);
        for (int i = 0; i < 16384; ++i) out.put(char(random() & 0xFF));
    }
    RunOnce(output);
    EXPECT_EQ(std::system(("test -f '" + SettingsFile() + ".corrupt'").c_str()), 0);
    EXPECT_EQ(Rows(), expected);
}

}  // namespace
}  // namespace mrv::test
