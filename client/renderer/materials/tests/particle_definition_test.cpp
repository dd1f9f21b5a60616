// Particle definition records: the defaults written over used records (every field against the
// defaults table of particle_defaults.py, the id lists emptied and their storage freed), and the
// table's unloading, counted through the allocator stack.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "client/renderer/materials/ParticleDefinition.h"
#include "client/values/tests/AllocationRecorder.h"

namespace mrv {
namespace {

#include "client/renderer/materials/tests/particle_defaults.inc"

// The record's fields after the id, in record order.
std::vector<double> Fields(const ParticleEmitterDefinition& d) {
    std::vector<double> v = {double(d.reserved)};
    for (float a : d.yawSpread) v.push_back(a);
    for (float a : d.pitchSpread) v.push_back(a);
    v.push_back(d.opcode2Value);
    for (int32_t s : d.speed) v.push_back(s);
    v.insert(v.end(), {double(d.falloffKind), double(d.falloffRate), double(d.targetSpeed),
                       double(d.targetSpeedPercentage), double(d.size[0]), double(d.size[1]), double(d.targetSize),
                       double(d.targetSizePercentage), double(d.colour[0]), double(d.colour[1]),
                       double(d.oneRandomColour), double(d.targetColour), double(d.targetColourPercentage),
                       double(d.targetAlphaPercentage), double(d.lifetime[0]), double(d.lifetime[1]),
                       double(d.rate[0]), double(d.rate[1]), double(d.firstLevel), double(d.lastLevel),
                       double(d.opcode14Value), double(d.opcode16Flag[0]), double(d.opcode16Flag[1]),
                       double(d.opcode16Value[0]), double(d.opcode16Value[1]), double(d.opcode19Value),
                       double(d.switch26), double(d.rotation[0]), double(d.rotation[1]), double(d.rotationSteps),
                       double(d.switch32), double(d.switch33), double(d.switch34), double(d.switch36),
                       double(d.materialIndex), double(d.spin[0]), double(d.spin[1])});
    return v;
}

// A record with no default left: every field changed, every list holding values.
void Spoil(ParticleEmitterDefinition& d, uint32_t id) {
    d.id = id;
    d.reserved = 9;
    d.yawSpread[0] = d.yawSpread[1] = d.pitchSpread[0] = d.pitchSpread[1] = 1.5f;
    d.opcode2Value = 7;
    d.speed[0] = d.speed[1] = 33;
    d.falloffKind = 2;
    d.falloffRate = -5;
    d.targetSpeed = 12;
    d.targetSpeedPercentage = 50;
    d.size[0] = d.size[1] = 3;
    d.targetSize = 4;
    d.targetSizePercentage = 60;
    d.colour[0] = d.colour[1] = 0xFF00FF00u;
    d.oneRandomColour = 0;
    d.targetColour = 5;
    d.targetColourPercentage = d.targetAlphaPercentage = 10;
    d.lifetime[0] = d.lifetime[1] = d.rate[0] = d.rate[1] = 8;
    d.firstLevel = d.lastLevel = 2;
    d.opcode14Value = 14;
    d.opcode16Flag[0] = d.opcode16Flag[1] = 0;
    d.opcode16Value[0] = d.opcode16Value[1] = 16;
    d.opcode19Value = 19;
    d.switch26 = d.switch32 = d.switch34 = 0;
    d.switch33 = d.switch36 = 1;
    d.rotation[0] = d.rotation[1] = 0.5f;
    d.rotationSteps = 6;
    d.materialIndex = 3;
    d.spin[0] = d.spin[1] = 0.25f;
    for (Array<uint32_t>* list : {&d.forceIds, &d.attractingIds, &d.repellingIds}) {
        ASSERT_TRUE(list->Resize(3, kArrayReallocate));
        (*list)[0] = 1;
    }
}

TEST(ParticleDefinition, SetDefaultsWritesTheTableIntoEveryRecordAndEmptiesTheLists) {
    constexpr size_t kDefaultCount = sizeof kParticleDefaults / sizeof kParticleDefaults[0];
    const std::vector<double> expected(kParticleDefaults, kParticleDefaults + kDefaultCount);
    EXPECT_EQ(Fields(ParticleEmitterDefinition()), expected) << "a new record holds the defaults";
    constexpr size_t n = 3;
    ParticleEmitterDefinition records[n + 1];
    for (size_t i = 0; i <= n; ++i) Spoil(records[i], uint32_t(40 + i));
    std::vector<const void*> lists;
    for (size_t i = 0; i < n; ++i) {
        for (const Array<uint32_t>* list : {&records[i].forceIds, &records[i].attractingIds, &records[i].repellingIds}) {
            lists.push_back(list->Data());
        }
    }
    test::AllocationRecorder recorder;
    MRV_START_RECORDER(recorder);
    ParticleDefinition::SetDefaults(records, n);
    recorder.Stop();
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(Fields(records[i]), expected) << "record " << i;
        EXPECT_EQ(records[i].id, 40 + i) << "the id is the decoder's";
        for (const Array<uint32_t>* list : {&records[i].forceIds, &records[i].attractingIds, &records[i].repellingIds}) {
            EXPECT_EQ(list->Count(), 0u);
            EXPECT_EQ(list->Data(), nullptr);
        }
    }
    EXPECT_TRUE(recorder.blocks.empty()) << "defaults allocate nothing";
    for (const void* list : lists) EXPECT_TRUE(recorder.WasFreed(list));
    EXPECT_EQ(recorder.freed.size(), lists.size());
    EXPECT_NE(Fields(records[n]), expected) << "the record past n is left alone";
    EXPECT_EQ(records[n].forceIds.Count(), 3u);
}

TEST(ParticleDefinition, UnloadFreesNothingOfAnEmptyTableAndBothArraysOfALoadedOne) {
    {
        ParticleDefinitionTable table;
        test::AllocationRecorder recorder;
        MRV_START_RECORDER(recorder);
        table.Unload();
        table.Clear();
        recorder.Stop();
        EXPECT_TRUE(recorder.freed.empty());
        EXPECT_TRUE(recorder.blocks.empty());
    }
    ParticleDefinitionTable table;
    ASSERT_TRUE(table.emitterEntries.Resize(4, kArrayReallocate));
    ParticleDefinition::SetDefaults(table.emitterEntries.Data(), 4);
    ASSERT_TRUE(table.emitterEntries[1].repellingIds.Resize(2, kArrayReallocate));
    ASSERT_TRUE(table.effectorEntries.Resize(6, kArrayReallocate));
    table.emitterRecordsDecoded = 3;
    table.emitterIdBound = 3;
    table.effectorRecordsDecoded = 5;
    table.effectorIdBound = 5;
    const void* emitters = table.emitterEntries.Data();
    const void* list = table.emitterEntries[1].repellingIds.Data();
    const void* effectors = table.effectorEntries.Data();
    test::AllocationRecorder recorder;
    MRV_START_RECORDER(recorder);
    table.Unload();
    recorder.Stop();
    EXPECT_TRUE(recorder.WasFreed(effectors)) << "the effector array";
    EXPECT_TRUE(recorder.WasFreed(emitters));
    EXPECT_TRUE(recorder.WasFreed(list));
    EXPECT_EQ(recorder.freed.size(), 3u);
    EXPECT_TRUE(recorder.blocks.empty());
    EXPECT_EQ(table.emitterEntries.Data(), nullptr);
    EXPECT_EQ(table.effectorEntries.Data(), nullptr);
    EXPECT_EQ(table.emitterEntries.Count() + table.effectorEntries.Count(), 0u);
    EXPECT_EQ(table.emitterRecordsDecoded + table.emitterIdBound + table.effectorRecordsDecoded + table.effectorIdBound,
              0u);
}

}  // namespace
}  // namespace mrv
