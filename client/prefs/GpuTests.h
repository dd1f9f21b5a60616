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

class GpuTestBase : public IDeviceListener {
public:
    // owner: the graphics application (may be null); value: the tests' common argument (2 for the runner's).
    // A time budget of 2 seconds of counted frame time. Registers the test as a device listener.
    GpuTestBase(int32_t testId, std::string name, std::string description, GraphicsApp* owner, int32_t value,
                float budgetSeconds = 2.0f);
    ~GpuTestBase() override;

    // Makes the test's resources; false stops the run before it starts.
    virtual bool SetUp() { return true; }
    // One frame of the scene into the shared target.
    virtual void Run(int32_t& runFlag) { (void)runFlag; }
    // The per-frame decision: 2 once the counted frame time reached the budget (before this
    // frame is added), else 0; the record takes the description, the run time, the owner's frame
    // rate as score and the frame time, of which the first five frames over 0.5 s are left out.
    virtual int32_t Evaluate(GpuTestResultData& record, int32_t runFlag, float frameSeconds, float runSeconds);
    virtual void OnFinished(GpuTestResultData& record) { (void)record; }
    virtual void OnOtherState(GpuTestResultData& record) { (void)record; }

    void OnDeviceLost() override {}
    void OnDeviceReset(int32_t) override {}

    const GpuTestInfo& Info() const { return m_info; }
    int32_t Id() const { return m_info.testId; }
    int32_t State() const { return m_state; }

    int32_t renderWidth = -1;
    int32_t renderHeight = -1;
    RenderTargetHandle renderTarget;

protected:
    // The owner's frames per second (its frame statistics), truncated; 0 without an owner.
    virtual int32_t OwnerFramesPerSecond() const;

    GraphicsApp* m_owner;
    int32_t m_value;
    float m_budgetSeconds;

private:
    GpuTestInfo m_info;
    int32_t m_state = -1;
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
