// The graphic component's draw: an object icon with its stack count, a web image or a sprite,
// turned (with a scissor when the turned picture may leave the clip), tiled or placed from a
// trimmed frame; and the web image's fetch.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <mutex>
#include <numbers>
#include <vector>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/materials/Texture2D.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/renderer/materials/TexturePage.h"
#include "client/text/Batch2D.h"
#include "client/text/Font.h"
#include "client/text/TextRenderer.h"
#include "client/text/UiRenderParts.h"
#include "client/text/UiScaler.h"
#include "client/ui/components/ComponentRuntime.h"
#include "client/ui/components/ComponentServices.h"
#include "client/ui/components/Components.h"
#include "core/config/ProductTables.h"
#include "core/image/Image.h"
#include "core/image/Png.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"
#include "net/http/HttpRequest.h"
#include "storage/ObjectCacheStores.h"

namespace mrv {

namespace {

// What one draw shows: a texture, its rectangle in texture units and the frame's trims.
struct Picture {
    // Not owned: the atlas page or the web image holds the texture, so a Picture must not outlive
    // the draw that filled it.
    const Texture_OGL* texture = nullptr;
    // The defaults cover the whole texture, which is what a web image uses unchanged.
    float u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 1.0f;
    int32_t frameWidth = 0, frameHeight = 0;
    // Left, top, right, bottom: pixels cut off the untrimmed image.
    int32_t trims[4] = {0, 0, 0, 0};
};

// Fills `out` only on success. The slot's origin and extent become two corners, so that
// DrawPicture can flip the picture by swapping them.
bool SlotPicture(const TextureHandle& entry, Picture& out)
{
    if (entry == nullptr || !entry->IsReady() || entry->page->PageTexture() == nullptr) return false;
    const TextureSlotRecord& slot = entry->page->GetSlot(entry->slot);
    out.texture = entry->page->PageTexture().get();
    out.u0 = slot.u;
    out.v0 = slot.v;
    out.u1 = slot.u + slot.du;
    out.v1 = slot.v + slot.dv;
    out.frameWidth = slot.width;
    out.frameHeight = slot.height;
    for (int32_t i = 0; i < 4; ++i) out.trims[i] = slot.margins[i];
    return true;
}

// The batch item of the frame with a scissor rectangle (target pixels, y from the bottom).
class ScissorScope {
public:
    ScissorScope(Batch2D& batch, const RenderItem& top, int32_t x, int32_t y, int32_t w, int32_t h) : m_batch(batch)
    {
        // Quads batched so far must be drawn before the scissor applies, or they would be cut as
        // well.
        m_batch.Flush();
        RenderItem item;
        item.CopyFrom(top);
        RenderTargetSetup& setup = *item.GetTargetSetup();
        // The copied item may carry clear flags; left set, they could wipe what the frame has
        // already drawn.
        setup.m_clearFlags = 0;
        setup.m_scissorRects.Clear();
        setup.m_scissorRects.PushBack(ScissorRect{x, y, w, h});
        m_batch.PushRenderItem(item);
    }
    ~ScissorScope()
    {
        // The quads queued inside the scope have to be drawn while the scissor is still in place,
        // so the flush precedes the pop.
        m_batch.Flush();
        m_batch.PopRenderItem();
    }
    // A copy would pop the render item a second time.
    ScissorScope(const ScissorScope&) = delete;
    ScissorScope& operator=(const ScissorScope&) = delete;

private:
    Batch2D& m_batch;
};

// Cancelled transfers still running, kept until they end: dropping one that runs would wait for
// its pool job. Each sweep releases those that have ended.
class CancelledTransfers {
public:
    void Keep(std::shared_ptr<HttpRequest> request)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_requests.push_back(std::move(request));
    }
    void Sweep()
    {
        // Declared outside the locked block, so the ended requests are destroyed after the mutex
        // is released and their destructors never hold up another caller.
        std::vector<std::shared_ptr<HttpRequest>> ended;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Running requests move to the front and the ended ones form the tail, which is moved
            // out and erased. The order among them does not matter.
            auto running = std::partition(m_requests.begin(), m_requests.end(), [](const auto& r) {
                return r->GetState() == HttpRequestState::Running;
            });
            ended.assign(std::make_move_iterator(running), std::make_move_iterator(m_requests.end()));
            m_requests.erase(running, m_requests.end());
        }
    }

private:
    std::mutex m_lock;
    std::vector<std::shared_ptr<HttpRequest>> m_requests;
};

