// The manager's compile gate over archive 27 as the content packer writes it from the record
// packer's particle table, served by the loopback content server through the real archive
// store: Update drives the load every frame, compiles on the first frame the definitions and a
// material are there, and never again.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client/content/tests/ContentServerProcess.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/renderer/materials/MaterialTable.h"
#include "client/renderer/particles/ParticleManager.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

std::string Record(const std::string& name) { return std::string(MRV_PARTICLE_RECORDS) + "/" + name + ".dat"; }

// Emitter files 0 to 4 in group 0, effector files 0 to 2 in group 1.
std::string PackArchive27()
{
    const std::string dir = test::MakeTempDirRemovedAtExit("mrv_particle_manager");
    if (dir.empty()) return std::string();
    auto files = [](const std::vector<std::string>& names) {
        std::string out;
        for (size_t i = 0; i < names.size(); ++i) {
            out += (i ? ", " : "") + std::string(R"({"id": )") + std::to_string(i) + R"(, "path": ")" + Record(names[i]) +
                   R"("})";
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
    const std::string log = test::RunCommand(std::string(MRV_CONTENTPACK) + " --manifest " + dir + "/manifest.json --key " +
                                                 MRV_CONTENT_KEYS_DIR + "/master_index.pem --out " + dir + "/out 2>&1",
                                             &status);
    EXPECT_EQ(status, 0) << log;
    return status == 0 ? dir + "/out" : std::string();
}

TEST(ParticleManagerServed, CompilesOnTheFirstFrameAllFourGatesHoldAndNeverAgain)
{
    const std::string root = PackArchive27();
    ASSERT_FALSE(root.empty());
    test::ContentServerProcess server;
    ASSERT_TRUE(server.Start({}, root));
    auto harness = std::make_unique<test::StoreWithWorker>(server);
    MaterialTable materials;
    {
        ParticleManager manager(1024, nullptr);
        manager.SetSource(harness->store.get(), harness->archives->Get(27), &materials);
        ASSERT_TRUE(harness->TickUntil([&] {
            manager.Update(0.02f);
            return manager.Table().emitterEntries.Count() != 0 && manager.Table().effectorEntries.Count() != 0;
        }));
        for (int i = 0; i < 3; ++i) manager.Update(0.02f);
        EXPECT_EQ(manager.CompileCount(), 0u) << "no material yet";
        EXPECT_FALSE(manager.Compiled());

        MaterialRecord record;
        record.valid = 1;
        materials.Records().push_back(record);
        manager.Update(0.02f);
        EXPECT_EQ(manager.CompileCount(), 1u);
        ASSERT_EQ(manager.EmitterDefinitions().Count(), 5u) << "an index of 5 files; entry 5 is not compiled";
        EXPECT_EQ(manager.EffectorDefinitions().Count(), 3u);
        EXPECT_EQ(manager.Table().emitterEntries.Count(), 0u) << "the decoded tables are emptied";
        for (int i = 0; i < 5; ++i) {
            harness->Tick();
            manager.Update(0.02f);
        }
        EXPECT_EQ(manager.CompileCount(), 1u) << "never again";
    }
    harness.reset();
}

}  // namespace
}  // namespace mrv
