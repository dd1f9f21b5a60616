// Particle definition records: the defaults written over used records (every field against the
// defaults table of particle_defaults.py, the id lists emptied and their storage freed), the
// table's unloading, counted through the allocator stack, and the table loaded from archive 27
// as the content packer writes it from the record packer's particle table, served by the
// loopback content server through the real archive store and content worker.
#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client/content/tests/ContentServerProcess.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/renderer/materials/ParticleDefinition.h"
#include "client/renderer/materials/tests/ParticleArchive.h"
#include "core/tests/TestTools.h"
#include "client/values/tests/AllocationRecorder.h"

namespace mrv {
namespace {

#include "client/renderer/materials/tests/particle_defaults.inc"

// The record's fields after the id, in record order.
std::vector<double> Fields(const ParticleEmitterDefinition& d) {
    // The order here must match kParticleDefaults, since the two are compared position by
    // position. The id and the three id lists are left out and checked separately. Floats and
    // 32-bit integers fit a double exactly, so comparing with == loses nothing.
    std::vector<double> v = {double(d.reserved)};
    for (float a : d.yawSpread) v.push_back(a);
    for (float a : d.pitchSpread) v.push_back(a);
    v.push_back(d.opcode2Value);
    for (int32_t s : d.speed) v.push_back(s);
    // The casts are needed inside the braces, where C++ refuses an implicit conversion from a
    // non-constant integer to double.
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

// The same idea for effectors. The result is only compared with that of a new record, so its order
// need not match any table.
std::vector<double> EffectorFields(const ParticleEffectorDefinition& d) {
    return {double(d.opcode6Value), d.coneAngle,        double(d.opcode2Value), d.force[0],      d.force[1],
            d.force[2],             double(d.falloffKind), double(d.falloffDivisor), double(d.movesPositions),
            double(d.radial),       double(d.reversed)};
}

// A record with no default left: every field changed, every list holding values.
void Spoil(ParticleEmitterDefinition& d, uint32_t id) {
    // Each record gets its own id, so a test can tell an id that was kept from one that was reset.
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
    // The switches do not all get the same value, because each has to differ from its own default.
    // A field left at its default here would let SetDefaults skip it unnoticed.
    d.switch26 = d.switch32 = d.switch34 = 0;
    d.switch33 = d.switch36 = 1;
    d.rotation[0] = d.rotation[1] = 0.5f;
    d.rotationSteps = 6;
    d.materialIndex = 3;
    d.spin[0] = d.spin[1] = 0.25f;
    for (Array<uint32_t>* list : {&d.forceIds, &d.attractingIds, &d.repellingIds}) {
        // A failed ASSERT returns from this helper only, and gtest allows it only in functions
        // returning void. Giving each list storage lets the test check that the storage is freed.
        ASSERT_TRUE(list->Resize(3, kArrayReallocate));
        (*list)[0] = 1;
    }
}

TEST(ParticleDefinition, SetDefaultsWritesTheTableIntoEveryRecordAndEmptiesTheLists) {
    // Taken from the included table, so a field added to only one side shows up as a length
    // mismatch in the comparison.
    constexpr size_t kDefaultCount = sizeof kParticleDefaults / sizeof kParticleDefaults[0];
    const std::vector<double> expected(kParticleDefaults, kParticleDefaults + kDefaultCount);
    EXPECT_EQ(Fields(ParticleEmitterDefinition()), expected) << "a new record holds the defaults";
    constexpr size_t n = 3;
    // One record more than SetDefaults is told about. It is spoiled like the others and must stay
    // spoiled, which would reveal a write past n.
    ParticleEmitterDefinition records[n + 1];
    for (size_t i = 0; i <= n; ++i) Spoil(records[i], uint32_t(40 + i));
    std::vector<const void*> lists;
    for (size_t i = 0; i < n; ++i) {
        for (const Array<uint32_t>* list : {&records[i].forceIds, &records[i].attractingIds, &records[i].repellingIds}) {
            // The addresses are noted now because Data() is null once the lists have been emptied.
            lists.push_back(list->Data());
        }
    }
    test::AllocationRecorder recorder;
    // Recording covers the SetDefaults call alone, so the allocations of the vectors in this test
    // are not counted.
    MRV_START_RECORDER(recorder);
    ParticleDefinition::SetDefaults(records, n);
    recorder.Stop();
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(Fields(records[i]), expected) << "record " << i;
        // The ids 40, 41 and 42 given by Spoil must still be there; SetDefaults leaves them for
        // the decoder to set.
        EXPECT_EQ(records[i].id, 40 + i) << "the id is the decoder's";
        for (const Array<uint32_t>* list : {&records[i].forceIds, &records[i].attractingIds, &records[i].repellingIds}) {
            EXPECT_EQ(list->Count(), 0u);
            EXPECT_EQ(list->Data(), nullptr);
        }
    }
    EXPECT_TRUE(recorder.blocks.empty()) << "defaults allocate nothing";
    for (const void* list : lists) EXPECT_TRUE(recorder.WasFreed(list));
    // Three lists in each of three records make 9. Together with the loop above, the equal count
    // means that nothing besides those lists was freed.
    EXPECT_EQ(recorder.freed.size(), lists.size());
    EXPECT_NE(Fields(records[n]), expected) << "the record past n is left alone";
    EXPECT_EQ(records[n].forceIds.Count(), 3u);
}

TEST(ParticleDefinition, UnloadFreesNothingOfAnEmptyTableAndBothArraysOfALoadedOne) {
    {
        // A table that was never loaded: Unload and then Clear must both cope with null arrays,
        // without freeing or allocating anything.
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
    // Only one record owns list storage. Freeing the emitter array must free this nested block
    // too, not just the array around it.
    ASSERT_TRUE(table.emitterEntries[1].repellingIds.Resize(2, kArrayReallocate));
    ASSERT_TRUE(table.effectorEntries.Resize(6, kArrayReallocate));
    // The counters are set to non-zero values by hand, because no load has run and Unload has to
    // be seen resetting them.
    table.emitterRecordsDecoded = 3;
    table.emitterIdBound = 3;
    table.effectorRecordsDecoded = 5;
    table.effectorIdBound = 5;
    // Noted before Unload, which leaves the arrays null.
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
    // Exactly three blocks: the emitter array, the one nested id list and the effector array.
    EXPECT_EQ(recorder.freed.size(), 3u);
    EXPECT_TRUE(recorder.blocks.empty());
    EXPECT_EQ(table.emitterEntries.Data(), nullptr);
    EXPECT_EQ(table.effectorEntries.Data(), nullptr);
    EXPECT_EQ(table.emitterEntries.Count() + table.effectorEntries.Count(), 0u);
    EXPECT_EQ(table.emitterRecordsDecoded + table.emitterIdBound + table.effectorRecordsDecoded + table.effectorIdBound,
              0u);
}

// ---------------------------------------------------------------- served

constexpr float kPi = 3.14159265358979f;

// Packs archive 27, serves it and builds a table on the resulting store. Tests call Serve
// themselves instead of relying on SetUp, because each picks its own server faults.
class ParticleDefinitionServed : public ::testing::Test {
protected:
    // The order is fixed by what each step needs: the server serves the packed directory, the
    // store is built on the started server, and the table takes a plain pointer to that store.
    void Serve(const std::vector<std::string>& faults = {})
    {
        root = test::PackParticleArchive27("mrv_particle_definitions");
        ASSERT_FALSE(root.empty());
        ASSERT_TRUE(server.Start(faults, root));
        harness = std::make_unique<test::StoreWithWorker>(server);
        table = std::make_unique<ParticleDefinitionTable>(harness->store.get(), harness->archives->Get(27));
    }
    void TearDown() override
    {
        // The table holds a raw pointer into the harness's store, so it goes first.
        table.reset();
        harness.reset();
    }

    std::string root;
    test::ContentServerProcess server;
    std::unique_ptr<test::StoreWithWorker> harness;
    std::unique_ptr<ParticleDefinitionTable> table;
};

TEST_F(ParticleDefinitionServed, BothGroupsDecodeAsTheOpcodeTablesSay)
{
    Serve();
    // Load answers false until both groups have been decoded, so it is polled while the harness
    // ticks.
    ASSERT_TRUE(harness->TickUntil([&] { return table->Load(); }));
    ASSERT_EQ(table->emitterEntries.Count(), 6u) << "an index of 5 files gives 6 entries";
    // The bound counts ids 0 to 4. The sixth entry, index 5, has no file and holds defaults.
    EXPECT_EQ(table->emitterIdBound, 5u);
    EXPECT_EQ(table->emitterRecordsDecoded, 4u) << "the cut record and entry 5 are not counted";
    const ParticleEmitterDefinition& ranges = table->emitterEntries[0];
    EXPECT_EQ(ranges.id, 0u);
    // Angles are stored in steps of pi / 1024, which is 2048 steps to a full turn: a stored 50
    // becomes 50 * pi / 1024.
    EXPECT_FLOAT_EQ(ranges.yawSpread[0], 50 * kPi / 1024);
    EXPECT_FLOAT_EQ(ranges.yawSpread[1], 100 * kPi / 1024);
    EXPECT_FLOAT_EQ(ranges.pitchSpread[0], 3 * kPi / 1024);
    EXPECT_FLOAT_EQ(ranges.pitchSpread[1], 7 * kPi / 1024);
    // The first colour is the larger number and still comes first, while the ranges below hold
    // their smaller value first.
    EXPECT_EQ(ranges.colour[0], 0xFF112233u) << "colours keep their order";
    EXPECT_EQ(ranges.colour[1], 0x80000001u);
    EXPECT_EQ(ranges.rate[0], 10u);
    EXPECT_EQ(ranges.rate[1], 40u);
    EXPECT_EQ(ranges.lifetime[0], 30u);
    EXPECT_EQ(ranges.lifetime[1], 90u);
    EXPECT_EQ(ranges.speed[0], -20);
    EXPECT_EQ(ranges.speed[1], 500);
    EXPECT_EQ(ranges.size[0], 2u);
    EXPECT_EQ(ranges.size[1], 9u);

    const ParticleEmitterDefinition& angles = table->emitterEntries[1];
    // In stored steps these are -512 and 1024. Half a turn is +pi, not -pi, because the range is
    // open at the negative end.
    EXPECT_FLOAT_EQ(angles.spin[0], -kPi / 2);
    EXPECT_FLOAT_EQ(angles.spin[1], kPi);
    // Both ends are the same angle: -1023 steps, which is also what a stored 1025 wraps to (1025 -
    // 2048).
    EXPECT_FLOAT_EQ(angles.rotation[0], -1023 * kPi / 1024);
    EXPECT_FLOAT_EQ(angles.rotation[1], -1023 * kPi / 1024);
    EXPECT_EQ(angles.rotationSteps, 0u);
    EXPECT_EQ(angles.switch36, 1) << "opcode 35 with first byte 0 took four bytes";
    EXPECT_EQ(angles.firstLevel, -1);
    EXPECT_EQ(angles.lastLevel, 3);
    EXPECT_EQ(angles.materialIndex, 7);
    EXPECT_EQ(angles.oneRandomColour, 0);
    // The signed reading of 0xFF000000: the top byte is full and the other three are zero.
    EXPECT_EQ(angles.targetColour, -16777216);

    const ParticleEmitterDefinition& lists = table->emitterEntries[2];
    // The three id lists are filled independently: two repelling ids and one force id here, with
    // the attracting list left empty.
    ASSERT_EQ(lists.repellingIds.Count(), 2u);
    EXPECT_EQ(lists.repellingIds[0], 5u);
    EXPECT_EQ(lists.repellingIds[1], 7u);
    EXPECT_EQ(lists.attractingIds.Count(), 0u);
    ASSERT_EQ(lists.forceIds.Count(), 1u);
    EXPECT_EQ(lists.forceIds[0], 3u);
    EXPECT_FLOAT_EQ(lists.spin[0], -1023 * kPi / 1024);
    EXPECT_FLOAT_EQ(lists.spin[1], -1023 * kPi / 1024);
    // -1024 is half a turn back, pi in (-pi, pi]; 512 a quarter: ordered to pi / 2 and pi.
    EXPECT_FLOAT_EQ(lists.rotation[0], kPi / 2);
    EXPECT_FLOAT_EQ(lists.rotation[1], kPi);
    EXPECT_EQ(lists.rotationSteps, 6u);

    constexpr size_t kDefaultCount = sizeof kParticleDefaults / sizeof kParticleDefaults[0];
    const std::vector<double> defaults(kParticleDefaults, kParticleDefaults + kDefaultCount);
    EXPECT_EQ(table->emitterEntries[3].id, 3u);
    EXPECT_EQ(Fields(table->emitterEntries[3]), defaults) << "only opcode 0";
    // Fields leaves out the id, so an entry without a file can be compared with the same defaults
    // as entry 3.
    EXPECT_EQ(Fields(table->emitterEntries[5]), defaults) << "no file";
    const ParticleEmitterDefinition& cut = table->emitterEntries[4];
    // 9 and 4 stay in file order. Swapping a range into ascending order waits for the end opcode,
    // which this record never reaches. Opcodes read before the cut keep their effect.
    EXPECT_EQ(cut.lifetime[0], 9u) << "no ordering without the end opcode";
    EXPECT_EQ(cut.lifetime[1], 4u);
    EXPECT_EQ(cut.speed[0], 0) << "the cut opcode changes nothing";

    ASSERT_EQ(table->effectorEntries.Count(), 4u);
    EXPECT_EQ(table->effectorRecordsDecoded, 2u);
    const ParticleEffectorDefinition& force = table->effectorEntries[0];
    EXPECT_FLOAT_EQ(force.force[0], 10 * 0.0015894572f);
    // This is -100 of the same unit as the other two components: -100 * 0.0015894572.
    EXPECT_FLOAT_EQ(force.force[1], -0.15894572f);
    EXPECT_FLOAT_EQ(force.force[2], -20 * 0.0015894572f);
    EXPECT_EQ(force.movesPositions, 1u) << "opcode 5 took one byte";
    EXPECT_EQ(force.radial, 1u);
    const ParticleEffectorDefinition& cone = table->effectorEntries[1];
    EXPECT_FLOAT_EQ(cone.coneAngle, 1000 * 0.0030694604f);
    EXPECT_EQ(cone.falloffKind, 2u);
    EXPECT_EQ(cone.falloffDivisor, 7);
    EXPECT_EQ(cone.reversed, 1);
    EXPECT_EQ(table->effectorEntries[2].opcode6Value, 5u);
    EXPECT_EQ(table->effectorEntries[2].opcode2Value, 9u);
    // Loaded once: later calls answer at once.
    const void* entries = table->emitterEntries.Data();
    // The same array address after a second Load shows that the table was not built again.
    EXPECT_TRUE(table->Load());
    EXPECT_EQ(table->emitterEntries.Data(), entries);
    table->Unload();
    EXPECT_EQ(table->emitterEntries.Count(), 0u);
}

// The two groups are filled independently. While the server holds group 0 of archive 27, which has
// the emitters, the effectors can already be complete, but Load must go on answering false until
// both are in.
TEST_F(ParticleDefinitionServed, WithTheEmitterGroupHeldTheFirstLoadFillsTheEffectorsAndAnswersFalse)
{
    Serve({"--hold", "27/0"});
    // Load's own result cannot end this wait, since it stays false while the group is held. The
    // effector array is watched instead.
    ASSERT_TRUE(harness->TickUntil([&] {
        (void)table->Load();
        return table->effectorEntries.Count() != 0;
    }));
    EXPECT_EQ(table->emitterEntries.Count(), 0u);
    EXPECT_FALSE(table->Load());
    // Kept to show later that finishing the emitters leaves the effector array where it is.
    const void* effectors = table->effectorEntries.Data();
    // Sending the signal does not wait for the server to act on it, so the log line is awaited
    // before ticking goes on.
    ASSERT_EQ(::kill(server.Pid(), SIGUSR1), 0);
    ASSERT_TRUE(server.WaitLog("release 27/0"));
    ASSERT_TRUE(harness->TickUntil([&] { return table->Load(); }));
    EXPECT_EQ(table->emitterEntries.Count(), 6u);
    EXPECT_EQ(table->effectorEntries.Data(), effectors) << "the effector table is never reloaded";
}

TEST(ParticleDefinitionDecode, AnglesAndCutOperands)
{
    // A stored 16-bit angle and the radians it should become.
    struct AngleCase {
        int16_t value;
        float radians;
    };
    // Angles wrap into (-pi, pi]. 1024 stays at pi, 1025 passes half a turn and becomes -1023
    // steps, 2048 is a whole turn and gives 0, and -32768 is 16 whole turns back, also 0.
    for (const AngleCase& c : {AngleCase{0, 0.0f}, AngleCase{-512, -kPi / 2}, AngleCase{1024, kPi},
                               AngleCase{1025, -1023 * kPi / 1024}, AngleCase{-1, -kPi / 1024}, AngleCase{2048, 0.0f},
                               AngleCase{-32768, 0.0f}}) {
        // The tolerance leaves room for float rounding. It is far below one step, which is about
        // 0.003.
        EXPECT_NEAR(ParticleAngle(c.value), c.radians, 2e-6f) << c.value;
    }
    // Every opcode with operands, cut one byte short: nothing changes and the record does not count.
    const std::vector<std::vector<uint8_t>> emitters = {
        {1, 0, 1, 0, 2, 0, 3, 0}, {3, 0, 0, 0, 1, 0, 0, 0}, {9, 2, 0, 5, 0}, {29, 1, 0, 4, 0}, {35, 1, 0, 4, 0, 8},
        {16, 1, 0, 1, 0, 2}, {18, 0, 0, 1}, {29, 0, 4}};
    // The first byte is the opcode and the rest its operands. {9, 2, 0, 5, 0} announces two ids
    // but holds one and a half, and not even the complete one may be kept. Opcodes with more than
    // one form, such as 29, appear with different first operands, so that both lengths are cut.
    for (const std::vector<uint8_t>& bytes : emitters) {
        ParticleEmitterDefinition d;
        EXPECT_FALSE(DecodeParticleEmitter(d, bytes.data(), bytes.size())) << int(bytes[0]);
        EXPECT_EQ(Fields(d), Fields(ParticleEmitterDefinition())) << int(bytes[0]);
        // Checked on its own because Fields does not include the id lists.
        EXPECT_EQ(d.repellingIds.Count(), 0u);
    }
    const std::vector<std::vector<uint8_t>> effectors = {{3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}, {4, 1, 0, 0, 0}, {1, 7}};
    for (const std::vector<uint8_t>& bytes : effectors) {
        ParticleEffectorDefinition d;
        // Effectors follow the same rule: {3, ...} has 11 of its 12 operand bytes, and the
        // components that are complete must not be written either.
        EXPECT_FALSE(DecodeParticleEffector(d, bytes.data(), bytes.size())) << int(bytes[0]);
        EXPECT_EQ(EffectorFields(d), EffectorFields(ParticleEffectorDefinition())) << int(bytes[0]);
    }
}

}  // namespace
}  // namespace mrv
