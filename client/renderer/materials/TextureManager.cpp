/*
 * Serves two kinds of texture: sprites packed into shared pages, and whole textures loaded from
 * archive files. A sprite request goes from GetTexture through LoadSprite, PlaceImage and
 * AllocateInPage; if the file is not there yet, the caller still gets its entry, which waits in
 * m_pending until RetryPending fills it in. Whole textures go from GetHALTexture through
 * LoadTextureData to a container parser and end in a cache. BindArchive supplies the store and the
 * owner that sprite loading and CreateTexture need. ResetPages takes the pages away from all
 * placed entries and queues the reloadable ones again, so handles outlive the pages.
 */
#include "client/renderer/materials/TextureManager.h"

#include <algorithm>
#include <cstring>

#include "client/content/ArchiveStore.h"
#include "client/renderer/materials/MaterialTable.h"
#include "client/renderer/materials/Texture2D.h"
#include "client/renderer/materials/TextureKinds.h"
#include "core/image/Image.h"
#include "core/log/Logger.h"
#include "core/image/Sprite.h"
#include "core/time/SteadyClock.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"

namespace mrv {

namespace {

constexpr uint32_t kSpriteRequestClass = 0;
constexpr uint32_t kTextureStatusClass = 1;
constexpr uint32_t kTextureDataClass = 1;

// An element with a negative slot never matches, so callers can index SlotHandle with the slot of
// any match.
bool SameId(const TexturePage::IdSlot& element, int64_t id) { return element.id == id && element.slot >= 0; }

}  // namespace

TextureManager::TextureManager(const ArchiveInfo* ddsArchive, const ArchiveInfo* ktxArchive,
                               const ArchiveInfo* rawArchive, const ArchiveInfo* spriteArchive)
    : m_ddsArchive(ddsArchive), m_ktxArchive(ktxArchive), m_rawArchive(rawArchive), m_spriteArchive(spriteArchive)
{
    m_atlasSet.Bind(nullptr, this);
}

// Entries held elsewhere may outlive the manager, and the pages were made with a pointer to it, so
// ResetPages detaches them. It also calls m_pageReleased, so whatever that callback uses must
// still exist here.
TextureManager::~TextureManager()
{
    m_atlasSet.Clear();
    ResetPages();
}

void TextureManager::BindArchive(TextureManager* owner, ArchiveStore* store, const ArchiveInfo* spriteArchive)
{
    m_owner = owner;
    m_store = store;
    m_spriteArchive = spriteArchive;
    m_deadlineNs = int64_t(SteadyNowNs()) + kDeadlineNs;
}

// Group 0 gets the small size only when a device reports a memory level of 0 or less; without a
// device it gets kPageSize. The device's texture limit caps either group.
int32_t TextureManager::PageSizeForGroup(int32_t group) const
{
    const RenderDevice_OGL* device = GetRenderDevice();
    int32_t size = kGroup1PageSize;
    if (group == 0) size = device != nullptr && device->m_videoMemoryLevel <= 0 ? kSmallDevicePageSize : kPageSize;
    if (device != nullptr && device->m_maxTextureSize > 0) size = std::min(size, device->m_maxTextureSize);
    return size;
}

TextureHandle TextureManager::NewEntry(int64_t id, const std::shared_ptr<TexturePage>& preferred) const
{
    TextureHandle entry = MakeTextureEntry(id);
    // The page is set while the slot is still -1, so the entry is not ready. Until it is placed,
    // page records the preferred page: GetTexture matches pending entries by it and RetryPending
    // passes it on.
    if (preferred != nullptr) {
        entry->page = preferred;
        entry->pageOrdinal = preferred->Ordinal();
        entry->placed = 1;
    }
    return entry;
}

// Looks for the id in the pages, then among the pending entries, and only then starts a load. The
// result may not be ready; callers test IsReady before using its page and slot.
TextureHandle TextureManager::GetTexture(int64_t id, const std::shared_ptr<TexturePage>& preferred)
{
    if (!m_pages.empty() && id != texture_id::kNone) {
        for (const std::shared_ptr<TexturePage>& page : m_pages) {
            // A preferred page is searched alone; otherwise every page of the id's group is.
            if (preferred != nullptr ? page != preferred : page->Group() != texture_id::Group(id)) continue;
            for (const TexturePage::IdSlot& element : page->IdList()) {
                if (SameId(element, id)) return page->SlotHandle(element.slot);
            }
        }
    }
    for (const TextureHandle& pending : m_pending) {
        // The page has to match as well, so one id can wait twice, once for each preferred page.
        if (pending->id == id && pending->page == preferred) return pending;
    }
    // Ids with bit 17 get their slots from ReserveSprite and are not loaded from the archive. The
    // id -1 has every bit set, so a request for no texture also ends here with null.
    if ((id & texture_id::kGroupBit) != 0) return nullptr;

    TextureHandle entry = NewEntry(id, preferred);
    // Owners may have pinned the id before this entry existed, so it starts with their pins: if
    // two owners list the id, pinCount becomes 2.
    for (const auto& [owner, ids] : m_ownerPins) {
        entry->pinCount += int32_t(std::count(ids.begin(), ids.end(), id));
    }
    LoadSprite(entry, preferred);
    if (!entry->IsReady()) m_pending.push_back(entry);
    return entry;
}

// Each early return leaves the entry as it was, so it stays pending and RetryPending can try
// again.
void TextureManager::LoadSprite(const TextureHandle& entry, const std::shared_ptr<TexturePage>& preferred)
{
    const RenderDevice_OGL* device = GetRenderDevice();
    const DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
    if (context == nullptr || context->IsStopping() || m_store == nullptr || m_spriteArchive == nullptr) return;

    std::shared_ptr<PacketT> file;
    const ArchiveStatus* status = m_store->GetFile(file, *m_spriteArchive, texture_id::SpriteNumber(entry->id), 0,
                                                   RequestClass::Get(kSpriteRequestClass), true, false,
                                                   m_blockingFetch);
    if (status != ArchiveStatus::Ready || file == nullptr) return;

    Image decoded;
    if (!DecodeSprite(decoded, *file) || decoded.Width() <= 0 || decoded.Height() <= 0) return;
    const int32_t width = decoded.Width();
    const int32_t height = decoded.Height();

    Image image;
    if (!image.CopyWithBorder(decoded, 1, false)) return;
    const int32_t outline = texture_id::OutlineMode(entry->id);
    // Mode 1 adds the dark outline and mode 2 adds a light one around the dark result. Modes 0 and
    // 3 add none.
    if (outline == 1 || outline == 2) {
        Image dark;
        if (!dark.CopyWithOutline(image, kOutlineDark)) return;
        image.Assign(dark);
        if (outline == 2) {
            Image light;
            if (!light.CopyWithOutline(image, kOutlineLight)) return;
            image.Assign(light);
        }
    }
    // Colour 0 means no shadow, so pure black cannot be asked for. 0x102030 becomes 0x102030FF,
    // with the alpha in the low byte.
    if (const uint32_t shadow = texture_id::ShadowColour(entry->id); shadow != 0) {
        // Opaque: a shadow of alpha 0 would never show.
        Image shadowed;
        if (!shadowed.CopyWithShadow(image, (shadow << 8) | 0xFFu)) return;
        image.Assign(shadowed);
    }
    // The slot gets the size of the finished image, but width and height are those of the sprite
    // before the border was added.
    PlaceImage(entry, image, 1, width, height, preferred);
}

// Answers with a null page on failure. If the preferred page has no room, the image goes to a new
// page of the id's group, not to another existing one.
TextureManager::PageSlot TextureManager::AllocateInPage(int64_t id, int32_t width, int32_t height,
                                                       const std::shared_ptr<TexturePage>& preferred)
{
    const int32_t group = texture_id::Group(id);
    const int32_t size = PageSizeForGroup(group);
    // Tested before the search, so an image that can never fit does not leave a new empty page
    // behind.
    if (width <= 0 || height <= 0 || width > size || height > size) return {};
    const int32_t delay = group == 1 ? TexturePage::kGroup1EvictionMs : TexturePage::kGroup0EvictionMs;
    for (const std::shared_ptr<TexturePage>& page : m_pages) {
        if (preferred != nullptr ? page != preferred : page->Group() != group) continue;
        if (PageAllocation a = page->Allocate(id, width, height); a.ok) return {page, a};
    }
    std::shared_ptr<TexturePage> page = MakeTexturePage(this, m_pageCounter++, size, group, delay);
    m_pages.push_back(page);
    const PageAllocation a = page->Allocate(id, width, height);
    if (!a.ok) return {};
    return {page, a};
}

bool TextureManager::PlaceImage(const TextureHandle& entry, const Image& image, int32_t border, int32_t width,
                                int32_t height, const std::shared_ptr<TexturePage>& preferred)
{
    PageSlot placed = AllocateInPage(entry->id, image.Width(), image.Height(), preferred);
    if (placed.page == nullptr) return false;
    const PageRect& r = placed.allocation.rect;
    const std::shared_ptr<Texture2D_OGL>& texture = placed.page->PageTexture();
    if (texture != nullptr) {
        // The pixels are passed with the page texture's own format, so the image must already be
        // in that layout.
        texture->UpdateRegion(0, r.x, r.y, r.w, r.h, PixelFormat(texture->GetDesc().format), image.Pixels());
    }
    // Left, top, right, bottom; ResetPages relies on this order when it adds up the slot's area.
    const int32_t margins[4] = {image.Offset(Image::kLeft), image.Offset(Image::kTop), image.Offset(Image::kRight),
                                image.Offset(Image::kBottom)};
    placed.page->SetSlotRecord(placed.allocation.slot, placed.allocation.key, r, margins, border, width, height);
    entry->page = placed.page;
    entry->pageOrdinal = placed.page->Ordinal();
    entry->slot = placed.allocation.slot;
    entry->placed = 1;
    // From here the slot shares ownership of the entry, and GetTexture finds it through the page.
    placed.page->SlotHandle(placed.allocation.slot) = entry;
    return true;
}

// Null before BindArchive has set an owner, when the image cannot be made or when no page takes
// it. Margins that are not given count as 0 and those past the fourth are ignored.
TextureHandle TextureManager::CreateTexture(const uint8_t* pixels, int32_t width, int32_t height, int32_t border,
                                            const std::vector<int32_t>& margins,
                                            const std::shared_ptr<TexturePage>& preferred)
{
    if (m_owner == nullptr) return nullptr;
    Image image;
    if (!image.Create(width, height, pixels)) return nullptr;
    int32_t m[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < 4 && i < margins.size(); ++i) m[i] = margins[i];
    image.SetOffsets(m[0], m[1], m[2], m[3]);
    // The complement makes run-time ids negative, apart from all sprite ids: count 5 gives -6. A
    // count of 0 would give -1, the id of no texture.
    const int64_t id = ~int64_t(m_runtimeCounter++);
    TextureHandle entry = NewEntry(id, nullptr);
    if (!PlaceImage(entry, image, border, width, height, preferred)) return nullptr;
    return entry;
}

// Takes a slot without uploading anything; whoever reserved it draws the pixels, at the place
// PixelRect reports. It does not look for an earlier slot with the same id, which ReserveSprite
// does first.
TextureHandle TextureManager::ReserveTexture(int64_t id, int32_t width, int32_t height)
{
    PageSlot placed = AllocateInPage(id, width, height, nullptr);
    if (placed.page == nullptr) return nullptr;
    placed.page->SetSlotRecord(placed.allocation.slot, placed.allocation.key, placed.allocation.rect, nullptr, 0,
                               width, height);
    TextureHandle entry = MakeTextureEntry(id);
    entry->page = placed.page;
    entry->pageOrdinal = placed.page->Ordinal();
    entry->slot = placed.allocation.slot;
    entry->placed = 1;
    placed.page->SlotHandle(placed.allocation.slot) = entry;
    return entry;
}

TextureHandle TextureManager::ReserveSprite(int64_t key, int32_t width, int32_t height)
{
    // The mirror of the test in GetTexture: only non-negative ids with bit 17 are reserved here,
    // so no archive sprite can be taken over.
    if (key < 0 || (key & texture_id::kGroupBit) == 0) return nullptr;
    // An existing slot is returned at its old size, whatever width and height say.
    if (TextureHandle existing = GetTexture(key); existing != nullptr && existing->IsReady()) return existing;
    return ReserveTexture(key, width, height);
}

// On false, rect is left untouched. The copy describes the slot only until the page is reset or
// the slot is given to another texture.
bool TextureManager::PixelRect(const TextureHandle& texture, PageRect& rect)
{
    if (texture == nullptr || !texture->IsReady()) return false;
    rect = texture->page->GetSlot(texture->slot).rect;
    return true;
}

// The same id can be pending and sit in several pages at once, so all its entries move together
// and each mirrors the owners' lists.
void TextureManager::AddPins(int64_t id, int32_t delta)
{
    for (const TextureHandle& pending : m_pending) {
        if (pending->id == id) pending->pinCount += delta;
    }
    for (const std::shared_ptr<TexturePage>& page : m_pages) {
        for (const TexturePage::IdSlot& element : page->IdList()) {
            if (!SameId(element, id)) continue;
            if (const TextureHandle& placed = page->SlotHandle(element.slot)) placed->pinCount += delta;
        }
    }
}

void TextureManager::PinForOwner(uint32_t ownerKey, uint32_t spriteNumber, uint32_t flag)
{
    // The flag lands in bit 18: flag 1 with sprite 300 gives 262144 + 300 = 262444.
    const int64_t id = int64_t(int32_t((flag << 18) | spriteNumber));
    std::vector<int64_t>& ids = m_ownerPins[ownerKey];
    // An owner counts once per id however often it asks, so ReleaseOwner takes off exactly what
    // was added.
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) return;
    ids.push_back(id);
    // Must come before GetTexture. The id is already in the owner's list, so an entry created by
    // GetTexture counts this pin itself, and adding it afterwards would count it twice.
    AddPins(id, 1);
    GetTexture(id, nullptr);
}

