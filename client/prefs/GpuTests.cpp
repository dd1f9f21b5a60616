// The GPU tests' frame loop: each active test runs once, its time taken on the steady clock in
// whole milliseconds, and its evaluation decides whether it has measured enough.
#include "client/prefs/GpuTests.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/GraphicsApp.h"

namespace mrv {

namespace {

// The steady clock does not jump when the system time is changed. Whole milliseconds mean a very
// short Run often measures as 0.
int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

PerfTest::PerfTest(int32_t testId, std::string name, std::string description)
    : m_info{testId, std::move(name), std::move(description), std::string()}
{
}

int32_t PerfTest::Evaluate(GpuTestResultData& record, int32_t runFlag, float frameSeconds, float runSeconds)
{
    record.description = &m_info;
    // This version only copies the state and does not decide it; GpuTestBase overrides it with the
    // time budget rule.
    record.state = m_state;
    record.frameSeconds += frameSeconds;
    record.runSeconds += runSeconds;
    record.score += runFlag;
    return m_state;
}

GpuTestBase::GpuTestBase(int32_t testId, std::string name, std::string description, GraphicsApp* owner,
                         int32_t timeBudget)
    : PerfTest(testId, std::move(name), std::move(description)), m_owner(owner), m_timeBudget(timeBudget)
{
    IDeviceListener::Register(kDeviceGroupDefault);
}

GpuTestBase::~GpuTestBase()
{
    // Reset by hand so the target goes while the test is still registered; left to the member's
    // own destructor it would go after Unregister.
    renderTarget.reset();
    IDeviceListener::Unregister();
}

void GpuTestBase::OnDeviceReset(int32_t phase)
{
    if (phase == 1) {
        (void)CreateResources();
    } else if (phase == 0) {
        ReleaseResources();
    }
}

int32_t GpuTestBase::OwnerFramesPerSecond() const { return m_owner != nullptr ? int32_t(m_owner->m_frameStats.fps) : 0; }

int32_t GpuTestBase::Evaluate(GpuTestResultData& record, int32_t, float frameSeconds, float runSeconds)
{
    record.description = &m_info;
    // Tested before this frame is added. With a budget of 2 and frames of 0.5 s, four evaluations
    // count up to 2.0 and the fifth returns finished.
    const int32_t state = float(m_timeBudget) <= record.frameSeconds ? GpuTestResults::kStateFinished : 0;
    m_state = state;
    record.state = state;
    record.runSeconds += runSeconds;
    record.score = OwnerFramesPerSecond();
    // The count stops at five, so a device that is always slow still finishes: with 1 s frames and
    // a budget of 2, five are skipped, two count and the eighth evaluation finishes.
    if (frameSeconds > 0.5f && record.longFrames <= 4) {
        ++record.longFrames;
    } else {
        record.frameSeconds += frameSeconds;
    }
    return state;
}

void GpuTestList::Add(GpuTestBase* test)
{
    if (test == nullptr || m_tests.size() >= kCapacity) return;
    if (std::find(m_tests.begin(), m_tests.end(), test) != m_tests.end()) return;
    m_tests.push_back(test);
}

bool GpuTestList::RunAll(GpuTestResults& results, float frameSeconds)
{
    // The hooks called in this loop must not add to or clear this list, as that would invalidate
    // the iteration.
    for (GpuTestBase* test : m_tests) {
        int32_t runFlag = 0;
        const int64_t t0 = SteadyMs();
        test->Run(runFlag);
        const int64_t t1 = SteadyMs();
        const float runSeconds = std::fabs(float(t1 - t0) * 0.001f);
        // Looked up again for each test, since an insertion for a later test can move the records.
        GpuTestResultData& record = results.Insert(test->Id());
        const int32_t state = test->Evaluate(record, runFlag, frameSeconds, runSeconds);
        if (state == GpuTestResults::kStateFinished) {
            test->OnFinished(record);
        } else if (state == 1) {
            test->OnOtherState(record);
        }
    }
    return true;
}

}  // namespace mrv