// One list shared by all web images, created on first use.
CancelledTransfers& Cancelled()
{
    static CancelledTransfers transfers;
    return transfers;
}

}  // namespace

WebImage::~WebImage()
{
    Cancelled().Sweep();
    // A request that is absent or has ended needs no parking; the member is simply destroyed with
    // the image.
    if (request == nullptr || request->GetState() != HttpRequestState::Running) return;
    // The transfer stops at its next progress call; until then the request waits among the
    // cancelled ones, so nothing here waits on the network.
    request->m_cancel.store(true);
    Cancelled().Keep(std::move(request));
}

// Meant to be called again on each draw: the first call starts the download, later ones poll it,
// and the one that finds it complete decodes the image and creates the texture. It does not block
// on the transfer.
const ArchiveStatus* WebImage::Fetch(const std::string& baseUrl)
{
    if (texture != nullptr) return ArchiveStatus::Ready;
    // A refusal is final for this object, so a bad image is neither downloaded nor decoded again.
    if (refused) return ArchiveStatus::Missing;
    if (request == nullptr) {
        Cancelled().Sweep();
        const std::string url = baseUrl + "/img/image_" + std::to_string(imageId) + ".png";
        request = std::make_shared<HttpRequest>();
        request->PerformAsync(url.c_str(), "");
    }
    switch (request->GetState()) {
        case HttpRequestState::Failed:
            // The failed request is kept, so later calls end here again instead of starting a new
            // transfer.
            return ArchiveStatus::Missing;
        case HttpRequestState::Succeeded:
            break;
        default:
            return ArchiveStatus::Pending;
    }
    Image image;
    // The checks run left to right, so the body is decoded only for a PNG content type with status
    // 200.
    const bool png = request->m_contentType == "image/png" && request->m_responseCode == 200 &&
                     DecodePng(image, request->m_body) && image.Pixels() != nullptr && image.Width() > 0 &&
                     image.Height() > 0;
    const RenderDevice_OGL* device = GetRenderDevice();
    // Zero stands for an unknown limit, in which case any size passes the test below.
    const int32_t largest = device != nullptr && device->m_maxTextureSize > 0 ? device->m_maxTextureSize : 0;
    const bool fits = largest == 0 || (image.Width() <= largest && image.Height() <= largest);
    if (!png || !fits) {
        refused = true;
        return ArchiveStatus::Missing;
    }
    auto made = std::make_shared<Texture2D_OGL>("TextureManager GetHALTexture 2D");
    // Four bytes per pixel, widened to 64 bits before multiplying: 256 x 128 gives 131072.
    const uint64_t bytes = uint64_t(image.Width()) * uint64_t(image.Height()) * 4u;
    if (!Texture2D::Create(*made, image.Width(), image.Height(), image.Pixels(), 1, bytes, false, true, false,
                           kTextureFlagRgba8, 0)) {
        refused = true;
        return ArchiveStatus::Missing;
    }
    // The member is set only once creation has succeeded, since a non-null texture means Ready.
    // Dropping the request also frees the downloaded body.
    texture = std::move(made);
    request.reset();
    // The texture exists now, but Ready is reported only from the next call, by the first test
    // above.
    return ArchiveStatus::Pending;
}

const ArchiveStatus* GraphicComponent::RenderObjectIcon()
{
    IComponentServices* services = ComponentServices(client);
    ObjectIconServices reach;
    // Pending rather than Missing, so that the icon is tried again once the services are there.
    if (services == nullptr || !services->ComponentIconServices(reach)) return ArchiveStatus::Pending;
    return RenderIcon(reach, services->ComponentObjectCache());
}

// Gets a missing icon rendered ahead of the draw. The status can be ignored because DrawPicture
// asks again and uses its own result.
void GraphicComponent::PreDraw()
{
    if (objectId != -1 && (sprite.icon == nullptr || !sprite.icon->IsReady())) RenderObjectIcon();
}