// Only lowers the counts; the entries stay until RetryPending or EvictUnused comes round. An
// unknown owner changes nothing.
void TextureManager::ReleaseOwner(uint32_t ownerKey)
{
    const auto found = m_ownerPins.find(ownerKey);
    if (found == m_ownerPins.end()) return;
    for (const int64_t id : found->second) AddPins(id, -1);
    m_ownerPins.erase(found);
}

// The set holds the keys of owners with pins, not sprite numbers.
std::set<int32_t> TextureManager::RequestedSprites() const
{
    std::set<int32_t> owners;
    for (const auto& [owner, ids] : m_ownerPins) owners.insert(int32_t(owner));
    return owners;
}

void TextureManager::RetryPending()
{
    for (size_t i = 0; i < m_pending.size();) {
        const TextureHandle entry = m_pending[i];
        // One reference here and one in the list: nobody else holds it.
        if (entry.use_count() <= 2 && entry->pinCount <= 0) {
            m_pending.erase(m_pending.begin() + std::ptrdiff_t(i));
            continue;
        }
        // A copy, because LoadSprite takes the page by reference and PlaceImage overwrites
        // entry->page during the call.
        const std::shared_ptr<TexturePage> page = entry->page;
        LoadSprite(entry, page);
        // Once placed, the page slot holds the entry, so the pending list can let go of it.
        if (entry->IsReady()) {
            m_pending.erase(m_pending.begin() + std::ptrdiff_t(i));
            continue;
        }
        ++i;
    }
}

