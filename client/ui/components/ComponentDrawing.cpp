// Drawing of the plain component classes: rectangles, lines, the three containers with their
// scrolled and clipped children and attached interface, and the two colour gradients.
#include <algorithm>
#include <cstring>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/renderer/materials/TexturePage.h"
#include "client/ui/components/ComponentRuntime.h"
#include "client/ui/components/ComponentServices.h"
#include "client/ui/components/Components.h"
#include "client/text/Batch2D.h"
#include "core/image/Image.h"
#include "core/image/Sprite.h"
#include "core/math/Colour.h"
#include "storage/ObjectCacheStores.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

namespace {

// Moves the colour up one byte and puts alpha in the lowest, dropping the top byte of rgb:
// 0x123456 with alpha 0x80 becomes 0x12345680.
uint32_t Rgba(uint32_t rgb, uint8_t alpha) { return (rgb << 8) | alpha; }

// An empty order stands for the plain child order. The result refers to one of the two arguments,
// so it is valid only as long as that vector lives and is not changed.
const std::vector<ComponentSlot>& DrawList(const std::vector<ComponentSlot>& order,
                                           const std::vector<ComponentSlot>& children)
{
    return order.empty() ? children : order;
}

// The children at (originX, originY) inside the clip, then the interface attached under the
// container with the same origin and clip.
void DrawContents(const ContainerBase& container, ComponentDrawArgs& args, int32_t originX, int32_t originY,
                  int32_t clipX, int32_t clipY, int32_t clipWidth, int32_t clipHeight)
{
    IComponentRuntime* runtime = args.runtime;
    if (runtime == nullptr) return;
    const float seconds = args.seconds;
    // Static children go first, then dynamic ones, then the attached interface, so later lists are
    // drawn after earlier ones where they overlap.
    runtime->DrawChildList(DrawList(container.staticDrawOrder, container.staticChildren), originX, originY, clipX,
                           clipY, seconds, clipWidth, clipHeight);
    runtime->DrawChildList(DrawList(container.dynamicDrawOrder, container.dynamicChildren), originX, originY, clipX,
                           clipY, seconds, clipWidth, clipHeight);
    // A component without an index looks up its attached interface under -1, others under their
    // packed id.
    const int32_t key = container.componentIndex == kNoIndex ? -1 : container.PackedId();
    if (const std::vector<ComponentSlot>* roots = runtime->AttachedRootList(key)) {
        // The list is the attached interface's own: copied, so a draw that closes it cannot
        // pull it from under the walk.
        const std::vector<ComponentSlot> slots = *roots;
        runtime->DrawChildList(slots, originX, originY, clipX, clipY, seconds, clipWidth, clipHeight);
    }
}

// Scrolling moves only the origin of the children; the clip stays fixed to the container inside
// its margins. With x 100, left and right margins 5, width 200 and scroll 20, the children start
// at 85 while the clip starts at 105 and is 190 wide.
void DrawContainer(const ContainerBase& container, ComponentDrawArgs& args, const uint16_t margins[4])
{
    const int32_t left = margins[0], top = margins[1], right = margins[2], bottom = margins[3];
    DrawContents(container, args, args.x + left - container.GetScrollX(), args.y + top - container.GetScrollY(),
                 args.x + left, args.y + top, container.width - left - right, container.height - top - bottom);
}

constexpr uint16_t kNoMargins[4] = {0, 0, 0, 0};

}  // namespace

const char* ComponentLoadingText(int32_t language)
{
    switch (language) {
        case 1: return "Ladevorgang - bitte warte.";
        case 2: return "Chargement en cours. Veuillez patienter.";
        case 3: return "Carregando. Aguarde.";
        default: return "Loading - please wait.";
    }
}

void RectangleComponent::Draw(ComponentDrawArgs& args)
{
    if (args.batch == nullptr) return;
    const uint32_t c = Rgba(colour, alpha);
    // Only full alpha may be flagged opaque; anything lower has to be blended with what lies
    // behind.
    const bool opaque = alpha == 255;
    if (filled) {
        args.batch->DrawQuad(args.x, args.y, args.x + width, args.y + height, c, 0.0f, 0.0f, 1.0f, 1.0f, nullptr,
                             opaque);
    } else {
        args.batch->DrawRectOutline(args.x, args.y, width, height, 1, c, opaque);
    }
}

