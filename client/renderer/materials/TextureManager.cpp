#include "client/renderer/materials/TextureManager.h"

#include <algorithm>

#include "client/content/ArchiveStore.h"
#include "core/image/Image.h"
#include "core/image/Sprite.h"
#include "core/time/SteadyClock.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

namespace {

constexpr uint32_t kSpriteRequestClass = 0;

bool SameId(const TexturePage::IdSlot& element, int64_t id) { return element.id == id && element.slot >= 0; }

}  // namespace

TextureManager::TextureManager() = default;

TextureManager::~TextureManager() { ResetPages(); }

void TextureManager::BindArchive(TextureManager* owner, ArchiveStore* store, const ArchiveInfo* spriteArchive)
{
    m_owner = owner;
    m_store = store;
    m_spriteArchive = spriteArchive;
    m_deadlineNs = int64_t(SteadyNowNs()) + kDeadlineNs;
}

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
    if (preferred != nullptr) {
        entry->page = preferred;
        entry->pageOrdinal = preferred->Ordinal();
        entry->placed = 1;
    }
    return entry;
}

TextureHandle TextureManager::GetTexture(int64_t id, const std::shared_ptr<TexturePage>& preferred)
{
    if (!m_pages.empty() && id != texture_id::kNone) {
        for (const std::shared_ptr<TexturePage>& page : m_pages) {
            if (preferred != nullptr ? page != preferred : page->Group() != texture_id::Group(id)) continue;
            for (const TexturePage::IdSlot& element : page->IdList()) {
                if (SameId(element, id)) return page->SlotHandle(element.slot);
            }
        }
    }
    for (const TextureHandle& pending : m_pending) {
        if (pending->id == id && pending->page == preferred) return pending;
    }
    if ((id & texture_id::kGroupBit) != 0) return nullptr;

    TextureHandle entry = NewEntry(id, preferred);
    for (const auto& [owner, ids] : m_ownerPins) {
        entry->pinCount += int32_t(std::count(ids.begin(), ids.end(), id));
    }
    LoadSprite(entry, preferred);
    if (!entry->IsReady()) m_pending.push_back(entry);
    return entry;
}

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
    if (const uint32_t shadow = texture_id::ShadowColour(entry->id); shadow != 0) {
        // Opaque: a shadow of alpha 0 would never show.
        Image shadowed;
        if (!shadowed.CopyWithShadow(image, (shadow << 8) | 0xFFu)) return;
        image.Assign(shadowed);
    }
    PlaceImage(entry, image, 1, width, height, preferred);
}

TextureManager::PageSlot TextureManager::AllocateInPage(int64_t id, int32_t width, int32_t height,
                                                       const std::shared_ptr<TexturePage>& preferred)
{
    const int32_t group = texture_id::Group(id);
    const int32_t size = PageSizeForGroup(group);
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
        texture->UpdateRegion(0, r.x, r.y, r.w, r.h, PixelFormat(texture->GetDesc().format), image.Pixels());
    }
    const int32_t margins[4] = {image.Offset(Image::kLeft), image.Offset(Image::kTop), image.Offset(Image::kRight),
                                image.Offset(Image::kBottom)};
    placed.page->SetSlotRecord(placed.allocation.slot, placed.allocation.key, r, margins, border, width, height);
    entry->page = placed.page;
    entry->pageOrdinal = placed.page->Ordinal();
    entry->slot = placed.allocation.slot;
    entry->placed = 1;
    placed.page->SlotHandle(placed.allocation.slot) = entry;
    return true;
}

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
    const int64_t id = ~int64_t(m_runtimeCounter++);
    TextureHandle entry = NewEntry(id, nullptr);
    if (!PlaceImage(entry, image, border, width, height, preferred)) return nullptr;
    return entry;
}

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
    const int64_t id = int64_t(int32_t((flag << 18) | spriteNumber));
    std::vector<int64_t>& ids = m_ownerPins[ownerKey];
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) return;
    ids.push_back(id);
    AddPins(id, 1);
    GetTexture(id, nullptr);
}

void TextureManager::ReleaseOwner(uint32_t ownerKey)
{
    const auto found = m_ownerPins.find(ownerKey);
    if (found == m_ownerPins.end()) return;
    for (const int64_t id : found->second) AddPins(id, -1);
    m_ownerPins.erase(found);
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
        const std::shared_ptr<TexturePage> page = entry->page;
        LoadSprite(entry, page);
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
            m_pages.erase(m_pages.begin() + std::ptrdiff_t(i));
            continue;
        }
        ++i;
    }
}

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
        page->ReleaseTexture();
        for (size_t slot = 0; slot < page->SlotCount(); ++slot) {
            TextureHandle& handle = page->SlotHandle(int32_t(slot));
            if (handle == nullptr) continue;
            if (handle->id >= 0 && (handle->id & texture_id::kGroupBit) == 0) {
                const TextureSlotRecord& r = page->GetSlot(int32_t(slot));
                const int64_t area = int64_t(r.margins[0] + r.width + r.margins[2]) *
                                     int64_t(r.margins[1] + r.height + r.margins[3]);
                sprites.push_back({handle, area});
            }
            handle->pageOrdinal = 0xFFFFFFFFu;
            handle->page.reset();
            handle->slot = -1;
            handle->placed = 1;
            handle.reset();
        }
    }
    m_pages.clear();
    m_pageCounter = 0;
    std::stable_sort(sprites.begin(), sprites.end(),
                     [](const Requeued& a, const Requeued& b) { return a.area > b.area; });
    for (Requeued& sprite : sprites) m_pending.push_back(std::move(sprite.entry));
}

}  // namespace mrv