void TextureManager::EvictUnused()
{
    const int64_t now = int64_t(SteadyNowNs());
    if (now >= m_deadlineNs) m_deadlineNs = now + kDeadlineNs;
    for (size_t i = 0; i < m_pages.size();) {
        m_pages[i]->EvictUnused();
        if (m_pages[i]->IdList().empty()) {
            // Announced before the erase, so the texture still exists while the callback runs.
            AnnouncePageRelease(*m_pages[i]);
            m_pages.erase(m_pages.begin() + std::ptrdiff_t(i));
            continue;
        }
        ++i;
    }
}

// The callback gets a raw pointer and must not keep using it after the call. Pages without a
// texture are not announced.
void TextureManager::AnnouncePageRelease(const TexturePage& page) const
{
    if (m_pageReleased && page.PageTexture() != nullptr) m_pageReleased(page.PageTexture().get());
}

void TextureManager::PostponeSweep() { m_deadlineNs = int64_t(SteadyNowNs()) + kDeadlineNs; }

// Empties every page and detaches its entries without destroying those that others hold. Sprites
// go back to m_pending and are placed again by later RetryPending calls; nothing is loaded here.
void TextureManager::ResetPages()
{
    struct Requeued {
        TextureHandle entry;
        int64_t area;
    };
    std::vector<Requeued> sprites;
    for (size_t p = 0; p < m_pages.size(); ++p) {
        // Held here: an entry losing its page may hold the last other reference.
        const std::shared_ptr<TexturePage> page = m_pages[p];
        // Has to precede ReleaseTexture, as the listener is told which texture is going.
        AnnouncePageRelease(*page);
        page->ReleaseTexture();
        for (size_t slot = 0; slot < page->SlotCount(); ++slot) {
            TextureHandle& handle = page->SlotHandle(int32_t(slot));
            if (handle == nullptr) continue;
            // Only these ids can be read from the archive again. Run-time and reserved textures
            // just lose their slot, and their makers must create them anew.
            if (handle->id >= 0 && (handle->id & texture_id::kGroupBit) == 0) {
                const TextureSlotRecord& r = page->GetSlot(int32_t(slot));
                // Computed before the entry is detached. With margins 2, 1, 3, 1 and a 20 x 10
                // sprite it is 25 x 12 = 300.
                const int64_t area = int64_t(r.margins[0] + r.width + r.margins[2]) *
                                     int64_t(r.margins[1] + r.height + r.margins[3]);
                sprites.push_back({handle, area});
            }
            handle->pageOrdinal = 0xFFFFFFFFu;
            handle->page.reset();
            handle->slot = -1;
            // Set although no page is left, so the next TestPlaced answers true.
            handle->placed = 1;
            // Comes last, since handle refers to the slot itself and the lines above still reach
            // the entry through it.
            handle.reset();
        }
    }
    m_pages.clear();
    // Ordinals start again from 0, so one remembered from before the reset may name a different
    // page.
    m_pageCounter = 0;
    // Larger sprites are placed first, while the new pages still have wide gaps; equal areas keep
    // their earlier order.
    std::stable_sort(sprites.begin(), sprites.end(),
                     [](const Requeued& a, const Requeued& b) { return a.area > b.area; });
    for (Requeued& sprite : sprites) m_pending.push_back(std::move(sprite.entry));
}

