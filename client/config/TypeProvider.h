// The interface of the three providers a definition list hands its records to, and the
// decode sequence they share: make the record, decode its file, post-decode, offer it to
// the list.
#pragma once

#include <cstdint>
#include <memory>

#include "client/config/ArchiveSource.h"
#include "client/config/SharedRecord.h"
#include "client/config/TypeList.h"
#include "core/config/ProductTables.h"
#include "core/container/Packet.h"

namespace mrv {

template <typename T>
class TypeListImpl;

template <typename T>
class TypeProvider {
public:
    using Ref = std::shared_ptr<T>;

    explicit TypeProvider(TypeListImpl<T>* list)
        : m_list(list), m_store(&list->Store()), m_archive(&list->Archive()), m_location(&list->Location())
    {
    }
    virtual ~TypeProvider() = default;
    TypeProvider(const TypeProvider&) = delete;
    TypeProvider& operator=(const TypeProvider&) = delete;

    virtual const ArchiveStatus* Poll() = 0;
    virtual void Clear() = 0;
    virtual void Age(uint32_t maxAge) = 0;
    virtual void SetBudget(int32_t budget) = 0;
    virtual bool IsReady() = 0;
    virtual int32_t Progress() = 0;
    // The address of the reference the provider keeps for id, or of the empty reference;
    // status (may be null) receives Ready, Pending or Missing.
    virtual const Ref* Get(int32_t id, const ArchiveStatus** status) = 0;
    // A record decoded afresh and not kept (empty where the provider cannot).
    virtual Ref GetUncached(int32_t id) = 0;

    // The one empty reference of the record type.
    static const Ref& Empty()
    {
        static const Ref empty;
        return empty;
    }

protected:
    enum class Outcome {
        Kept,       // decoded (or a file-less default) and accepted by the list
        Stopped,    // Decode answered Pending
        Malformed,  // Decode refused the bytes
        Refused,    // the list did not accept it; accepted holds its answer
    };

    static void Put(const ArchiveStatus** status, const ArchiveStatus* value)
    {
        if (status != nullptr) {
            *status = value;
        }
    }

    // The decode sequence. bytes null: the record keeps its constructor defaults.
    Outcome DecodeRecordFrom(Ref& out, int32_t id, PacketT* bytes, const ArchiveStatus*& accepted)
    {
        Ref record = MakeSharedRecord<T>(m_list, id);
        if (bytes != nullptr) {
            const ArchiveStatus* decoded = record->Decode(*bytes);
            if (decoded == ArchiveStatus::Pending) {
                return Outcome::Stopped;
            }
            if (decoded != ArchiveStatus::Ready) {
                return Outcome::Malformed;
            }
        }
        record->PostDecode();
        accepted = m_list->OnRecordDecoded(record);
        if (accepted != ArchiveStatus::Ready) {
            return Outcome::Refused;
        }
        out = std::move(record);
        return Outcome::Kept;
    }

    const RequestClass* Class() const { return ArchiveSource::ClassOf(*m_archive); }

    TypeListImpl<T>* m_list;
    ArchiveSource* m_store;
    const ArchiveInfo* m_archive;
    const TypeLocation* m_location;
};

}  // namespace mrv
