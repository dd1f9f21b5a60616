// Record groups (16 records each, by id >> 4) in two in-place caches: 64 entries in 61
// buckets with a budget of 64, and 32 in 31 with a budget of 32, and the decode of a missing
// group into the record group pool. Not a module.
#pragma once

#include <cstdint>
#include <memory>

#include "client/app/ClientNeighbours.h"
#include "client/app/LruCache.h"
#include "client/app/RecordGroupPool.h"

namespace mrv {

class ClientApp;

class GroupedRecordCache final : public IGroupedRecords {
public:
    using Primary = LruCache<RecordGroup, 64, 61>;
    using Secondary = LruCache<RecordGroup, 32, 31>;

    explicit GroupedRecordCache(ClientApp* app) : m_app(app) {}

    // Advances both caches' clocks.
    void Age() override
    {
        m_primary.Advance();
        m_secondary.Advance();
    }
    // A group decoded from source into a shared object of the record group pool (the heap once
    // all 64 units are in use); empty when decode fails or memory runs out.
    static std::shared_ptr<RecordGroup> DecodeGroup(PacketT& source, const RecordGroupDecoder& decode);

    Primary& First() { return m_primary; }
    Secondary& Second() { return m_secondary; }

private:
    ClientApp* m_app;
    Primary m_primary;
    Secondary m_secondary;
};

}  // namespace mrv