// Returns the state of the picture's source, not whether anything was drawn. Without a batch the
// source is still requested and its status returned, but the picture is not drawn.
const ArchiveStatus* GraphicComponent::DrawPicture(ComponentDrawArgs& args)
{
    Batch2D* batch = args.batch;
    SceneRenderer* renderer = batch != nullptr ? batch->Renderer() : args.renderer;
    IComponentServices* services = ComponentServices(client);

    // 1. The picture.
    Picture picture;
    bool have = false;
    // An object icon takes precedence over a web image, and a web image over the sprite.
    const bool icon = objectId != -1;
    const ArchiveStatus* status = ArchiveStatus::Missing;
    if (icon) {
        status = RenderObjectIcon();
        have = status == ArchiveStatus::Ready && SlotPicture(sprite.icon, picture);
    } else if (webImageId != -1) {
        if (webImage == nullptr) webImage = std::make_unique<WebImage>(webImageId);
        status = webImage->Fetch(services != nullptr ? services->ComponentWebBaseUrl() : std::string());
        if (status == ArchiveStatus::Ready && webImage->texture != nullptr) {
            picture.texture = webImage->texture.get();
            // The component's size serves as the frame size. With zero trims the picture then
            // takes the plain quad path below and is stretched over the whole component.
            picture.frameWidth = width;
            picture.frameHeight = height;
            have = true;
        }
    } else if (renderer != nullptr) {
        status = sprite.Request(renderer->Textures(), this);
        have = status == ArchiveStatus::Ready && SlotPicture(sprite.texture, picture);
    } else {
        status = ArchiveStatus::Pending;
    }

    if (have && batch != nullptr && renderer != nullptr) {
        // 2. Opacity.
        uint8_t a = alpha;
        // Halving rounds down, so 255 becomes 127 and 1 becomes 0. At 0 the function returns at
        // once, and the stack count is not drawn either.
        if (args.runtime != nullptr && dragDrawMode == 0 && args.runtime->IsDragDrawn(*this)) a = uint8_t(a / 2);
        if (a == 0) return status;

        // 3. The frame's flips; an icon's rows run bottom up.
        int32_t* trim = picture.trims;
        // The trims are swapped along with the texture edges, because mirroring moves the cut-off
        // margin to the other side: left 4 and right 1 become left 1 and right 4.
        if (sprite.Has(SpriteRef::kFlipHorizontal)) {
            std::swap(picture.u0, picture.u1);
            std::swap(trim[0], trim[2]);
        }
        // The comparison works as an exclusive or: a plain icon is swapped, and an icon with the
        // vertical flip is not, since the two reversals cancel out.
        if (sprite.Has(SpriteRef::kFlipVertical) != icon) {
            std::swap(picture.v0, picture.v1);
            std::swap(trim[1], trim[3]);
        }

        // 4. Colour.
        const uint32_t rgb = (colour & 0xFFFFFFu) == 0 ? 0xFFFFFFu : (colour & 0xFFFFFFu);
        // The colour fills the upper 24 bits and the alpha the lowest 8: 0x112233 with alpha 0x80
        // gives 0x11223380.
        const uint32_t c = rgb << 8 | a;

        // 5. Placement.
        const int32_t x = args.x, y = args.y;
        const int32_t x0 = x + trim[0], y0 = y + trim[1], x1 = x + width - trim[2], y1 = y + height - trim[3];
        const uint16_t r = sprite.rotation;
        // The rotation is a fraction of a full turn of 65536, so 0x4000 is a quarter turn and
        // gives minus pi / 2.
        const float angle = -float(r) * 2.0f * std::numbers::pi_v<float> / 65536.0f;
        // A copy, not a reference: the tiled branch changes the renderer's clip and restores it
        // from here.
        const ClipRect clip = renderer->Clip();
        // A half turn leaves a rectangle's outline where it was, so no scissor is needed.
        if (r == 0x8000) {
            batch->DrawRotatedQuad(x0, y0, x1, y1, c, picture.u0, picture.v0, picture.u1, picture.v1, angle,
                                   picture.texture, false);
        } else if (r != 0) {
            const float cx = float(x) + float(width) / 2.0f, cy = float(y) + float(height) / 2.0f;
            // Half the diagonal bounds the component at any angle: 30 x 40 gives 25. If that
            // circle lies within the clip, no corner can stick out. A clip.left of -1 means there
            // is no clip.
            const float radius = std::sqrt(float(width) * float(width) / 4.0f + float(height) * float(height) / 4.0f);
            // A square turned by a quarter covers the same area again, so it needs no scissor
            // either.
            const bool square = width == height && (r == 0x4000 || r == 0xC000);
            const bool inside = clip.left == -1 || (cx - radius >= float(clip.left) && cx + radius <= float(clip.right) &&
                                                    cy - radius >= float(clip.top) && cy + radius <= float(clip.bottom));
            const auto quad = [&] {
                batch->DrawRotatedQuad(x0, y0, x1, y1, c, picture.u0, picture.v0, picture.u1, picture.v1, angle,
                                       picture.texture, false);
            };
            if (square || inside) {
                quad();
            } else {
                // The clip is scaled to target pixels and then cut to the target's bounds. If
                // nothing remains, the picture is skipped.
                UiScaler::Rect scissor{clip.left, clip.top, clip.width, clip.height};
                if (const UiScaler* scaler = GetUiScaler(*renderer)) scaler->ScaleRect(scissor, true);
                const int32_t screenW = batch->TargetWidth(), screenH = batch->TargetHeight();
                const int32_t left = std::max(0, scissor.x), top = std::max(0, scissor.y);
                const int32_t right = std::min(screenW, scissor.x + scissor.w);
                const int32_t bottom = std::min(screenH, scissor.y + scissor.h);
                const RenderItem* item = batch->TopRenderItem();
                if (right > left && bottom > top && item != nullptr) {
                    // Scissor rows count from the bottom edge: with a target 600 high and a lower
                    // clip edge at 400, y becomes 200.
                    const ScissorScope scope(*batch, *item, left, screenH - bottom, right - left, bottom - top);
                    quad();
                }
            }
        } else if (sprite.Has(SpriteRef::kTiled)) {
            // Limits the tiles to the component's rectangle. The quad spans the full component
            // rather than x0 to x1, because the trims are passed on separately, in the order left,
            // right, bottom, top.
            renderer->SetClipRect(x, y, width, height, false);
            batch->DrawTiledQuad(x, y, x + width, y + height, c, picture.u0, picture.v0, picture.u1, picture.v1,
                                 picture.texture, false, trim[0], trim[2], trim[3], trim[1], 0, 0);
            renderer->Clip() = clip;
        } else {
            // The size of the image before trimming is the frame plus what was cut from both
            // sides.
            const int32_t fullW = trim[0] + picture.frameWidth + trim[2];
            const int32_t fullH = trim[1] + picture.frameHeight + trim[3];
            const bool untrimmed = trim[0] == 0 && trim[1] == 0 && trim[2] == 0 && trim[3] == 0;
            // These cases need no scaling of the trims. The tests for zero or less also protect
            // the divisions in the other branch.
            if (untrimmed || (fullW == width && fullH == height) || fullW <= 0 || fullH <= 0) {
                batch->DrawQuad(x0, y0, x1, y1, c, picture.u0, picture.v0, picture.u1, picture.v1, picture.texture,
                                false);
            } else {
                // Trims and frame are scaled by component size over full size. With a frame 20
                // wide, trims 4 and 8 and a component 64 wide, the full width is 32, so the quad
                // starts 8 in and is 40 wide.
                const int32_t qx = x + trim[0] * width / fullW, qy = y + trim[1] * height / fullH;
                const int32_t qw = width * picture.frameWidth / fullW, qh = height * picture.frameHeight / fullH;
                batch->DrawQuad(qx, qy, qx + qw, qy + qh, c, picture.u0, picture.v0, picture.u1, picture.v1,
                                picture.texture, false);
            }
        }
    }

    // 6. The stack count over an icon.
    if (icon && have) {
        const int32_t language = args.runtime != nullptr ? args.runtime->ComponentLanguage() : 0;
        // The text is cached and formatted only while the flag is set, so code that changes the
        // count, the mode or the language must set countTextDirty to have it rebuilt.
        if (countTextDirty != 0) {
            countText = ObjectSprite::FormatStackCount(
                *this, countMode, services != nullptr ? services->ComponentDefinitions() : nullptr, language);
            countTextDirty = 0;
        }
        if (!countText.empty() && services != nullptr) {
            const std::shared_ptr<Font> font = services->ComponentStackCountFont();
            TextRenderer* text = services->ComponentTextRenderer();
            if (font != nullptr && text != nullptr) {
                // White text, with the component's alpha in the lowest byte.
                text->DrawAlignedText(reinterpret_cast<const uint8_t*>(countText.data()), countText.size(), args.x,
                                      args.y, *font, 0, 0, 0xFFFFFF00u | alpha, std::nullopt, false);
            }
        }
    }
    return status;
}

}  // namespace mrv
