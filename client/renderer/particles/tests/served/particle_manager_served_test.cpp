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
#include "client/renderer/materials/tests/ParticleArchive.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

TEST(ParticleManagerServed, CompilesOnTheFirstFrameAllFourGatesHoldAndNeverAgain)
{
    const std::string root = test::PackParticleArchive27("mrv_particle_manager");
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
