// The id range of a type and its file requests.
#include "client/config/TypeList.h"

#include <limits>

namespace mrv {

namespace {

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

int32_t Saturate(uint64_t value) { return value > uint64_t(kInt32Max) ? int32_t(kInt32Max) : int32_t(value); }

}  // namespace

TypeList::TypeList(const TypeListContext& context, const TypeLocation& location)
    : m_launchMode(context.launchMode),
      m_languageIndex(context.languageIndex),
      m_store(context.store),
      m_archive(context.archive),
      m_location(&location),
      m_ticksPerSecond(context.ticksPerSecond)
{
    ComputeIdRange();
}

uint32_t TypeList::FileSlotsOf(const ArchiveIndex& index, uint32_t group) { return index.GetFileIdRange(group); }

void TypeList::ComputeIdRange()
{
    const int32_t ordinal = m_location->ordinal;
    if (ordinal == 27 || ordinal == 28 || m_store == nullptr || m_archive == nullptr) {
        return;
    }
    const ArchiveIndex& index = m_store->GetIndex(*m_archive);
    const int32_t shift = m_location->shift;
    if (shift == 0) {
        m_fileTotal = m_idEnd = Saturate(ordinal >= 0 ? FileSlotsOf(index, uint32_t(ordinal)) : 0);
        return;
    }
    if (index.maxGroupId < 0) {
        return;
    }
    // Only the groups the index lists hold slots; summing those, each once, gives the same total
    // as a walk over every group number up to the largest, without its 32-bit wrap. The list's
    // ids never go down, so a repeated id follows its first entry.
    const uint64_t largest = uint64_t(index.maxGroupId);
    uint64_t total = 0;
    for (size_t i = 0; i < index.groupIds.Count(); ++i) {
        if (i > 0 && index.groupIds[i] == index.groupIds[i - 1]) continue;
        total += FileSlotsOf(index, index.groupIds[i]);
    }
    m_fileTotal = Saturate(total);
    m_idEnd = Saturate((largest << shift) + FileSlotsOf(index, uint32_t(largest)));
    m_groupCount = Saturate(largest + 1);
}

int32_t TypeList::GroupOf(int32_t id) const
{
    const int32_t shift = m_location->shift;
    return shift == 0 ? m_location->ordinal : int32_t(uint32_t(id) >> shift);
}

int32_t TypeList::FileOf(int32_t id) const
{
    const int32_t shift = m_location->shift;
    return shift == 0 ? id : int32_t(uint32_t(id) & ((1u << shift) - 1));
}

const ArchiveStatus* TypeList::RequestFile(std::shared_ptr<PacketT>& out, const ArchiveInfo& archive, int32_t id,
                                           const RequestClass* cls, bool urgent)
{
    return m_store->GetFile(out, archive, uint32_t(GroupOf(id)), uint32_t(FileOf(id)), cls, urgent);
}

}  // namespace mrv
