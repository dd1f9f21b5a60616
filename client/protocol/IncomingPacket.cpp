// Dispatch records and their pool.
#include "client/protocol/IncomingPacket.h"

#include <array>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "core/container/SharedObjectPool.h"

namespace mrv {

namespace {

// Hands out the record that accompanies one dispatched server packet and keeps track of those
// sitting in the pool. Acquire takes a unit, fills it through Init and enters it in a table of
// live records by unit index; the destructor takes it out again. Reset walks that table to free
// bodies, and Destroy does the same at exit before dropping the pool. One mutex guards both the
// table and the pool's creation and removal.
struct PoolState {
    // Emptied by Destroy: the block goes once no record is held.
    std::optional<SharedObjectPool<IncomingPacket>> units;
    std::mutex mutex;

    SharedObjectPool<IncomingPacket>& Units()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!units) {
            units.emplace("IncomingPacketPool", IncomingPacketPool::kCapacity);
        }
        return *units;
    }
    // The live pooled records by unit, for Reset.
    std::array<IncomingPacket*, IncomingPacketPool::kCapacity> live{};
};

PoolState& State() {
    // Made with new and not deleted, so a record released late in shutdown still finds the mutex
    // and table its destructor uses.
    static PoolState* state = [] {
        auto* made = new PoolState();
        std::atexit(&IncomingPacketPool::Destroy);
        return made;
    }();
    return *state;
}

}  // namespace

IncomingPacket::~IncomingPacket() {
    if (m_poolIndex >= 0) {
        PoolState& state = State();
        std::lock_guard<std::mutex> lock(state.mutex);
        state.live[size_t(m_poolIndex)] = nullptr;
    }
}

size_t IncomingPacket::CapacityFor(int32_t size) {
    if (size == VarByte) return 260;
    if (size == VarShort) return 10000;
    if (size < 19) return 20;
    if (size <= 98) return 98;
    return 260;
}

std::shared_ptr<IncomingPacket> IncomingPacket::Create(const ServerPacketDescriptor& descriptor, int32_t length) {
    return IncomingPacketPool::Acquire(descriptor, length);
}

IncomingPacket& IncomingPacket::Init(const ServerPacketDescriptor& descriptor, int32_t length) {
    m_opcode = descriptor.m_opcode;
    m_size = length;
    m_buffer = PacketT(CapacityFor(length));
    m_buffer.WriteU8(uint8_t(m_opcode));
    m_buffer.position = 0;
    m_length = 1;
    m_descriptor = &descriptor;
    return *this;
}

std::shared_ptr<IncomingPacket> IncomingPacketPool::Acquire(const ServerPacketDescriptor& descriptor, int32_t size) {
    PoolState& state = State();
    SharedObjectPool<IncomingPacket>& units = state.Units();
    std::shared_ptr<IncomingPacket> record = units.Create();
    record->Init(descriptor, size);
    // A heap record gives -1 and stays out of the table, so Reset leaves its body alone.
    const int32_t index = units.UnitIndex(record.get());
    if (index >= 0) {
        std::lock_guard<std::mutex> lock(state.mutex);
        record->m_poolIndex = index;
        state.live[size_t(index)] = record.get();
    }
    return record;
}

void IncomingPacketPool::Reset() {
    PoolState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    for (IncomingPacket* record : state.live) {
        if (record != nullptr) {
            // The pool index is kept, so the destructor still clears this record's slot.
            record->m_buffer = PacketT();
            record->m_length = 0;
        }
    }
}

void IncomingPacketPool::Destroy() {
    // Reset locks and unlocks the mutex itself, so it runs before the lock below: std::mutex is
    // not recursive.
    Reset();
    PoolState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.units.reset();
}

int32_t IncomingPacketPool::PooledLive() { return State().Units().PooledLive(); }

int64_t IncomingPacketPool::HeapLive() { return State().Units().HeapLive(); }

int32_t IncomingPacketPool::UnitIndex(const IncomingPacket* record) { return State().Units().UnitIndex(record); }

}  // namespace mrv
