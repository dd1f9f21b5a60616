// The renderer definition records of archive 29 group 0, loaded once and published into the
// process-wide list whose entry count tells model builders that the renderer's definitions are
// in. Records are opcode streams (one-byte opcodes, big-endian operands, ended by opcode 0).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/container/Array.h"

namespace mrv {

class ArchiveStore;
class PacketT;
struct ArchiveInfo;

// The renderer's shared state enumeration: 256 identity objects, compared by address.
struct RendererSharedState {
    uint8_t value;
    static const RendererSharedState kMembers[256];
};

// The decoded values of a record, with their defaults.
struct RendererDefinitionValues {
    int32_t id = -1;  // 0xFFFF in the record
    int32_t firstCount = 64;
    int32_t secondCount = 64;
    const RendererSharedState* firstSelector = &RendererSharedState::kMembers[2];
    const RendererSharedState* secondSelector = &RendererSharedState::kMembers[1];
    uint8_t flagA = 0;
    uint8_t flagB = 0;
};

struct RendererDefinition : RendererDefinitionValues {
    uint8_t present = 0;
};

// Runs a record's opcodes into definition. False when the record ends inside an opcode or its
// operand (nothing past the end is read); the definition then keeps what came before.
bool DecodeRendererDefinition(RendererDefinition& definition, const uint8_t* data, size_t size);

struct PublishedRendererDefinition : RendererDefinitionValues {
    uint8_t present = 0;
    int32_t index = 0;  // the record's file id
};

// The published records: the array follows Array's resize flags, and new records take the
// defaults unless kArrayNoZero is given.
class RendererDefinitionArray {
public:
    [[nodiscard]] bool Resize(size_t count, uint32_t flags);
    size_t Count() const { return m_records.Count(); }
    PublishedRendererDefinition& operator[](size_t i) { return m_records[i]; }
    const PublishedRendererDefinition& operator[](size_t i) const { return m_records[i]; }

private:
    Array<PublishedRendererDefinition> m_records;
};

// The process-wide list, empty until the table publishes it once.
struct RendererDefinitionList {
    uint32_t recordsDecoded = 0;
    uint32_t idBound = 0;
    RendererDefinitionArray records;
    // Written once on the rendering thread; model users on other threads read it.
    std::atomic<uint32_t> publishedCount{0};

    static RendererDefinitionList& Instance();
};

class RendererDefinitionTable {
public:
    RendererDefinitionTable(ArchiveStore* store, const ArchiveInfo* archive) : m_store(store), m_archive(archive) {}

    // True once every file of group 0 below the id bound was asked for and the ready ones
    // decoded; false while file 0 is not ready.
    bool Load();
    // Per frame, rendering thread: publishes the records once, then returns at once.
    void Publish();

    uint32_t RecordsDecoded() const { return m_recordsDecoded; }
    uint32_t IdBound() const { return m_idBound; }
    const Array<RendererDefinition>& Records() const { return m_records; }

private:
    ArchiveStore* m_store;           // not owned
    const ArchiveInfo* m_archive;    // archive 29, not owned
    uint32_t m_recordsDecoded = 0;
    uint32_t m_idBound = 0;
    Array<RendererDefinition> m_records;
};

}  // namespace mrv
