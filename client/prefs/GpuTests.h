// The GPU test scenes of the graphics auto-setup as the run sees them: a test with its
// descriptor, render size and shared target, run once a frame and evaluated against its time
// budget, and the list of the tests active this frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/prefs/GpuTestResults.h"
#include "hal/render/OGL/device/DeviceListener.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"

namespace mrv {

class GraphicsApp;

// A test's id and its three texts (name, description, a third one the tests leave empty).
struct GpuTestInfo {
    int32_t testId = 0;
    std::string name;
    std::string description;
    std::string extra;
};

// The root of the measured tests: one frame of load, and the default evaluation that adds up
// frame time, Run time and the Run flag.
class PerfTest {
public:
    PerfTest(int32_t testId, std::string name, std::string description);
    virtual ~PerfTest() = default;
    PerfTest(const PerfTest&) = delete;
    PerfTest& operator=(const PerfTest&) = delete;

    // One frame of the load; the flag is the test's own (the GPU scenes leave it 0).
    virtual void Run(int32_t& runFlag) = 0;
    // Description and state into the record, frame and Run time added, the flag added to the score.
    virtual int32_t Evaluate(GpuTestResultData& record, int32_t runFlag, float frameSeconds, float runSeconds);
    virtual void OnFinished(GpuTestResultData& record) { (void)record; }
    virtual void OnOtherState(GpuTestResultData& record) { (void)record; }

    const GpuTestInfo& Info() const { return m_info; }
    int32_t Id() const { return m_info.testId; }
    int32_t State() const { return m_state; }

protected:
    GpuTestInfo m_info;
    // -1 until evaluated, then 0 running or 2 finished.
    int32_t m_state = -1;
};

class GpuTestBase : public PerfTest, public IDeviceListener {
public:
    // owner: the graphics application (may be null); timeBudget: seconds of counted frame time
    // (2 for the run's tests). Registers the test as a device listener of group 1.
    GpuTestBase(int32_t testId, std::string name, std::string description, GraphicsApp* owner, int32_t timeBudget);
    ~GpuTestBase() override;

    // The per-frame decision: 2 once the counted frame time reached the budget (before this
    // frame is added), else 0; the record takes the description, the run time, the owner's frame
    // rate as score and the frame time, of which the first five frames over 0.5 s are left out.
    int32_t Evaluate(GpuTestResultData& record, int32_t runFlag, float frameSeconds, float runSeconds) override;

    // Prepares before the first frame; false stops the run before it starts.
    virtual bool SetUp() { return CreateResources(); }
    virtual void TearDown() { ReleaseResources(); }
    // The test's device objects.
    virtual bool CreateResources() { return true; }
    virtual void ReleaseResources() {}

    void OnDeviceLost() override { ReleaseResources(); }
    void OnDeviceReset(int32_t phase) override;

    int32_t TimeBudget() const { return m_timeBudget; }

    int32_t renderWidth = -1;
    int32_t renderHeight = -1;
    RenderTargetHandle renderTarget;

protected:
    // The owner's frames per second (its frame statistics), truncated; 0 without an owner.
    virtual int32_t OwnerFramesPerSecond() const;

    GraphicsApp* m_owner;
    int32_t m_timeBudget;
};

// The test interface the run holds and destroys.
using GpuTest = GpuTestBase;

class GpuTestList {
public:
    static constexpr size_t kCapacity = 16;

    GpuTestList() { Reserve(kCapacity); }
    void Reserve(size_t count) { m_tests.reserve(count); }
    // Appended unless null, already listed or the list is full.
    void Add(GpuTestBase* test);
    void Clear() { m_tests.clear(); }
    size_t Size() const { return m_tests.size(); }
    GpuTestBase* At(size_t i) const { return m_tests[i]; }
    // One frame of every test, timed, each evaluated into its record (kept sorted by id).
    bool RunAll(GpuTestResults& results, float frameSeconds);

private:
    std::vector<GpuTestBase*> m_tests;
};

}  // namespace mrv
