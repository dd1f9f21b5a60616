// A particle manager with compiled definitions and no archive, for the tests of the code that
// places emitter points: emitter 0 on a layered material, emitter 1 on a plain one (the two
// cannot share a system), one effector pushing up.
#pragma once

#include <gtest/gtest.h>

#include "client/renderer/materials/MaterialTable.h"
#include "client/renderer/materials/ParticleDefinition.h"
#include "client/renderer/particles/ParticleManager.h"

namespace mrv::test {

// The two emitters (on materials 0 and 1) and the effector, decoded into the manager's table
// and compiled.
inline void CompileTestDefinitions(ParticleManager& manager)
{
    ParticleDefinitionTable& t = manager.Table();
    EXPECT_TRUE(t.emitterEntries.Resize(3, kArrayReallocate));
    ParticleDefinition::SetDefaults(t.emitterEntries.Data(), 3);
    t.emitterEntries[0].materialIndex = 0;
    t.emitterEntries[1].materialIndex = 1;
    EXPECT_TRUE(t.effectorEntries.Resize(2, kArrayReallocate));
    t.effectorEntries[0].force[1] = 1.0f;
    t.emitterIdBound = 2;
    t.effectorIdBound = 1;
    manager.CompileDefinitions();
}

struct CompiledParticles {
    CompiledParticles() : manager(1024, nullptr)
    {
        MaterialRecord layered;
        layered.valid = 1;
        layered.twoLevel = 1;
        MaterialRecord plain;
        plain.valid = 1;
        materials.Records() = {layered, plain};
        manager.SetSource(nullptr, nullptr, &materials);
        CompileTestDefinitions(manager);
    }
    MaterialTable materials;
    ParticleManager manager;
};

}  // namespace mrv::test