// Builds a new cube on each successful call and keeps none, so the caller should hold on to the
// result. Null also covers a file that is still on its way.
std::shared_ptr<TextureCube_OGL> TextureManager::GetMaterialTexture(int32_t material, uint32_t flags,
                                                                   bool generateMipmaps)
{
    if (m_materials == nullptr) return nullptr;
    const MaterialRecord& record = m_materials->Get(material);
    if (record.valid == 0 || record.twoLevel != 0 || record.standaloneTexture == 0 || record.texture0 < 0) {
        return nullptr;
    }
    const uint32_t id = uint32_t(record.texture0);
    TextureData data;
    if (LoadTextureData(&TextureKind::Cube, id, flags, data) != ArchiveStatus::Ready) return nullptr;
    const PixelFormat format = (flags & kTextureFlagDxt1) ? 25 : (flags & kTextureFlagEtc2) ? 31 : 7;
    // TextureCube::Create gets no buffer length, so this sum guards its reads. A 4 x 4 face with
    // three levels at four bytes a texel is 84 bytes, and six of them are 504.
    const uint64_t needed = LevelChainBytes(data.width, data.height, data.levels, format) * 6;
    // The DDS parser leaves images at 1, so for those flags only the byte count is tested.
    if (data.images != 6 && !(flags & (kTextureFlagDxt1 | kTextureFlagDxt5))) {
        Refused(m_rawArchive, id, "a cube needs six images, not " + std::to_string(data.images));
        return nullptr;
    }
    if (data.data.size() < needed) {
        Refused(m_rawArchive, id, "a cube of " + std::to_string(needed) + " bytes holds " +
                                      std::to_string(data.data.size()));
        return nullptr;
    }
    return TextureCube::Create(int32_t(data.width), int32_t(data.height), data.data.data(), int32_t(data.levels),
                               generateMipmaps, true, flags, "TextureManager GetHALTexture Cube");
}

