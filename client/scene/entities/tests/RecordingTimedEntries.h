// Test helper: timed entries that write every call they get, as text, into a log the test reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/scene/entities/CharacterEntity.h"

namespace mrv::test {

class RecordingTimedEntries final : public TimedEntries {
public:
    // The log belongs to the caller and is held by reference, so it must outlive this object.
    explicit RecordingTimedEntries(std::vector<std::string>& calls) : m_calls(calls) {}
    void Init(DefinitionManager*) override { m_calls.push_back("init"); }
    // The numbers follow the parameter order without the definitions pointer: type 1, value 5,
    // type2 2, value2 0, tick 100 and delay 30 are logged as add 1 5 2 0 100 30.
    void AddEntry(DefinitionManager*, int32_t type, int32_t value, int32_t type2, int32_t value2, int32_t tick,
                  int32_t delay) override
    {
        m_calls.push_back("add " + std::to_string(type) + " " + std::to_string(value) + " " + std::to_string(type2) +
                          " " + std::to_string(value2) + " " + std::to_string(tick) + " " + std::to_string(delay));
    }
    void AddBarEntry(DefinitionManager*, int32_t barType, int32_t startTick, int32_t startValue, int32_t targetValue,
                     int32_t transitionTicks) override
    {
        m_calls.push_back("bar " + std::to_string(barType) + " " + std::to_string(startTick) + " " +
                          std::to_string(startValue) + " " + std::to_string(targetValue) + " " +
                          std::to_string(transitionTicks));
    }
    void RemoveBarType(int32_t barType) override { m_calls.push_back("remove " + std::to_string(barType)); }
    // This query leaves no line in the log, and its fixed answer means a caller is told that no
    // bar has started, whatever was added before.
    bool FirstBarStarted(int32_t) const override { return false; }

private:
    std::vector<std::string>& m_calls;
};

}  // namespace mrv::test