void LineComponent::Draw(ComponentDrawArgs& args)
{
    if (args.batch == nullptr) return;
    const float x0 = float(args.x), x1 = float(args.x + width);
    const float top = float(args.y), bottom = float(args.y + height);
    // Swapping the two y values picks the diagonal: normally top left to bottom right, mirrored
    // from bottom left to top right.
    args.batch->DrawLine(Rgba(colour, alpha), alpha == 255, false, x0, mirrored ? bottom : top, x1,
                         mirrored ? top : bottom, float(lineWidth));
}

void ContainerComponent::Draw(ComponentDrawArgs& args) { DrawContainer(*this, args, margins); }

void GridLayoutComponent::Draw(ComponentDrawArgs& args) { DrawContainer(*this, args, kNoMargins); }

void StackLayoutComponent::Draw(ComponentDrawArgs& args) { DrawContainer(*this, args, kNoMargins); }

// Paints from the HSV table, whose index is built from six hue bits at 10 and up, three bits at 7
// to 9 and seven bits at 0 to 6. The two layouts are a vertical bar of 64 hues, and an 8 by 128
// grid of the shades of one hue. Nothing is drawn until the table exists.
void ColourGradientComponent::Draw(ComponentDrawArgs& args)
{
    if (args.batch == nullptr) return;
    const uint32_t* table = GetHsvToRgbTable();
    if (table == nullptr) return;
    const auto cell = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t index) {
        // Cells are always opaque: the component's own alpha plays no part here.
        args.batch->DrawQuad(x0, y0, x1, y1, Rgba(table[index] & 0xFFFFFFu, 255), 0.0f, 0.0f, 1.0f, 1.0f, nullptr,
                             true);
    };
    if (!IsShadeGrid()) {
        // One pixel more than the rounded-down height, so that neighbouring strips overlap and
        // leave no gap. At height 100 strips start at 0, 1, 3 and so on; with a height of 1 the
        // row at 2 would stay empty, with 2 it is covered.
        const int32_t stripHeight = (height >> 6) + 1;
        for (int32_t k = 0; k < 64; ++k) {
            const int32_t top = args.y + k * height / 64;
            // The hue runs downwards from 63 to 0, and 1023 sets all ten lower bits. The top strip
            // therefore reads entry 63 * 1024 + 1023 = 65535, the bottom one entry 1023.
            cell(args.x, top, args.x + width, top + stripHeight, uint32_t(63 - k) << 10 | 1023u);
        }
        return;
    }
    // In the grid layout the low six bits of colour are a hue number, not part of an RGB value.
    const uint32_t hue = colour & 63u;
    const int32_t rowHeight = (height >> 3) + 1;
    const int32_t columnWidth = (width >> 7) + 1;
    for (int32_t r = 0; r < 8; ++r) {
        const int32_t top = args.y + r * height / 8;
        for (int32_t n = 0; n < 128; ++n) {
            // Multiplied before dividing by 128, so the rounding does not add up across the row:
            // at width 200, columns 1 and 2 start at 1 and 3. The extra pixel in columnWidth
            // closes the uneven steps.
            const int32_t left = args.x + (n * width >> 7);
            // The row bits count down from 7 at the top, the column bits up from the left. Hue 5,
            // row 2, column 64 gives 5120 + 640 + 64 = 5824.
            cell(left, top, left + columnWidth, top + rowHeight, hue << 10 | uint32_t(7 - r) << 7 | uint32_t(n));
        }
    }
}

}  // namespace mrv

