// Reads glxinfo's core-profile lines (run under the same environment as the test).
#pragma once

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace mrv::test {

// Runs glxinfo through the shell and turns its text into values that the probe tests compare with
// the device's own. The whole output is collected first and then read line by line: single values
// are found by their prefix, while the extension list is followed with a flag across its indented
// lines. Only the vendor and core version decide ok, so the other fields may be empty even when it
// is true.
struct GlxInfo {
    std::string vendor, renderer, coreVersion, coreGlslVersion;
    std::set<std::string> coreExtensions;
    bool ok = false;
};

// The shell runs the command, so callers can put environment settings in front and redirect
// standard error. A pipe that cannot be opened gives an empty string, just like a command that
// prints nothing; the exit status is dropped.
inline std::string RunCommand(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
            out.append(buffer, n);
        }
        pclose(pipe);
    }
    return out;
}

// An empty result means either that the key does not start the line or that nothing follows it.
inline std::string After(const std::string& line, const std::string& key) {
    return line.compare(0, key.size(), key) == 0 ? line.substr(key.size()) : std::string();
}

inline GlxInfo ReadGlxInfo() {
    GlxInfo info;
    std::istringstream in(RunCommand("glxinfo 2>/dev/null"));
    std::string line;
    bool inCoreExtensions = false;
    while (std::getline(in, line)) {
        if (inCoreExtensions) {
            // The line that ends the list is not swallowed: it falls through to the prefix tests
            // below.
            if (line.empty() || line[0] != ' ') {
                inCoreExtensions = false;
            } else {
                std::string token;
                std::istringstream words(line);
                while (std::getline(words, token, ',')) {
                    const size_t b = token.find_first_not_of(' ');
                    if (b != std::string::npos) {
                        info.coreExtensions.insert(token.substr(b));
                    }
                }
                continue;
            }
        }
        std::string v;
        if (!(v = After(line, "OpenGL vendor string: ")).empty()) {
            info.vendor = v;
        } else if (!(v = After(line, "OpenGL renderer string: ")).empty()) {
            info.renderer = v;
        } else if (!(v = After(line, "OpenGL core profile version string: ")).empty()) {
            info.coreVersion = v;
        } else if (!(v = After(line, "OpenGL core profile shading language version string: ")).empty()) {
            info.coreGlslVersion = v;
        } else if (line == "OpenGL core profile extensions:") {
            inCoreExtensions = true;
        }
    }
    info.ok = !info.vendor.empty() && !info.coreVersion.empty();
    return info;
}

}  // namespace mrv::test
