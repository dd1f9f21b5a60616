// Archive 27 of particle records, written by the content packer from the records the record
// packer wrote (MRV_PARTICLE_RECORDS): emitter files 0 to 4 in group 0, effector files 0 to 2 in group 1.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/tests/TestTools.h"

namespace mrv::test {

inline std::string ParticleRecord(const std::string& name)
{
    return std::string(MRV_PARTICLE_RECORDS) + "/" + name + ".dat";
}

// The packed content folder, in a scratch folder named for scratch; empty when the packer fails.
inline std::string PackParticleArchive27(const std::string& scratch)
{
    const std::string dir = MakeTempDirRemovedAtExit(scratch);
    if (dir.empty()) return std::string();
    auto files = [](const std::vector<std::string>& names) {
        std::string out;
        for (size_t i = 0; i < names.size(); ++i) {
            out += (i ? ", " : "") + std::string(R"({"id": )") + std::to_string(i) + R"(, "path": ")" +
                   ParticleRecord(names[i]) + R"("})";
        }
        return out;
    };
    std::ofstream(dir + "/manifest.json")
        << R"({"archiveCount": 61, "archives": [{"id": 27, "groups": [{"id": 0, "files": [)"
        << files({"particle_emitter_ranges", "particle_emitter_angles", "particle_emitter_lists", "particle_emitter_empty",
                  "particle_emitter_cut"})
        << R"(]}, {"id": 1, "files": [)"
        << files({"particle_effector_force", "particle_effector_cone", "particle_effector_cut"}) << "]}]}]}";
    int status = 0;
    const std::string log = RunCommand(std::string(MRV_CONTENTPACK) + " --manifest " + dir + "/manifest.json --key " +
                                           MRV_CONTENT_KEYS_DIR + "/master_index.pem --out " + dir + "/out 2>&1",
                                       &status);
    EXPECT_EQ(status, 0) << log;
    return status == 0 ? dir + "/out" : std::string();
}

}  // namespace mrv::test
