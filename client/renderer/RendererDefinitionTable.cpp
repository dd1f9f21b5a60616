/*
 * Turns the renderer definition files into records and hands them once to the process-wide list.
 * SceneRenderer::ApplyPendingChanges calls Publish, which has Load fetch and decode the files into
 * a private table, copies the present records over and then empties that table. While file 0 is
 * not ready Load fails with nothing changed, so a later call tries again. The count that
 * Model::CanBuild polls is stored after the records are written.
 */
#include "client/renderer/RendererDefinitionTable.h"

#include <array>
#include <memory>
#include <new>

#include "client/content/ArchiveIndex.h"
#include "client/content/ArchiveStore.h"
#include "core/container/Packet.h"
#include "core/log/Logger.h"

namespace mrv {

namespace {

constexpr uint32_t kDefaultRequestClass = 0;

constexpr std::array<RendererSharedState, 256> MakeMembers()
{
    std::array<RendererSharedState, 256> members{};
    for (size_t i = 0; i < members.size(); ++i) members[i].value = uint8_t(i);
    return members;
}

constexpr std::array<RendererSharedState, 256> kMemberValues = MakeMembers();

}  // namespace

// Index and value agree, so a selector byte read from a record picks its object directly. Code
// must point into this array and not copy an element, because identity is the address.
const RendererSharedState RendererSharedState::kMembers[256] = {
#define MRV_M4(n) kMemberValues[n], kMemberValues[n + 1], kMemberValues[n + 2], kMemberValues[n + 3]
#define MRV_M16(n) MRV_M4(n), MRV_M4(n + 4), MRV_M4(n + 8), MRV_M4(n + 12)
#define MRV_M64(n) MRV_M16(n), MRV_M16(n + 16), MRV_M16(n + 32), MRV_M16(n + 48)
    MRV_M64(0), MRV_M64(64), MRV_M64(128), MRV_M64(192)
#undef MRV_M64
#undef MRV_M16
#undef MRV_M4
};

bool DecodeRendererDefinition(RendererDefinition& d, const uint8_t* data, size_t size)
{
    size_t at = 0;
    // Checked after the opcode byte is consumed: for the two bytes 01 05, at is 1 and 1 + 2
    // exceeds 2, so opcode 1 fails before reading past the end.
    auto need = [&](size_t operands) { return at + operands <= size; };
    while (at < size) {
        const uint8_t op = data[at++];
        switch (op) {
        case 0:
            d.present = 1;
            return true;
        case 1: {
            if (!need(2)) return false;
            const uint16_t v = uint16_t((data[at] << 8) | data[at + 1]);
            at += 2;
            d.id = v == 0xFFFF ? -1 : int32_t(v);
            break;
        }
        case 2:
            if (!need(4)) return false;
            // Counts are stored less one: bytes 00 3F give 64, and the range is 1 to 65536.
            d.firstCount = int32_t((data[at] << 8) | data[at + 1]) + 1;
            d.secondCount = int32_t((data[at + 2] << 8) | data[at + 3]) + 1;
            at += 4;
            break;
        case 3:
            if (!need(1)) return false;
            ++at;
            // The operand is dropped but must be stepped over, or it would be run as the next
            // opcode.
            break;
        case 4:
            if (!need(1)) return false;
            d.firstSelector = &RendererSharedState::kMembers[data[at++]];
            break;
        case 5:
            if (!need(1)) return false;
            d.secondSelector = &RendererSharedState::kMembers[data[at++]];
            break;
        case 6:
            d.flagA = 1;
            break;
        case 7:
            d.flagB = 1;
            break;
        default:
            return true;  // ends the record without setting present
        }
    }
    // Empty input ends here too.
    return false;  // no end opcode
}

bool RendererDefinitionArray::Resize(size_t count, uint32_t flags)
{
    const size_t before = m_records.Count();
    const bool kept = (flags & kArrayKeep) != 0;
    // Zero filling is turned off because the defaults are not all zero (id -1, counts 64, selector
    // pointers); the loop below writes them instead. With kArrayKeep it starts at the old count,
    // so existing records survive, and shrinking writes nothing.
    if (!m_records.Resize(count, flags | kArrayNoZero)) return false;
    if ((flags & kArrayNoZero) == 0) {
        for (size_t i = kept ? before : 0; i < count; ++i) m_records[i] = PublishedRendererDefinition{};
    }
    return true;
}

RendererDefinitionList& RendererDefinitionList::Instance()
{
    static RendererDefinitionList* list = new RendererDefinitionList();  // lives until the process ends
    return *list;
}

bool RendererDefinitionTable::Load()
{
    if (m_store == nullptr || m_archive == nullptr) return false;
    if (m_records.Count() != 0) return true;
    const RequestClass* cls =
        m_archive->useRequestClass != 0 && m_archive->requestClass != nullptr ? m_archive->requestClass
                                                                              : RequestClass::Get(kDefaultRequestClass);
    if (m_store->GetFileStatus(*m_archive, 0, 0, cls, true) != ArchiveStatus::Ready) return false;
    m_recordsDecoded = 0;
    m_idBound = m_store->GetIndex(m_archive->number).GetFileIdRange(0);
    // The extra entry is never decoded; it keeps Count() above zero even for a bound of 0, which
    // the check at the top takes as loaded.
    MRV_CHECK(m_records.Resize(size_t(m_idBound) + 1, kArrayReallocate | kArrayNoZero));
    for (size_t i = 0; i < m_records.Count(); ++i) m_records[i] = RendererDefinition{};
    for (uint32_t i = 0; i < m_idBound; ++i) {
        std::shared_ptr<PacketT> file;
        if (m_store->GetFile(file, *m_archive, 0, i, cls, true, false, false) != ArchiveStatus::Ready || file == nullptr) {
            continue;
        }
        RendererDefinition& d = m_records[i];
        if (!DecodeRendererDefinition(d, file->Data(), file->Size())) {
            Logger::Instance().Printf("RendererDefinitionTable: record %u ends inside an opcode (%zu bytes); not present",
                                      i, file->Size());
            // Drops the values set before the cut, so no half-read record remains.
            d = RendererDefinition{};
        }
        ++m_recordsDecoded;
    }
    return true;
}

void RendererDefinitionTable::Publish()
{
    RendererDefinitionList& list = RendererDefinitionList::Instance();
    if (list.records.Count() != 0 || !Load()) return;
    list.idBound = m_idBound;
    list.recordsDecoded = m_recordsDecoded;
    MRV_CHECK(list.records.Resize(m_idBound, kArrayReallocate));
    for (uint32_t i = 0; i < m_idBound; ++i) {
        const RendererDefinition& d = m_records[i];
        if (!d.present) continue;
        PublishedRendererDefinition& out = list.records[i];
        // Copies just the shared base values; present and index belong to the published type and
        // are set separately.
        static_cast<RendererDefinitionValues&>(out) = d;
        out.present = 1;
        out.index = int32_t(i);
    }
    // Pairs with the acquire load in Model::CanBuild: a thread that sees a nonzero count also sees
    // the records. The count includes entries that are not present, so it is a bound on ids.
    list.publishedCount.store(uint32_t(list.records.Count()), std::memory_order_release);
    m_recordsDecoded = 0;
    m_idBound = 0;
    MRV_CHECK(m_records.Resize(0, 0));
}

}  // namespace mrv