// Bits 0-31 hold the id, bit 32 marks 3-D, one of bits 33-35 the kind, and bits 40-47 the low
// eight flags. Id 5, Plain, flags 1 gives 5 | 1 << 33 | 1 << 40. generateMipmaps is not part of
// it, so a cached texture is returned whichever value is asked for.
uint64_t TextureManager::HALTextureKey(const TextureKind* kind, uint32_t id, uint32_t flags, bool threeD)
{
    return uint64_t(id) | (threeD ? uint64_t(1) << 32 : 0) | uint64_t(1) << (kind->value + 33) |
           uint64_t(flags & 0xFF) << 40;
}

// Reduces the store's answers to three: Ready with a file, Missing for good, or Pending for
// anything else, which callers may ask for again.
const ArchiveStatus* TextureManager::FetchTextureFile(const ArchiveInfo* archive, uint32_t id,
                                                      std::shared_ptr<PacketT>& file)
{
    if (m_store == nullptr || archive == nullptr) return ArchiveStatus::Missing;
    const ArchiveStatus* status =
        m_store->GetFileStatus(*archive, id, 0, RequestClass::Get(kTextureStatusClass), true);
    if (status == ArchiveStatus::Missing) return status;
    if (status != ArchiveStatus::Ready) return ArchiveStatus::Pending;
    status = m_store->GetFile(file, *archive, id, 0, RequestClass::Get(kTextureDataClass), true, false, false);
    // Callers dereference the file on Ready, so an empty answer must not pass as such.
    if (status == ArchiveStatus::Ready && file == nullptr) return ArchiveStatus::Missing;
    return status == ArchiveStatus::Ready || status == ArchiveStatus::Missing ? status : ArchiveStatus::Pending;
}

