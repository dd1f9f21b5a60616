// A home whose per-user store already holds the first start's graphics auto-setup: the standard
// login screen's client variable that marks the GPU test run as done (variable 3 of domain 2,
// persisted in the "vt-varc" table; AUTO_SETUP_VAR of tools/contentpack/standard/interfaces.py).
// A client started there shows the login fields at once, at the levels the "Config" table holds
// (the defaults when it holds none), instead of measuring the machine first.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace mrv::test {

inline constexpr const char* kAutoSetupVarKey = "3";

// Writes the mark into HOME's store of the game folder (the file's stamp as the client writes
// it); true when sqlite3 succeeded.
inline bool StoreAutoSetupDone(const std::string& home, const std::string& game = "Thornvale")
{
    const std::string dir = home + "/Morvath/" + game;
    const std::string sql = std::string("PRAGMA application_id=1919903828;PRAGMA user_version=2;"
                                        "CREATE TABLE IF NOT EXISTS \\\"vt-varc\\\"(KEY      STRING PRIMARY KEY "
                                        "UNIQUE,DATA     TEXT);INSERT OR REPLACE INTO \\\"vt-varc\\\" VALUES(CAST('") +
                            kAutoSetupVarKey + "' AS BLOB),CAST('1' AS BLOB));";
    // A client of a test running beside this one may hold the store's lock for a moment.
    const std::string command =
        "mkdir -p '" + dir + "' && sqlite3 -cmd '.timeout 10000' '" + dir + "/Settings.kcache' \"" + sql + "\"";
    return std::system(command.c_str()) == 0;
}

// The mark as the store holds it ("1\n" once the run has ended), read with sqlite3.
inline std::string StoredAutoSetupMark(const std::string& home, const std::string& game = "Thornvale")
{
    std::string out;
    const std::string command = "sqlite3 -cmd '.timeout 10000' '" + home + "/Morvath/" + game +
                                "/Settings.kcache' \"SELECT CAST(DATA AS TEXT) FROM 'vt-varc' WHERE CAST(KEY AS TEXT)='" +
                                kAutoSetupVarKey + "'\" 2>/dev/null";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

// The mark taken out of HOME's store again: a client started there measures the machine as on a
// first start. True when the store holds no mark afterwards.
inline bool ForgetAutoSetupDone(const std::string& home, const std::string& game = "Thornvale")
{
    const std::string file = home + "/Morvath/" + game + "/Settings.kcache";
    const std::string command = "test -e '" + file + "' && sqlite3 -cmd '.timeout 10000' '" + file +
                                "' \"DELETE FROM 'vt-varc' WHERE CAST(KEY AS TEXT)='" + kAutoSetupVarKey +
                                "'\" >/dev/null 2>&1";
    (void)std::system(command.c_str());
    return StoredAutoSetupMark(home, game).empty();
}

}  // namespace mrv::test
