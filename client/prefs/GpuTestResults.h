// The results of the GPU performance tests: one record per test id, kept sorted by id, which
// the test run fills and the graphics level rules read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace mrv {

struct GpuTestInfo;

// Everything of a result after its test id.
struct GpuTestResultData {
    // Not owned; null until the first evaluation.
    const GpuTestInfo* description = nullptr;
    // -1 when created, then 0 running or 2 finished.
    int32_t state = -1;
    // Accumulated frame time of the frames that counted, and time spent running the test.
    float frameSeconds = 0.0f;
    float runSeconds = 0.0f;
    // Frames per second at the last evaluated frame.
    int32_t score = 0;
    // Frames longer than half a second left out of the frame time.
    int32_t longFrames = 0;
};

struct GpuTestResult {
    int32_t testId = 0;
    GpuTestResultData data;
};

class GpuTestResults {
public:
    static constexpr int32_t kStateFinished = 2;
    static constexpr size_t kReserved = 16;

    GpuTestResults() { m_results.reserve(kReserved); }

    // The id's record, inserted at its sorted place (state -1, score 0) when absent.
    GpuTestResultData& Insert(int32_t testId);
    // The id's data, or null (binary search).
    GpuTestResultData* FindResult(int32_t testId);
    const GpuTestResultData* FindResult(int32_t testId) const;
    // True for an empty list or when every record is finished.
    bool AllFinished() const;
    // The scores of the listed ids added (an absent id adds 0), wrapping as 32-bit integers.
    int32_t SumScores(std::initializer_list<int32_t> testIds) const;
    // The score of one id, 0 when absent.
    int32_t Score(int32_t testId) const { return SumScores({testId}); }

    void Clear() { m_results.clear(); }
    size_t Size() const { return m_results.size(); }
    const std::vector<GpuTestResult>& Records() const { return m_results; }

private:
    std::vector<GpuTestResult> m_results;
};

}  // namespace mrv