// Only logs, and returns Missing for the caller to pass on. RefuseFile is the one that remembers
// the file.
const ArchiveStatus* TextureManager::Refused(const ArchiveInfo* archive, uint32_t id, const std::string& why) const
{
    Logger::Instance().Printf("TextureManager: texture file %u of archive %u refused: %s", id,
                              archive != nullptr ? archive->number : 0u, why.c_str());
    return ArchiveStatus::Missing;
}

// The id fills bits 0-31, asCube is bit 32 and the archive number starts at bit 33. The cube bit
// is needed because a raw file with one image can parse as a plain texture and still be too short
// for six faces.
uint64_t TextureManager::RefusedFileKey(const ArchiveInfo* archive, uint32_t id, bool asCube)
{
    return uint64_t(archive != nullptr ? archive->number : 0u) << 33 | uint64_t(asCube) << 32 | id;
}

bool TextureManager::IsRefusedFile(const ArchiveInfo* archive, uint32_t id, bool asCube) const
{
    return m_refusedFiles.count(RefusedFileKey(archive, id, asCube)) != 0;
}

const ArchiveStatus* TextureManager::RefuseFile(const ArchiveInfo* archive, uint32_t id, bool asCube,
                                               const std::string& why)
{
    // insert reports whether the key is new, so a bad file is logged once. ClearAll and
    // ReleaseDeviceResources keep the set.
    if (m_refusedFiles.insert(RefusedFileKey(archive, id, asCube)).second) Refused(archive, id, why);
    return ArchiveStatus::Missing;
}

const ArchiveStatus* TextureManager::LoadContainer(const TextureKind* kind, const ArchiveInfo* archive, uint32_t id,
                                                  TextureData& data, ContainerParser parse)
{
    // Files refused earlier stop here, before the store is asked. Only a failed parse adds to that
    // set, so a pending file can be requested again.
    if (kind == &TextureKind::Sprite || IsRefusedFile(archive, id, false)) return ArchiveStatus::Missing;
    std::shared_ptr<PacketT> file;
    const ArchiveStatus* status = FetchTextureFile(archive, id, file);
    if (status != ArchiveStatus::Ready) return status;
    std::string why;
    if (!parse(file->Data(), file->Size(), data, &why)) return RefuseFile(archive, id, false, why);
    return status;
}

