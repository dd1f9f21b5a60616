// The registration records of the 37 content archives the client uses, the list that holds
// them by archive number, and the run-time switches of their counting.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/content/ContentTypes.h"
#include "core/container/Array.h"

namespace mrv {

struct ArchiveInfo {
    uint32_t number = 0;
    const RequestClass* requestClass = nullptr;
    int32_t cacheTag = 0;  // -1 makes the disk cache recreate the archive's file
    uint8_t counted = 1;   // the load tracker counts it
    uint8_t localised = 0;
    const ContentKind* contentKind = nullptr;
    uint8_t viaHttp = 0;
    uint8_t httpConfirmed = 0;
    uint8_t storageForm = 1;  // 2: the cache keeps containers as received
    uint8_t useRequestClass = 1;
    uint32_t groupSlots = 0;   // from the master index
    uint32_t archiveSize = 0;  // from the master index
};

// Numbers above this are never registered.
constexpr uint32_t kArchiveNumberLimit = 62;

class ArchiveList {
public:
    // Stores the record at its number, growing the list with empty slots.
    void Set(std::unique_ptr<ArchiveInfo> info);
    // Null for an empty slot or a number past the list.
    ArchiveInfo* Get(uint32_t number) const;
    size_t SlotCount() const { return m_slots.size(); }
    int32_t LargestNumber() const { return m_largest; }
    size_t RegisteredCount() const;

private:
    std::vector<std::unique_ptr<ArchiveInfo>> m_slots;
    int32_t m_largest = -1;
};

// What the render device can upload, for the texture archives' classes.
struct TextureCompressionSupport {
    bool s3tc = false;
    bool etc2 = false;
};

// Registers the archives of the table into a new global list (replacing an earlier one),
// each only when there is no mask or the mask is longer than its number and not 0 there.
// The texture capabilities come from the render device; without one both are false.
ArchiveList& RegisterArchives(const Array<uint8_t>* mask);
ArchiveList& RegisterArchives(const Array<uint8_t>* mask, const TextureCompressionSupport& support);
// Deletes the list, its records and the kept mask.
void UnregisterArchives();
// The global list, or null while none is registered.
ArchiveList* GetArchiveList();
// The registered record of an archive number, or null.
ArchiveInfo* GetArchiveInfo(uint32_t number);

// Archive numbers with a run-time counting switch.
constexpr uint32_t kS3tcTextureArchive = 52;
constexpr uint32_t kImageListArchive = 54;
constexpr uint32_t kEtc2TextureArchive = 55;

// Which texture archives the load tracker counts: mode 2 the image lists, mode 1 the two
// compressed-texture archives, mode 0 none. (The caller then resets the load tracker.)
void SetCountedTextureArchives(ArchiveList& list, int32_t mode);

}  // namespace mrv