namespace mrv {

void SpriteComponentBase::SetObjectId(int32_t id)
{
    // Setting the same id again must not throw away an icon that is already made.
    if (id == objectId) return;
    objectId = id;
    // Everything held for the old object is dropped, key included, so that its image cannot be
    // shown for the new one.
    sprite.ReleaseResources();
    sprite.key = SpriteRef::kNoKey;
    sprite.texture.reset();
    sprite.icon.reset();
    countTextDirty = 1;
}

// Renders the icon and returns the sprite's status unchanged. The follow-up work is done only when
// a Ready result also reports a change, so drawing the same icon again does not dirty the count
// text or touch the recent ids.
const ArchiveStatus* SpriteComponentBase::RenderIcon(const ObjectIconServices& services, ObjectCacheStores* recent)
{
    bool changed = false;
    const ArchiveStatus* status = sprite.Render(*this, services, changed);
    if (status == ArchiveStatus::Ready && changed) {
        countTextDirty = 1;
        // The cache is optional, and icons worn by the local player are not recorded in it. The
        // key is read after Render, when it belongs to the icon just made.
        if (recent != nullptr && sprite.wornByLocalPlayer == 0) recent->TouchRecentId(uint64_t(sprite.cachedKey));
    }
    return status;
}

void SpriteComponentBase::SetObjectCount(int32_t count)
{
    if (count == objectCount) return;
    objectCount = count;
    // Only the count text is marked; unlike a new object id, a new count leaves the sprite's
    // resources alone.
    countTextDirty = 1;
}

namespace {

// Anchors the overlay to the right edge, 12 pixels above the top: a component 50 wide at (100, 40)
// gives (150, 28). Without services nothing happens.
void SetAnchor(const Component& component, int32_t x, int32_t y)
{
    if (IComponentServices* services = ComponentServices(component.client)) {
        services->SetDebugOverlayAnchor(x + component.width, y - 12);
    }
}

}  // namespace

void DebugOverlayAnchorComponent::HandleInput(ComponentInput&, int32_t x, int32_t y) { SetAnchor(*this, x, y); }

void DebugOverlayAnchorTextComponent::HandleInput(ComponentInput&, int32_t x, int32_t y) { SetAnchor(*this, x, y); }

}  // namespace mrv

namespace mrv {

// Serves as the loading step: each input pass tries to fetch and decode the image until one is
// held, then returns at once. Any failure on the way leaves the handle as it was, so the next pass
// starts over.
void RotatedSpriteComponent::HandleInput(ComponentInput&, int32_t, int32_t)
{
    if (HasImage()) return;
    IComponentServices* services = ComponentServices(client);
    SceneRenderer* renderer = services != nullptr ? services->ComponentRenderer() : nullptr;
    if (renderer == nullptr) return;
    std::shared_ptr<PacketT> file;
    // Pending and missing files are asked for again at the next pass.
    if (services->RotatedSpriteFile(file) != ArchiveStatus::Ready || file == nullptr) return;
    // Decoded from a copy: the store's file keeps its read position.
    PacketT record(file->Size());
    // memcpy needs valid pointers even for a length of zero, and an empty file may have none.
    if (file->Size() != 0) std::memcpy(record.Data(), file->Data(), file->Size());
    std::vector<Image> images;
    // Only the first image of the file is used, so that one must have pixels.
    if (!DecodeSpriteImages(images, record) || images.empty() || images[0].Pixels() == nullptr) return;
    TextureHandle made =
        renderer->Textures().CreateTexture(images[0].Pixels(), images[0].Width(), images[0].Height(), 0, {});
    // Stored only when creation succeeded, which keeps HasImage() false and the retry going
    // otherwise.
    if (made != nullptr) imageHandle = std::move(made);
}

void RotatedSpriteComponent::Draw(ComponentDrawArgs& args)
{
    // HasImage() has to come before the page is reached through the handle.
    if (args.batch == nullptr || !HasImage() || imageHandle->page->PageTexture() == nullptr) return;
    IComponentServices* services = ComponentServices(client);
    float angle = 0.0f;
    // Without a camera angle the sprite is left out rather than drawn unrotated.
    if (services == nullptr || !services->CameraAngle(angle)) return;
    const TextureSlotRecord& slot = imageHandle->page->GetSlot(imageHandle->slot);
    const int32_t w = slot.width, h = slot.height;
    // Centres the image on the base size, whichever is larger. With x 100 and a base width of 30,
    // an image 40 wide starts at 95 and one 20 wide at 105.
    const int32_t x0 = args.x - (w - baseWidth) / 2, y0 = args.y - (h - baseHeight) / 2;
    args.batch->DrawRotatedQuad(x0, y0, x0 + w, y0 + h, 0xFFFFFFFFu, slot.u, slot.v, slot.u + slot.du,
                                slot.v + slot.dv, angle, imageHandle->page->PageTexture().get(), false,
                                Batch2D::kNoPivot, Batch2D::kNoPivot);
}

}  // namespace mrv
