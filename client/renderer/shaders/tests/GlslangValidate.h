// Runs glslangValidator over a stage text written to a scratch file; the suffix (".vert",
// ".frag") names the stage.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>

#include <stdlib.h>
#include <unistd.h>

namespace mrv::test {

// The validator's exit status (0: valid); its messages are appended to output.
inline int Validate(const std::string& text, const char* suffix, std::string& output) {
    char path[] = "/tmp/mrv_stage_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return -1;
    close(fd);
    const std::string file = std::string(path) + suffix;
    std::rename(path, file.c_str());
    std::ofstream(file) << text;
    FILE* p = popen(("glslangValidator " + file + " 2>&1").c_str(), "r");
    char buffer[512];
    while (p && fgets(buffer, sizeof buffer, p)) output += buffer;
    const int status = p ? pclose(p) : -1;
    std::remove(file.c_str());
    return status;
}

// Both stages compiled and linked by the validator (-l); its exit status (0: valid).
inline int ValidateLinked(const std::string& vertexText, const std::string& fragmentText, std::string& output) {
    char path[] = "/tmp/mrv_pair_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return -1;
    close(fd);
    const std::string vertex = std::string(path) + ".vert", fragment = std::string(path) + ".frag";
    std::ofstream(vertex) << vertexText;
    std::ofstream(fragment) << fragmentText;
    FILE* p = popen(("glslangValidator -l " + vertex + " " + fragment + " 2>&1").c_str(), "r");
    char buffer[512];
    while (p && fgets(buffer, sizeof buffer, p)) output += buffer;
    const int status = p ? pclose(p) : -1;
    std::remove(vertex.c_str());
    std::remove(fragment.c_str());
    std::remove(path);
    return status;
}

}  // namespace mrv::test
