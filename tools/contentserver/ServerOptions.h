// The server's command line: the folder it serves, the log, and the faults it injects on
// request. Each fault fires a given number of times (once unless ":N" follows it), counted
// across all connections.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace mrv::contentserver {

// How many more times a fault may fire; shared by every connection's thread.
class FaultBudget {
public:
    void Set(int count) { m_left.store(count); }
    bool Armed() const { return m_left.load() > 0; }
    bool Take() {
        int left = m_left.load();
        while (left > 0) {
            if (m_left.compare_exchange_weak(left, left - 1)) return true;
        }
        return false;
    }

private:
    std::atomic<int> m_left{0};
};

// A fault aimed at one item, archive/group.
struct ItemFault {
    uint8_t archive = 0;
    uint32_t group = 0;
    FaultBudget budget;
};

struct ServerOptions {
    std::string root;
    std::string host = "127.0.0.1";
    std::string key;      // empty: any session key is accepted
    std::string logPath;  // empty: no log
    bool interleave = false;

    uint8_t refuseStatus = 0;
    FaultBudget refuse;
    FaultBudget closeSecure;
    FaultBudget closePlain;
    FaultBudget stallHandshake;
    FaultBudget stallReplies;
    std::deque<ItemFault> hold;
    std::deque<ItemFault> corrupt;
    std::deque<ItemFault> badContainer;
    uint64_t dropAfterBytes = 0;
    FaultBudget dropAfter;
    FaultBudget strayHeader;

    int httpStatus = 200;
    FaultBudget httpStatusFault;
    std::string httpType;
    FaultBudget httpTypeFault;
    int httpDelayMs = 0;
    FaultBudget httpDelayFault;
};

// The first fault of the list aimed at archive/group that may still fire, taken; or none.
bool TakeItemFault(std::deque<ItemFault>& faults, uint8_t archive, uint32_t group);

// Fills options from argv; false with a message on a bad command line.
bool ParseCommandLine(int argc, char** argv, ServerOptions& options, std::string& error);

const char* UsageText();

}  // namespace mrv::contentserver
