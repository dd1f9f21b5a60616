// The base of every definition list: where the type's records live (an archive and a
// TypeLocation), how many ids the archive holds for it, the split of an id into group and
// file, and the file request. The operations the definition manager drives are handed on to
// the list's provider by TypeListImpl.
#pragma once

#include <cstdint>
#include <memory>

#include "client/config/ArchiveSource.h"
#include "client/config/TypeLocation.h"
#include "core/container/Packet.h"

namespace mrv {

struct GameRecord;
using LaunchModeDescriptor = GameRecord;  // the launch mode: see LaunchModeDescriptor.h

// What a list needs to be built: the client's references and the type's place.
struct TypeListContext {
    const LaunchModeDescriptor* launchMode = nullptr;
    const int32_t* languageIndex = nullptr;
    ArchiveSource* store = nullptr;
    const ArchiveInfo* archive = nullptr;
    // The application's logic tick rate; the loaders' retry delays follow it.
    uint32_t ticksPerSecond = 50;
};

class TypeList {
public:
    // Stores the references and computes the id range from the archive's index, which must be
    // loaded.
    TypeList(const TypeListContext& context, const TypeLocation& location);
    virtual ~TypeList() = default;
    TypeList(const TypeList&) = delete;
    TypeList& operator=(const TypeList&) = delete;

    virtual void SetBudget(int32_t budget) = 0;
    virtual const ArchiveStatus* Poll() = 0;
    virtual void Clear() = 0;
    virtual void Age(uint32_t maxAge) = 0;
    virtual bool IsReady() = 0;
    virtual int32_t Progress() = 0;
    // Maps the id to (group, file) and asks the store for the file without blocking.
    virtual const ArchiveStatus* RequestFile(std::shared_ptr<PacketT>& out, const ArchiveInfo& archive, int32_t id,
                                             const RequestClass* cls, bool urgent);

    int32_t GroupOf(int32_t id) const;
    int32_t FileOf(int32_t id) const;

    // File slots of a group as the index gives them: 0 past the index's file-count table,
    // else its file count plus its absent ids.
    static uint32_t FileSlotsOf(const ArchiveIndex& index, uint32_t group);

    const LaunchModeDescriptor* LaunchMode() const { return m_launchMode; }
    const int32_t* LanguageIndex() const { return m_languageIndex; }
    void SetLanguageIndex(const int32_t* languageIndex) { m_languageIndex = languageIndex; }
    ArchiveSource& Store() const { return *m_store; }
    const ArchiveInfo& Archive() const { return *m_archive; }
    const TypeLocation& Location() const { return *m_location; }
    uint32_t TicksPerSecond() const { return m_ticksPerSecond; }
    int32_t FileTotal() const { return m_fileTotal; }
    int32_t IdEnd() const { return m_idEnd; }
    int32_t GroupCount() const { return m_groupCount; }
    // The name the decode errors carry.
    virtual const char* TypeName() const = 0;

private:
    void ComputeIdRange();

    const LaunchModeDescriptor* m_launchMode;
    const int32_t* m_languageIndex;
    ArchiveSource* m_store;
    const ArchiveInfo* m_archive;
    const TypeLocation* m_location;
    uint32_t m_ticksPerSecond;
    int32_t m_fileTotal = 0;
    int32_t m_idEnd = 0;
    int32_t m_groupCount = 1;
};

}  // namespace mrv
