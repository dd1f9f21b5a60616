// Shared pieces of the start-up tests: the test's key folder (made by scripts/make-keys.sh),
// the loopback web service with a launch configuration template, and key files to start with.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "net/tests/ChildProcess.h"

namespace mrv::test {

inline std::string KeysDir() { return MRV_CLIENT_KEYS_DIR; }
inline std::string KeyFile() { return KeysDir() + "/keys"; }

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The key file without the master-index pair.
inline std::string WriteKeysWithoutMasterIndex(const std::string& folder) {
    std::ifstream in(KeyFile());
    const std::string path = folder + "/keys-no-master";
    std::ofstream out(path);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("master_index_", 0) != 0) out << line << "\n";
    }
    return path;
}

// The loopback web service serving a launch configuration; the port it took.
struct WebService {
    ChildProcess process;
    int port = -1;
    std::string requestLog;

    // lines: the template's lines; "${port}" is the port the service took.
    bool Start(const std::string& folder, const std::vector<std::string>& lines,
               const std::vector<std::string>& extraArgs = {}) {
        const std::string templatePath = folder + "/launch.ws";
        {
            std::ofstream out(templatePath);
            for (const std::string& line : lines) out << line << "\n";
        }
        requestLog = folder + "/requests.log";
        std::vector<std::string> argv = {MRV_WEBSERVER_PATH, "--port", "0", "--launch-config", templatePath,
                                         "--request-log", requestLog};
        argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
        if (!process.Start(argv)) return false;
        const std::string line = process.ReadLine(10000);
        if (line.rfind("port ", 0) != 0) return false;
        port = std::atoi(line.c_str() + 5);
        return port > 0;
    }
    std::vector<std::string> Requests() const { return ReadLines(requestLog); }

};

}  // namespace mrv::test

