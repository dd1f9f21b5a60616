// Decoded ground files as the lines of ground_decode.py's dumps, for comparing the two.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "client/assets/GroundFile.h"
#include "client/renderer/ground/GroundTileBuilders.h"

namespace mrv::test {

// The shape of the calling thread's builder, -1 for none, -100 for a builder of no shape.
inline int GroundShapeOf(const GroundTileBuilder* builder) {
    if (builder == nullptr) return -1;
    for (int s = 0; s < 12; ++s) {
        if (GroundTileBuilders::ForShape(s) == builder) return s;
    }
    return -100;
}

inline std::vector<std::string> GroundDumpLines(GroundDecodeStatus status, const GroundFileLevels& levels) {
    static const char* const kStatus[] = {"complete", "truncated", "badlevel"};
    std::vector<std::string> lines{std::string("status ") + kStatus[int(status)]};
    for (int level = 0; level < kGroundLevels; ++level) {
        for (size_t x = 0; x < levels[level].size(); ++x) {
            for (size_t z = 0; z < levels[level][x].size(); ++z) {
                const GroundTileRecord& t = levels[level][x][z];
                std::ostringstream line;
                line << level << ' ' << x << ' ' << z << ' ' << int(t.flags) << ' ' << int(t.secondLayer) << ' '
                     << int(t.height) << ' ' << int(t.secondByte) << ' ' << t.underlay << ' ' << t.underlayColour
                     << ' ' << t.overlay << ' ' << int(t.overlayRotation) << ' ' << t.secondUnderlay << ' '
                     << t.secondOverlay << ' ' << GroundShapeOf(t.builder);
                lines.push_back(line.str());
            }
        }
    }
    return lines;
}

}  // namespace mrv::test
