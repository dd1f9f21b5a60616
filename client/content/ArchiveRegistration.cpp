// The archive table and the global archive list.
#include "client/content/ArchiveRegistration.h"

#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

namespace {

// One row stands for a run of archive numbers that share their settings. RegisterArchives expands
// it into a separate record per number, so {16, 22, ...} gives seven records, 16 to 22.
struct ArchiveRow {
    uint8_t first;  // a row covers first..last
    uint8_t last;
    int8_t requestClass;  // -1: the S3TC rule, -2: the ETC2 rule
    int32_t cacheTag;
    uint8_t localised;
    uint8_t contentKind;
    uint8_t viaHttp;
    uint8_t storageForm;
};

constexpr int8_t kS3tcRule = -1;
constexpr int8_t kEtc2Rule = -2;

// Numbers that no row covers, such as 4 or 43 to 46, get no record, and Get answers null for them.
constexpr ArchiveRow kRows[] = {
    {1, 1, 0, 99, 0, 0, 0, 1},    {2, 2, 0, 16, 1, 0, 0, 1},    {3, 3, 0, 11, 1, 0, 0, 1},
    {5, 5, 0, 99, 0, 0, 0, 1},    {8, 8, 2, 15, 0, 0, 0, 2},    {10, 10, 0, 99, 0, 0, 0, 1},
    {12, 12, 0, 10, 1, 0, 0, 1},  {13, 13, 0, 13, 0, 0, 0, 1},  {14, 14, 3, 99, 0, 0, 0, 1},
    {16, 22, 0, 99, 1, 0, 0, 1},  {23, 23, 2, 99, 1, 0, 0, 1},  {24, 25, 0, 99, 1, 0, 0, 1},
    {26, 27, 0, 99, 0, 0, 0, 1},  {28, 28, 0, 14, 0, 0, 0, 1},  {29, 29, 0, 99, 0, 0, 0, 1},
    {40, 40, 3, 99, 0, 0, 1, 1},  {41, 41, 1, 99, 1, 0, 0, 1},  {42, 42, 0, 99, 1, 0, 0, 1},
    {47, 47, 1, 99, 0, 0, 0, 2},  {48, 48, 1, 99, 0, 0, 0, 1},  {49, 49, 0, 99, 1, 0, 0, 1},
    {52, 52, kS3tcRule, 99, 0, 2, 0, 1},
    {54, 54, 2, 99, 0, 3, 0, 1},
    {55, 55, kEtc2Rule, 99, 0, 4, 0, 1},
    {56, 56, 1, 99, 0, 0, 0, 1},  {57, 57, 0, 99, 1, 0, 0, 1},  {58, 58, 0, 13, 0, 0, 0, 1},
    {59, 59, 0, 99, 0, 0, 0, 1},  {60, 60, 1, 99, 0, 0, 0, 1},
};

struct Registration {
    std::unique_ptr<ArchiveList> list;
    std::unique_ptr<Array<uint8_t>> mask;
};

// The static is built on the first call and shared by the functions below. Its list pointer stays
// null until RegisterArchives fills it.
Registration& Registered()
{
    static Registration registration;
    return registration;
}

}  // namespace

void ArchiveList::Set(std::unique_ptr<ArchiveInfo> info)
{
    // The number is read before the move further down, because info is empty afterwards. The
    // record must not be null.
    const uint32_t number = info->number;
    if (number >= m_slots.size()) {
        m_slots.resize(size_t(number) + 1);
    }
    // A second record with the same number destroys the first, and pointers that Get returned for
    // it then dangle.
    m_slots[number] = std::move(info);
    if (int32_t(number) > m_largest) {
        m_largest = int32_t(number);
    }
}

ArchiveInfo* ArchiveList::Get(uint32_t number) const
{
    return number < m_slots.size() ? m_slots[number].get() : nullptr;
}

size_t ArchiveList::RegisteredCount() const
{
    size_t count = 0;
    for (const auto& slot : m_slots) {
        count += slot != nullptr ? 1 : 0;
    }
    return count;
}

ArchiveList& RegisterArchives(const Array<uint8_t>* mask)
{
    TextureCompressionSupport support;
    if (const RenderDevice_OGL* device = GetRenderDevice()) {
        support.s3tc = device->m_hasS3TC;
        support.etc2 = device->m_hasETC2;
    }
    return RegisterArchives(mask, support);
}

ArchiveList& RegisterArchives(const Array<uint8_t>* mask, const TextureCompressionSupport& support)
{
    Registration& r = Registered();
    // Replacing the list deletes the earlier records, so an ArchiveList reference or ArchiveInfo
    // pointer from a previous registration must not be kept across this call.
    r.list = std::make_unique<ArchiveList>();
    r.mask = mask != nullptr ? std::make_unique<Array<uint8_t>>(*mask) : nullptr;
    for (const ArchiveRow& row : kRows) {
        for (uint32_t number = row.first; number <= row.last; ++number) {
            if (mask != nullptr && (number >= mask->Count() || (*mask)[number] == 0)) {
                continue;
            }
            // The rules turn into class 2 or 3 here, before RequestClass::Get sees the value. With
            // S3TC alone or with both formats, archive 52 gets 2 and 55 gets 3. With ETC2 alone,
            // 52 gets 3 and 55 gets 2. With neither, both get 3.
            int32_t requestClass = row.requestClass;
            if (requestClass == kS3tcRule) {
                requestClass = support.s3tc ? 2 : 3;
            } else if (requestClass == kEtc2Rule) {
                requestClass = support.etc2 && !support.s3tc ? 2 : 3;
            }
            auto info = std::make_unique<ArchiveInfo>();
            info->number = number;
            info->requestClass = RequestClass::Get(uint32_t(requestClass));
            info->cacheTag = row.cacheTag;
            info->counted = 1;
            info->localised = row.localised;
            info->contentKind = ContentKind::Get(row.contentKind);
            info->viaHttp = row.viaHttp;
            info->storageForm = row.storageForm;
            info->useRequestClass = 1;
            r.list->Set(std::move(info));
        }
    }
    return *r.list;
}

void UnregisterArchives()
{
    Registration& r = Registered();
    r.list.reset();
    r.mask.reset();
}

ArchiveList* GetArchiveList() { return Registered().list.get(); }

ArchiveInfo* GetArchiveInfo(uint32_t number)
{
    ArchiveList* list = GetArchiveList();
    return list != nullptr ? list->Get(number) : nullptr;
}

// The modes exclude each other because both steps write 0 as well as 1. Mode 2 sets archive 54 to
// 1 and clears 52 and 55, mode 1 does the reverse, and another value clears all three. Archives
// that the mask left out are skipped.
void SetCountedTextureArchives(ArchiveList& list, int32_t mode)
{
    if (ArchiveInfo* images = list.Get(kImageListArchive)) {
        images->counted = mode == 2 ? 1 : 0;
    }
    for (uint32_t number : {kS3tcTextureArchive, kEtc2TextureArchive}) {
        if (ArchiveInfo* textures = list.Get(number)) {
            textures->counted = mode == 1 ? 1 : 0;
        }
    }
}

}  // namespace mrv