const ArchiveStatus* TextureManager::LoadKtxData(const TextureKind* kind, uint32_t id, TextureData& data)
{
    return LoadContainer(kind, m_ktxArchive, id, data, &ParseKtxContainer);
}

const ArchiveStatus* TextureManager::LoadDdsData(const TextureKind* kind, uint32_t id, TextureData& data)
{
    return LoadContainer(kind, m_ddsArchive, id, data, &ParseDdsContainer);
}

const ArchiveStatus* TextureManager::LoadRawData(const TextureKind* kind, uint32_t id, TextureData& data)
{
    const bool sprite = kind == &TextureKind::Sprite;
    const bool cube = kind == &TextureKind::Cube;
    // Sprites come from their own archive and are decoded to one level, while the other kinds go
    // through the raw parser. All end up in the same TextureData form.
    const ArchiveInfo* archive = sprite ? m_spriteArchive : m_rawArchive;
    if (IsRefusedFile(archive, id, cube)) return ArchiveStatus::Missing;
    std::shared_ptr<PacketT> file;
    const ArchiveStatus* status = FetchTextureFile(archive, id, file);
    if (status != ArchiveStatus::Ready) return status;
    std::string why;
    if (!sprite) {
        if (!ParseRawContainer(file->Data(), file->Size(), cube, data, &why)) return RefuseFile(archive, id, cube, why);
        return status;
    }
    Image image;
    if (!DecodeSprite(image, *file) || image.Width() <= 0 || image.Height() <= 0) {
        return RefuseFile(archive, id, false, "not a sprite record with a picture");
    }
    data = TextureData();
    data.width = uint32_t(image.Width());
    data.height = uint32_t(image.Height());
    data.levels = 1;
    data.data.assign(image.Pixels(), image.Pixels() + image.PixelBytes());
    data.size = uint32_t(data.data.size());
    return status;
}

// The flags choose the archive as well as the format. ETC2 is tested first and wins if a DXT flag
// is set too.
const ArchiveStatus* TextureManager::LoadTextureData(const TextureKind* kind, uint32_t id, uint32_t flags,
                                                     TextureData& data)
{
    if (flags & kTextureFlagEtc2) return LoadKtxData(kind, id, data);
    if (flags & (kTextureFlagDxt1 | kTextureFlagDxt5)) return LoadDdsData(kind, id, data);
    return LoadRawData(kind, id, data);
}

