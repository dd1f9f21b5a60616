// Test helper: the ground step's reference script over a square's ground file of the standard
// set: per level the 66 x 66 heights and tile flags it works out (empty where the level has
// none). The grids keep a one-tile border.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "client/assets/MapSquareGeometryJob.h"
#include "core/tests/TestTools.h"

namespace mrv::test {

struct GroundReferenceLevel {
    std::vector<std::vector<int32_t>> heights;
    std::vector<std::vector<int32_t>> flags;
};
using GroundReference = std::array<GroundReferenceLevel, 4>;

// Runs python over script (the reference) with the reference decoder's folder for square
// (x, z) of the packed standard set at standardRoot; false with the reason in error.
inline bool RunGroundStepReference(const std::string& python, const std::string& script,
                                   const std::string& referenceDir, const std::string& standardRoot, int32_t x,
                                   int32_t z, GroundReference& out, std::string& error)
{
    constexpr int32_t kSide = 66;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("mrv_ground_reference_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        // Heights and flags do not depend on the colours.
        std::ofstream hsl(dir / "hsl.bin", std::ios::binary);
        const std::vector<char> zeros(65536 * 4, 0);
        hsl.write(zeros.data(), std::streamsize(zeros.size()));
    }
    std::ofstream(dir / "inputs.json")
        << "{\"file\": \"" << standardRoot << "/files/5/" << MapSquareGeometryJob::GroundGroup(x, z)
        << "/5\", \"colours\": \"" << standardRoot << "/files/2/4\", \"textures\": \"" << standardRoot
        << "/files/2/1\", \"hsl\": \"" << (dir / "hsl.bin").string()
        << "\", \"overlayColours\": {}, \"flag\": 1, \"materials\": {}}";
    const std::string command = python + " " + script + " " + referenceDir + " " + (dir / "inputs.json").string();
    int status = -1;
    std::istringstream text(RunCommand(command, &status));
    std::filesystem::remove_all(dir);
    if (status != 0) {
        error = command + " exited with " + std::to_string(status);
        return false;
    }
    const auto readGrid = [&](std::vector<std::vector<int32_t>>& grid) {
        grid.assign(kSide, std::vector<int32_t>(kSide, 0));
        for (auto& row : grid) {
            for (int32_t& v : row) text >> v;
        }
    };
    // Reads "none" (false) or the grid that stands there.
    const auto readOptionalGrid = [&](std::vector<std::vector<int32_t>>& grid) {
        std::string word;
        const std::streampos at = text.tellg();
        if (text >> word && word == "none") return false;
        text.clear();
        text.seekg(at);
        readGrid(grid);
        return true;
    };
    std::string word;
    for (int32_t level = 0; level < 4; ++level) {
        int32_t number = -1;
        if (!(text >> word >> number) || word != "level" || number != level) {
            error = "no level " + std::to_string(level) + " in the script's output";
            return false;
        }
        // A level without heights has no flags line either.
        if (!readOptionalGrid(out[size_t(level)].heights)) continue;
        if (!(text >> word) || word != "flags") {
            error = "no flags of level " + std::to_string(level) + " in the script's output";
            return false;
        }
        readOptionalGrid(out[size_t(level)].flags);
    }
    if (!text) error = "the script's output ends early";
    return bool(text);
}

}  // namespace mrv::test
