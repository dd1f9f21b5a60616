// The group records the scripts keep, empty at start; and the client packet that tells the
// server a jingle has ended.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace mrv {

class ServerConnection;

struct GroupRecord {
    int32_t id = -1;
    std::vector<int32_t> values;
};

class GroupRecordList {
public:
    GroupRecordList() = default;
    const std::vector<GroupRecord>& Records() const { return m_records; }

private:
    std::vector<GroupRecord> m_records;
};

// Queues client packet 6 (4 bytes: the id, big-endian) on the connection; nothing without one.
void SendJingleFinished(const std::shared_ptr<ServerConnection>& connection, int32_t id);

}  // namespace mrv