// Null means pending, missing or refused alike. Failures are not cached, so a later call tries
// again.
std::shared_ptr<Texture_OGL> TextureManager::GetHALTexture(const TextureKind* kind, uint32_t id, uint32_t flags,
                                                           bool generateMipmaps, bool threeD)
{
    const uint64_t key = HALTextureKey(kind, id, flags, threeD);
    if (std::shared_ptr<Texture_OGL> cached = m_halTextures.Find(key)) return cached;

    TextureData data;
    if (LoadTextureData(kind, id, flags, data) != ArchiveStatus::Ready) return nullptr;
    const ArchiveInfo* archive = (flags & kTextureFlagEtc2)                               ? m_ktxArchive
                                 : (flags & (kTextureFlagDxt1 | kTextureFlagDxt5)) != 0 ? m_ddsArchive
                                                                                          : m_rawArchive;
    const PixelFormat format = TextureFormatForFlags(flags);
    if (format == kPixelFormatNone) {
        Refused(archive, id, "no texture format in flags " + std::to_string(flags));
        return nullptr;
    }
    const uint64_t needed = LevelChainBytes(data.width, data.height, data.levels, format) * data.images;
    // The parsers for compressed files trust the stored level sizes; without this test an upload
    // could read past the end of data.
    if (data.data.size() < needed) {
        Refused(archive, id, "holds " + std::to_string(data.data.size()) + " bytes of the " + std::to_string(needed) +
                                 " its levels need");
        return nullptr;
    }

    std::shared_ptr<Texture_OGL> texture;
    if (threeD) {
        const uint32_t n = data.height;
        // The volume arrives as a strip of n slices side by side, each n x n, so n = 16 needs 256
        // x 16. As a parsed width is at most 16384, n is at most 128 and the volume at most 8 MiB.
        if (n == 0 || uint64_t(data.width) != uint64_t(n) * n || GetPixelFormatInfo(format)->compressed ||
            GetPixelFormatInfo(format)->size != 4) {
            Refused(archive, id, "a 3-D strip needs 4-byte texels and a width of its height squared, not " +
                                     std::to_string(data.width) + " x " + std::to_string(data.height));
            return nullptr;
        }
        std::vector<uint8_t> volume(size_t(n) * n * n * 4);
        for (uint32_t z = 0; z < n; ++z) {
            for (uint32_t y = 0; y < n; ++y) {
                // One row of one slice moves at a time. With n = 16, slice 2 and row 3 are read at
                // (3 * 256 + 32) * 4 = 3200 and written at (2 * 256 + 48) * 4 = 2240.
                const uint8_t* row = data.data.data() + (size_t(y) * data.width + size_t(z) * n) * 4;
                std::memcpy(volume.data() + (size_t(z) * n * n + size_t(y) * n) * 4, row, size_t(n) * 4);
            }
        }
        // Only the strip's first level is used; smaller levels come from generateMipmaps.
        texture = Texture3D::Create(int32_t(n), int32_t(n), int32_t(n), volume.data(), 1, generateMipmaps, true, true,
                                    flags, "TextureManager GetHALTexture 3D");
    } else {
        auto flat = std::make_shared<Texture2D_OGL>("TextureManager GetHALTexture 2D");
        if (Texture2D::Create(*flat, int32_t(data.width), int32_t(data.height), data.data.data(), int32_t(data.levels),
                              data.data.size(), generateMipmaps, true, true, flags, 0)) {
            texture = flat;
        }
    }
    if (texture == nullptr) {
        Refused(archive, id, "the HAL could not make the texture");
        return nullptr;
    }
    return m_halTextures.Insert(key, std::move(texture));
}

// The cache is asked before the id is tested. A negative id has no archive file, so only the cache
// can answer for it.
std::shared_ptr<const TextureData> TextureManager::GetAtlasPixels(int32_t usage, int32_t id, uint32_t flags)
{
    const uint64_t key = AtlasPixelCache::Key(usage, id, flags);
    if (std::shared_ptr<const TextureData> cached = m_atlasPixels.Find(key)) return cached;
    if (id < 0) return nullptr;
    auto image = std::make_shared<TextureData>();
    if (LoadTextureData(&TextureKind::Plain, uint32_t(id), flags, *image) != ArchiveStatus::Ready) return nullptr;
    return m_atlasPixels.Insert(key, std::move(image));
}

// The regular step that moves waiting sprites into pages and ages both caches. RetryPending can
// upload to page textures, so it belongs where GL calls are allowed.
void TextureManager::UpdateAtlases()
{
    m_atlasSet.UpdateAtlases();
    RetryPending();
    m_atlasPixels.Age();
    m_halTextures.Age();
}

// Entries survive this: ResetPages queues the archive sprites, and the next UpdateAtlases calls
// place them in new pages.
void TextureManager::ReleaseDeviceResources()
{
    m_atlasPixels.Clear();
    m_halTextures.Clear();
    ResetPages();
    m_atlasSet.ReleaseDeviceResources();
}

// Differs from ReleaseDeviceResources only in the last step, which clears the atlas set itself.
void TextureManager::ClearAll()
{
    m_atlasPixels.Clear();
    m_halTextures.Clear();
    ResetPages();
    m_atlasSet.Clear();
}

void TextureManager::RebuildAtlases()
{
    m_atlasSet.BuildAll();
    // Binds the manager as its own owner, which CreateTexture requires, and keeps the store and
    // sprite archive it has.
    BindArchive(this, m_store, m_spriteArchive);
}

// Rebuilds nothing: it runs one eviction pass over the pages and drops those left empty.
void TextureManager::ApplyPendingAtlasRebuild() { EvictUnused(); }

}  // namespace mrv
