// Helpers of the shader tests: glslangValidator over a stage text, and an effect block that
// counts its uniform-block bindings.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>

#include <stdlib.h>
#include <unistd.h>

#include "client/renderer/lighting/EffectBlock.h"

namespace mrv::test {

// glslangValidator's exit status for the text in a file with the stage's suffix (".vert",
// ".frag"); its messages are appended to output.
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

class BlockBindingCounter final : public RendererEffectBlock {
public:
    explicit BlockBindingCounter(int& count) : RendererEffectBlock(nullptr, nullptr), m_count(count) {}
    void BindUniformBlock(ShaderProgram_OGL&) override { ++m_count; }
    int& m_count;
};

}  // namespace mrv::test
