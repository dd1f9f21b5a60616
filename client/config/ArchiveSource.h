// What the definition lists ask of content delivery: an archive's index and its status, a
// file, a whole group. ArchiveStoreSource answers from the archive store; every answer is one
// of the three shared ArchiveStatus values.
#pragma once

#include <cstdint>
#include <memory>

#include "client/content/ArchiveIndex.h"
#include "client/content/ArchiveRegistration.h"
#include "core/container/Packet.h"

namespace mrv {

class ArchiveSource {
public:
    virtual ~ArchiveSource() = default;

    // Ready once the archive's index is loaded; otherwise starts loading it and answers Pending.
    virtual const ArchiveStatus* RequestIndex(const ArchiveInfo& archive) = 0;
    virtual bool IsIndexReady(const ArchiveInfo& archive) = 0;
    // The archive's index (empty until loaded).
    virtual const ArchiveIndex& GetIndex(const ArchiveInfo& archive) = 0;
    // Ready with the file's bytes in out (position 0), Pending while its group is on its way,
    // Missing when the index has no such file.
    virtual const ArchiveStatus* GetFile(std::shared_ptr<PacketT>& out, const ArchiveInfo& archive, uint32_t group,
                                         uint32_t file, const RequestClass* cls, bool urgent) = 0;
    // The registered record of another archive the records read from (models), or null.
    virtual const ArchiveInfo* FindArchive(uint32_t number)
    {
        (void)number;
        return nullptr;
    }
    // Ready when the file is in memory, Pending once its group is asked for, Missing when the
    // index has no such file. A source that can answer without copying the file overrides it.
    virtual const ArchiveStatus* GetFileStatus(const ArchiveInfo& archive, uint32_t group, uint32_t file,
                                               const RequestClass* cls, bool urgent)
    {
        std::shared_ptr<PacketT> out;
        return GetFile(out, archive, group, file, cls, urgent);
    }
    // Ready with the group's bytes in out; take removes the group from the store's memory.
    virtual const ArchiveStatus* GetGroup(std::shared_ptr<PacketT>& out, const ArchiveInfo& archive, uint32_t group,
                                          const RequestClass* cls, bool urgent, bool take) = 0;
    // Drops a group the caller has copied from the store's memory.
    virtual void RemoveCachedGroup(const ArchiveInfo& archive, uint32_t group)
    {
        (void)archive;
        (void)group;
    }
    // Whether the master index is there, and the number of archives it lists.
    virtual bool HasMasterIndex() { return true; }
    virtual uint32_t MasterIndexArchiveCount() { return kArchiveNumberLimit; }
    // The class of a request for this archive: its own when it has one, else the default.
    static const RequestClass* ClassOf(const ArchiveInfo& archive)
    {
        if (archive.useRequestClass != 0 && archive.requestClass != nullptr) {
            return archive.requestClass;
        }
        return RequestClass::Get(kDefaultRequestClass);
    }
    static constexpr uint32_t kDefaultRequestClass = 2;
    // The class the group loaders and the loading jobs fetch under, whatever the archive's own.
    static const RequestClass* LoaderClass() { return RequestClass::Get(kLoaderRequestClass); }
    static constexpr uint32_t kLoaderRequestClass = 0;
};

}  // namespace mrv
