// The base of every definition record: a weak self reference, the owning list, the id and
// the shared parameter map; the one opcode loop every record type decodes through.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "client/config/ParamMap.h"
#include "client/config/records/RecordDecodeError.h"
#include "core/config/ProductTables.h"
#include "core/container/Packet.h"

namespace mrv {

class TypeList;

class DefinitionType : public std::enable_shared_from_this<DefinitionType> {
public:
    DefinitionType(TypeList* list, int32_t id) : m_list(list), m_id(id) {}
    virtual ~DefinitionType() = default;
    DefinitionType(const DefinitionType&) = delete;
    DefinitionType& operator=(const DefinitionType&) = delete;

    // Reads the fields of one opcode. Ready stores them; Pending means the record needs a
    // definition that is not loaded yet; Missing refuses the record. An opcode the type does
    // not handle reads nothing and answers Ready.
    virtual const ArchiveStatus* DecodeOpcode(PacketT& buffer, int32_t opcode) = 0;
    // Fix-ups once the whole file has been read (also for a record without a file).
    virtual void PostDecode() = 0;
    // Opcodes until a 0 byte (Ready). Pending from an opcode stops at once. A record that ends
    // before its 0 byte, an opcode whose fields run past the end, or a refused opcode answers
    // Missing and is logged with the type, id and offset; nothing is read past the buffer.
    virtual const ArchiveStatus* Decode(PacketT& buffer);

    // Decode ran on a file of the record (false for a default record made without one).
    bool FromFile() const { return m_fromFile; }
    TypeList* List() const { return m_list; }
    int32_t Id() const { return m_id; }
    const std::shared_ptr<ParamMap>& Params() const { return m_params; }
    // The name decode errors carry.
    virtual const char* TypeName() const = 0;

protected:
    // Opcode 249, the same in every record type that has it: entries join the record's map.
    const ArchiveStatus* DecodeParams(PacketT& buffer);
    // Replaces the record's parameters (a shared map, or none).
    void SetParams(std::shared_ptr<ParamMap> params) { m_params = std::move(params); }
    // For a DecodeOpcode that refuses an opcode: the reason the loop logs.
    const ArchiveStatus* Refuse(const char* reason);

private:
    TypeList* m_list;
    int32_t m_id;
    std::shared_ptr<ParamMap> m_params;
    const char* m_refusal = nullptr;
    bool m_fromFile = false;
};

// The last record refused on this thread, and how many have been.
const RecordDecodeError& LastDefinitionDecodeError();
uint64_t DefinitionDecodeErrorCount();

}  // namespace mrv
