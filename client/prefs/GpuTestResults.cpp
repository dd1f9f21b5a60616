// GPU test results (see GpuTestResults.h).
#include "client/prefs/GpuTestResults.h"

#include <algorithm>

namespace mrv {

namespace {

template <typename Vector>
auto LowerBound(Vector& results, int32_t testId) {
    // Gives the first record whose id is not below testId: either the match or the place to
    // insert. It relies on the records being sorted by id.
    return std::lower_bound(results.begin(), results.end(), testId,
                            [](const GpuTestResult& r, int32_t id) { return r.testId < id; });
}

}  // namespace

GpuTestResultData& GpuTestResults::Insert(int32_t testId) {
    auto it = LowerBound(m_results, testId);
    // With 256 and 260 present, 259 goes in before 260. Inserting can move records, so references
    // from earlier calls must not be kept across it.
    if (it == m_results.end() || it->testId != testId) it = m_results.insert(it, GpuTestResult{testId, {}});
    return it->data;
}

GpuTestResultData* GpuTestResults::FindResult(int32_t testId) {
    auto it = LowerBound(m_results, testId);
    return it != m_results.end() && it->testId == testId ? &it->data : nullptr;
}

const GpuTestResultData* GpuTestResults::FindResult(int32_t testId) const {
    return const_cast<GpuTestResults*>(this)->FindResult(testId);
}

bool GpuTestResults::AllFinished() const {
    return std::all_of(m_results.begin(), m_results.end(),
                       [](const GpuTestResult& r) { return r.data.state == kStateFinished; });
}

int32_t GpuTestResults::SumScores(std::initializer_list<int32_t> testIds) const {
    // Added as unsigned because signed overflow is undefined in C++, while unsigned addition
    // wraps.
    uint32_t sum = 0;
    for (int32_t id : testIds) {
        if (const GpuTestResultData* data = FindResult(id)) sum += uint32_t(data->score);
    }
    return int32_t(sum);
}

}  // namespace mrv
