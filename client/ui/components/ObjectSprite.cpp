// Item icons: key packing, count texts, and the render of an object's model (with its template
// model under or over it) into the icon targets and from there into the sprite texture manager.
#include "client/ui/components/ObjectSprite.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "client/assets/AssetWorkerPool.h"
#include "client/config/DefinitionLists.h"
#include "client/config/DefinitionManager.h"
#include "client/config/LoadJobs.h"
#include "client/config/records/DefaultsRecords.h"
#include "client/config/records/ObjType.h"
#include "client/content/ContentTypes.h"
#include "client/definitionmodels/ObjModels.h"
#include "client/renderer/EnvironmentSettingsStack.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/MainGeometryPass.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/renderer/materials/TexturePage.h"
#include "client/renderer/models/Model.h"
#include "client/text/Batch2D.h"
#include "client/text/Batch2DTargetScope.h"
#include "client/ui/components/Component.h"
#include "client/ui/components/OffscreenRender.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

namespace {
constexpr uint32_t kGlTexture2D = 0x0DE1;
constexpr int32_t kDepthStencilFormat = 14;

// 2048ths of a turn (as 16384ths after the shift) to radians in (-pi, pi].
float IconAngle(int32_t rotation)
{
    // 512 becomes 4096 and so pi/2; 1536 becomes 12288, past the half turn, and so -pi/2.
    int32_t e = (8 * rotation) % 16384;
    // The C++ remainder keeps the sign of a negative rotation: -512 gives -4096, lifted to 12288
    // here, the same angle as 1536.
    if (e < 0) e += 16384;
    float angle = float(e) * 2.0f * std::numbers::pi_v<float> / 16384.0f;
    if (e > 8192) angle -= 2.0f * std::numbers::pi_v<float>;
    return angle;
}

// The icon's own look over the top record: the outline and shadow stage and the colour lookups
// with a fixed bloom scale, but no eye adaptation, tone mapping, display gamma or bloom, and none
// of the FXAA, panorama and depth-of-field effects the player's settings may have switched on.
EnvironmentSettings IconLook(const EnvironmentSettings& top, uint8_t outline, uint32_t colour)
{
    // Starts as a copy, so a setting not written below keeps the value of the top record.
    EnvironmentSettings look = top;
    look.bloom.outputSRGB = 0;
    look.bloom.colourCorrection = 1;
    look.bloom.bloom = 0;
    look.bloom.bloomScale.current = 1.5f;
    look.bloom.bloomScale.transition.targetValue = {1.0f};
    look.bloom.toneMapping = 0;
    look.fxaa.enabled = 0;
    // Either value alone switches the stage on. Render's colour is never 0, so the object's own
    // pass has it on even with outline mode 0.
    look.outline.enabled = colour != 0 || outline != 0 ? 1 : 0;
    look.outline.values[0] = outline;
    look.outline.values[2] = int32_t(colour);
    look.equirectangular.enabled = 0;
    look.depthOfField.enabled = 0;
    return look;
}

const EffectChangeList& IconEffects()
{
    // Built on the first call and shared by later icon renders. Entry 28 equals
    // ScopedSunlight::kSunlightBlock, the block DrawIcon lights the icon with.
    static const EffectChangeList list{{7, true},   {28, true},  {41, true},  {20, false}, {23, false}, {26, false},
                                       {29, false}, {35, false}, {42, false}, {46, false}, {48, false}, {49, false},
                                       {53, false}, {59, false}, {76, false}, {83, false}, {94, false}, {95, false},
                                       {97, false}};
    return list;
}

// The first template pair with a link, in the order first, fourth, second, third; the first and
// fourth draw their link over the object, the others under it. A pair without a template is none.
const ObjTemplatePair* IconTemplate(const ObjType& type, bool& overlay)
{
    static constexpr size_t kOrder[4] = {0, 3, 1, 2};
    for (const size_t pair : kOrder) {
        const ObjTemplatePair& p = type.templates[pair];
        // Only a missing link moves the search on. A linked pair without a template ends it with
        // null, even if a later pair is complete.
        if (p.link == ObjType::kNone16) continue;
        if (p.templateId == ObjType::kNone16) return nullptr;
        // Written only when a pair is returned, so the caller has to initialise it.
        overlay = pair == 0 || pair == 3;
        return &p;
    }
    return nullptr;
}

// A Ready status from GetModel is not enough to draw: the result must exist, be built to the
// renderable state and have its material sets loaded. The null test has to come first.
bool ModelReady(AssetRequestHandle& request)
{
    return request.result != nullptr && request.result->buildState == ModelBuildState::Renderable &&
           request.result->AreMaterialSetsReady();
}
}  // namespace

ObjectSprite::~ObjectSprite() = default;

int64_t ObjectSprite::PackKey(int32_t variantId, uint8_t outline, bool appearance, uint32_t shadowColour)
{
    // The same value as kNoKey. Packed keys use bits 0 to 44 and are never negative, so they
    // cannot collide with it.
    if (variantId == -1) return -1;
    // Variant 995 with outline 1, no appearance and shadow 0 packs to 995 + 131072 + 262144 =
    // 394211. Each field is masked to its width, so an id above 0x1FFFF would lose its high bits
    // instead of spilling into the flags.
    return int64_t(variantId & 0x1FFFF) | int64_t(1) << 17 | int64_t(outline & 3) << 18 |
           int64_t(appearance ? 1 : 0) << 20 | int64_t(shadowColour & 0xFFFFFF) << 21;
}

// Inverse of PackKey for values that fit their fields. Bit 17 is not tested and kNoKey is not
// recognised: -1 would unpack as object 131071 with the other fields at their maximum, so callers
// must rule it out first.
ObjectSprite::KeyParts ObjectSprite::UnpackKey(int64_t key)
{
    KeyParts parts;
    parts.objectId = int32_t(key & 0x1FFFF);
    parts.outline = uint8_t((key >> 18) & 3);
    parts.appearance = ((key >> 20) & 1) != 0;
    parts.shadowColour = uint32_t((key >> 21) & 0xFFFFFF);
    return parts;
}

void ObjectSprite::ApplyKey(Component& component, ObjectSprite& sprite, int64_t key)
{
    const KeyParts parts = UnpackKey(key);
    component.SetObjectId(parts.objectId);
    component.SetObjectCount(1);
    sprite.wornByLocalPlayer = parts.appearance ? 1 : 0;
    sprite.outline = parts.outline;
    sprite.shadowColour = parts.shadowColour;
    // With no cached key, the next Render that finds or draws the icon reports a change, even if
    // it is the picture shown before.
    sprite.cachedKey = kNoKey;
}

std::string ObjectSprite::FormatStackCount(const Component& component, int32_t mode, DefinitionManager* definitions,
                                           int32_t language)
{
    const int32_t count = component.GetObjectCount();
    ObjType* object = LoadedObjectType(definitions, component.GetObjectId());
    if (object == nullptr) return {};
    const ObjType* variant = object->GetStackVariant(count);
    if (variant == nullptr) return {};
    const bool stackable = variant->stackMode == 1;
    // In mode 2 a count of 5 is always shown, a count of 1 only for a stackable variant, and -1
    // not at all.
    if (!(mode == 1 || (mode == 2 && count != -1 && (count != 1 || stackable)))) return {};

    // Used while the definitions hold no object defaults. %08X pads to eight digits, so 0xFFFF00
    // is written as 00FFFF00.
    uint32_t colours[3] = {0xFFFF00, 0xFFFFFF, 0x00FF80};
    if (const ClientDefaults* defaults = definitions->Defaults().objDefaults.get()) {
        colours[0] = defaults->stackColourSmall;
        colours[1] = defaults->stackColourThousands;
        colours[2] = defaults->stackColourMillions;
    }
    static constexpr const char* kThousands[7] = {"K", "T", "K", "K", "", "", "K"};
    static constexpr const char* kMillions[7] = {"M", "M", "M", "M", "", "", "M"};
    // A language outside 0..6 falls back to entry 0, which keeps both table reads in bounds.
    const size_t lang = language >= 0 && language <= 6 ? size_t(language) : 0;
    const uint32_t value = uint32_t(count);
    char text[64];
    // Counts are cut, not rounded: 99999 is written in full, 100000 as 100 thousands, 9999999 as
    // 9999 thousands, and 10000000 as 10 millions.
    if (value <= 99999u) {
        std::snprintf(text, sizeof text, "<col=%08X>%i%s", colours[0], count, "</col>");
    } else if (value <= 9999999u) {
        std::snprintf(text, sizeof text, "<col=%08X>%i%s%s", colours[1], int32_t(value / 1000u), kThousands[lang],
                      "</col>");
    } else {
        std::snprintf(text, sizeof text, "<col=%08X>%i%s%s", colours[2], count / 1000000, kMillions[lang], "</col>");
    }
    return text;
}

std::string ObjectSprite::TargetName(int32_t slot)
{
    char name[32];
    // The longest int32_t takes 11 characters, so prefix, number and terminator need at most 24 of
    // the 32 bytes.
    std::snprintf(name, sizeof name, "ObjectSprite%i", slot);
    return name;
}

bool ObjectSprite::AcquireTarget(SceneRenderer& renderer, int32_t slot)
{
    // A reference into the renderer, so the assignment below stores the target there and sprites
    // drawn through the same renderer share it. That is why DrawIcon clears it before drawing.
    RenderTargetHandle& target = renderer.IconTarget(size_t(slot));
    if (target == nullptr) {
        TextureDesc colour;
        // One pixel more on every side than the 36 x 32 icon, whose viewport starts at (1, 1).
        colour.width = kTargetWidth;
        colour.height = kTargetHeight;
        colour.format = kColourFormat;
        TextureDesc depth = colour;
        depth.format = kDepthFormat;
        target = renderer.RenderTargets().Acquire(TargetName(slot).c_str(), kGlTexture2D, &colour, 1, &depth, 0);
    }
    return target != nullptr;
}

// Runs on device loss, on reset phase 0 and after a finished icon. If the texture manager no
// longer has the icon, the next Render requests the models again.
void ObjectSprite::ReleaseResources()
{
    SpriteRef::ReleaseResources();
    objectModel = AssetRequestHandle{};
    templateModel = AssetRequestHandle{};
}

void ObjectSprite::OnDeviceLost() { ReleaseResources(); }

void ObjectSprite::OnDeviceReset(int32_t phase)
{
    if (phase == 0) ReleaseResources();
}

// Resolves the object and its stack variant, answers from the texture manager if the icon is
// there, and otherwise requests the models and draws once they are ready. A status other than
// Ready means no new icon was set, and a later call picks up from the requests held in the sprite.
const ArchiveStatus* ObjectSprite::Render(Component& component, const ObjectIconServices& services, bool& changed)
{
    // Registration waits for a device to exist, so it is tried here on each call until it has
    // happened.
    if (!IsRegistered() && GetRenderDevice() != nullptr) Register(kDeviceGroup);
    changed = false;
    SceneRenderer* renderer = services.renderer;
    // If the flag is set but no appearance is supplied, the icon is drawn and keyed as one without
    // it.
    ObjModelCharacter* appearance = wornByLocalPlayer != 0 ? services.appearance : nullptr;
    // The low bit keeps the colour non-zero even for shadow 0, and it merges neighbours: 0x123456
    // and 0x123457 both give 0xFF123457, though their keys differ.
    const uint32_t colour = 0xFF000001u | shadowColour;
    const int32_t count = component.GetObjectCount();
    ObjType* object = LoadedObjectType(services.definitions, component.GetObjectId());
    if (object == nullptr) return ArchiveStatus::Pending;
    ObjType* variant = object->GetStackVariant(count);
    if (variant == nullptr) return ArchiveStatus::Pending;
    // Keyed by the variant and not by the count, so counts that resolve to the same variant share
    // one picture.
    const int64_t iconKey = PackKey(variant->Id(), outline, appearance != nullptr, shadowColour);

    // Rendered before: shown from the texture manager.
    if (renderer != nullptr) {
        // Tested before the workers are needed, so a finished icon can be shown without them.
        if (TextureHandle cached = renderer->Textures().GetTexture(iconKey); cached != nullptr && cached->IsReady()) {
            if (iconKey != cachedKey) {
                // The base class's own sprite gives way to the icon. This happens only when the
                // key changes; a repeated call with the same key leaves changed false.
                texture.reset();
                key = SpriteRef::kNoKey;
                cachedKey = iconKey;
                changed = true;
            }
            // Taken again on each call, so the sprite follows the manager's current entry for the
            // key.
            icon = cached;
            return ArchiveStatus::Ready;
        }
    }
    if (renderer == nullptr || services.workers == nullptr) return ArchiveStatus::Pending;

    const ArchiveStatus* status = variant->GetModel(renderer, *services.workers, objectModel, appearance);
    if (status != ArchiveStatus::Ready) return status;
    // Noted here but acted on only after the template's request below, so an object still waiting
    // for its textures does not hold back the loading of the template model.
    const bool modelReady = ModelReady(objectModel);

    bool overlay = false;
    const ObjTemplatePair* pair = IconTemplate(*object, overlay);
    ObjType* templateType = nullptr;
    if (pair != nullptr) {
        // The pair's link is the object drawn with the record: the record itself already shows
        // the template's model (a note shows the note sheet, its link the noted object).
        ObjType* base = LoadedObjectType(services.definitions, pair->link);
        // The linked object goes through its own stack variants with the same count.
        templateType = base != nullptr ? base->GetStackVariant(count) : nullptr;
        if (templateType == nullptr) return ArchiveStatus::Pending;
        status = templateType->GetModel(renderer, *services.workers, templateModel, appearance);
        if (status != ArchiveStatus::Ready) return status;
        if (!ModelReady(templateModel)) return ArchiveStatus::Pending;
    }
    if (!modelReady) return ArchiveStatus::Pending;
    return DrawIcon(*renderer, *variant, templateType, overlay, iconKey, colour, services.tick, changed);
}

// Expects ready models. Target 0 collects the picture: a template under the object, the object,
// then an overlay blended in from target 1. Only a complete picture is copied to the sprite page;
// a failure answers Pending and leaves cachedKey as it was, so a later Render tries again.
const ArchiveStatus* ObjectSprite::DrawIcon(SceneRenderer& renderer, const ObjType& variant,
                                            const ObjType* templateType, bool overlay, int64_t iconKey,
                                            uint32_t colour, int32_t tick, bool& changed)
{
    DeferredRenderContext_OGL* context = MainContext();
    Batch2D* batch = renderer.GetBatch2D();
    if (context == nullptr || batch == nullptr) return ArchiveStatus::Pending;
    Batch2DTargetScope scope(*batch);
    // Writes out the 2D work queued so far before target and clip change; left in the queue, it
    // could be drawn with the icon's state.
    batch->Flush();
    if (!AcquireTarget(renderer, 0) || !AcquireTarget(renderer, 1)) return ArchiveStatus::Pending;
    RenderTarget_OGL* first = renderer.IconTarget(0).get();
    RenderTarget_OGL* second = renderer.IconTarget(1).get();

    // The early returns lie above this line. From here the code runs through to the restore below,
    // and a new return in between would leave the icon's clip in force.
    const ClipRect savedClip = renderer.Clip();
    renderer.SetClipRect(1, 1, kWidth, kHeight, true);
    batch->SetTargetMode(2, kWidth, kHeight);

    // Asks the texture the target really has, so stencil is cleared only where the format carries
    // it.
    const bool combined = first->GetDepthTexture() != nullptr &&
                          first->GetDepthTexture()->GetDesc().format == kDepthStencilFormat;
    // A GL clear obeys the current write masks, so the depth state is set before the clears.
    context->SetDepthStencilState(GetDefaultRenderStates()->m_defaultDepthStencil);
    // Transparent black: pixels that no model covers keep alpha 0.
    context->ClearRenderTargetColour(first, 0.0f, 0.0f, 0.0f, 0.0f);
    context->ClearRenderTargetDepthStencil(first, 0, combined ? (kClearDepth | kClearStencil) : uint32_t(kClearDepth), 1.0f);

    bool result = false;
    {
        // The sunlight an icon is lit with, for the icon's render.
        const ScopedSunlight lighting(renderer.EffectBlocks(), {1.0f, 1.0f, 1.0f}, {1.25f, 1.25f, 1.25f}, {50.0f, -10.0f, 50.0f});
        EffectBlockOverride effects(renderer.EffectBlocks(), IconEffects());
        bool drawn = true;
        // The template goes into target 0 first, without post-processing. The object is then drawn
        // over it against the same depth, and its pass applies the look to both together.
        if (templateType != nullptr && !overlay) {
            drawn = RenderModel(renderer, *templateType, *templateModel.result, outline, colour, false, 0, false, tick);
        }
        if (drawn) {
            result = RenderModel(renderer, variant, *objectModel.result, outline, colour, false, 0, true, tick);
            if (result && templateType != nullptr && overlay) {
                // The overlay gets its own colour and depth, so the object's depth cannot hide
                // parts of it.
                context->ClearRenderTargetColour(second, 0.0f, 0.0f, 0.0f, 0.0f);
                context->ClearRenderTargetDepthStencil(second, 0,
                                                       combined ? (kClearDepth | kClearStencil) : uint32_t(kClearDepth), 1.0f);
                // Always outline 1 and colour 0, whatever the sprite asks for, and at the large
                // zoom factor.
                result = RenderModel(renderer, *templateType, *templateModel.result, 1, 0, true, 1, true, tick);
                RenderItem item;
                // Alpha blending lets the object show through where the overlay is transparent.
                item.GetStateSet()->m_blend = &GetDefaultRenderStates()->m_alphaBlend;
                // An overlay that cannot be put over the object leaves no icon rather than half of one.
                result = renderer.PostChain().QuadSource()->Blit(*context, item, first, second->GetColourTexture(0),
                                                                 nullptr, nullptr) &&
                         result;
            }
        }
        renderer.Clip() = savedClip;
        // Space in the texture manager is reserved only for a complete picture, so a failed draw
        // is not found as a cached icon later.
        if (result) {
            TextureManager& textures = renderer.Textures();
            const TextureHandle reserved = textures.ReserveSprite(iconKey, kWidth, kHeight);
            PageRect rect;
            if (TextureManager::PixelRect(reserved, rect)) {
                Texture_OGL* page = reserved->page->PageTexture().get();
                // The copy names no source: it reads the bound target, which is why the target is
                // bound just before and unbound after.
                context->SetRenderTarget(first);
                context->CopyTextureRegion(page, 0, 0, rect.x, rect.y, 0, 0, kWidth, kHeight, -1);
                context->SetRenderTarget(nullptr);
                // Compared before cachedKey is overwritten. Drawing the same key again, for
                // instance after the manager lost it, reports no change.
                changed = iconKey != cachedKey;
                cachedKey = iconKey;
                icon = textures.GetTexture(iconKey);
                ++renders;
                // Has to precede ReleaseResources, which drops this sprite's hold on the models
                // while the frame may still be using them.
                Model::KeepAliveForFrame(objectModel.result);
                if (templateModel.result) Model::KeepAliveForFrame(templateModel.result);
                ReleaseResources();
            } else {
                result = false;
            }
        }
    }
    return result ? ArchiveStatus::Ready : ArchiveStatus::Pending;
}

// Draws without clearing, so the caller prepares the target. False also covers a missing target or
// context; with textures still missing the model is drawn all the same, and the result tells
// DrawIcon to discard the picture.
bool ObjectSprite::RenderModel(SceneRenderer& renderer, const ObjType& definition, Model& model, uint8_t outline,
                               uint32_t colour, bool large, int32_t slot, bool postProcess, int32_t tick)
{
    RenderTarget_OGL* target = renderer.IconTarget(size_t(slot)).get();
    DeferredRenderContext_OGL* context = MainContext();
    if (target == nullptr || context == nullptr) return false;
    // Zoom is a distance, so a larger value makes a smaller picture: 1000 puts the model 4000
    // units away, 1500 (large) 6000, and 1080 (outline 2 or 3) 4320, which leaves more margin
    // around it.
    int32_t zoom = definition.iconZoom;
    if (large) {
        zoom = int32_t(float(zoom) * 1.5f);
    } else if (outline >= 2) {
        zoom = int32_t(float(zoom) * 1.08f);
    }
    const float ax = IconAngle(int16_t(definition.iconAngleX));
    const float ay = IconAngle(int16_t(definition.iconAngleY));
    const float az = IconAngle(int16_t(definition.iconAngleZ));

    // Row vectors: rotate about z, about y, move, rotate about x, push away by 4 x zoom.
    Matrix4x4 rz = Matrix4x4::Identity();
    rz(0, 0) = std::cos(az), rz(0, 1) = std::sin(az), rz(1, 0) = -std::sin(az), rz(1, 1) = std::cos(az);
    Matrix4x4 ry = Matrix4x4::Identity();
    ry(0, 0) = std::cos(ay), ry(0, 2) = -std::sin(ay), ry(2, 0) = std::sin(ay), ry(2, 2) = std::cos(ay);
    Matrix4x4 move = Matrix4x4::Identity();
    // The move comes before the x rotation, so the offsets tilt with the model. The y offset acts
    // on two axes: with bounds.max.y 200 and iconOffsetY 5, y is -100 - 20 = -120 and z is 20.
    move(3, 0) = 4.0f * float(definition.iconOffsetX);
    move(3, 1) = -model.bounds.max.y / 2.0f - 4.0f * float(definition.iconOffsetY);
    move(3, 2) = 4.0f * float(definition.iconOffsetY);
    Matrix4x4 rx = Matrix4x4::Identity();
    rx(1, 1) = std::cos(ax), rx(1, 2) = -std::sin(ax), rx(2, 1) = std::sin(ax), rx(2, 2) = std::cos(ax);
    Matrix4x4 away = Matrix4x4::Identity();
    away(3, 2) = 4.0f * float(zoom);
    const Matrix4x4 view = rz * ry * move * rx * away;

    // With an identity world transform the view matrix alone places the model, matching the depth
    // range below, which puts the model's box through the view only.
    model.SetWorldTransform(Matrix4x4::Identity());
    model.Animate(tick);

    // Near and far around the box as the view sees it.
    float minZ = 0.0f, maxZ = 0.0f;
    ViewDepthRange(model.bounds, view, minZ, maxZ);
    // The clamp keeps the near plane positive when the box reaches the eye or lies behind it. The
    // one-unit margins keep near and far apart for a flat box in front: depths 3900 to 4100 give
    // 3899 and 4101.
    const float nearZ = std::max(minZ - 1.0f, 0.1f);
    const float farZ = maxZ + 1.0f;
    Matrix4x4 projection;
    for (float& v : projection.m) v = 0.0f;
    // 28.444445 is 1024 / 36 and 32 is 1024 / 32, so both axes come to 512 pixels per unit of x /
    // z or y / z, and pixels stay square. At depth 4000, 125 units cover 16 pixels. A new icon
    // size needs new factors.
    projection(0, 0) = 28.444445f;
    projection(1, 1) = 32.0f;
    // Scaled by depth and then divided by it, this is a constant shift of -1/9 of the half width:
    // 2 of 18 pixels to the left at any distance.
    projection(2, 0) = -0.1111111f;
    // Together with (3, 2) this maps the near plane to -1 and the far plane to 1, the depth range
    // of GL clip space.
    projection(2, 2) = (nearZ + farZ) / (farZ - nearZ);
    projection(2, 3) = 1.0f;
    projection(3, 2) = 2.0f * nearZ * farZ / (nearZ - farZ);

    RenderViewDesc desc;
    ViewCamera camera;
    camera.view = view;
    camera.projection = projection;
    camera.viewProjection = view * projection;
    camera.nearClip = nearZ;
    camera.farClip = farZ;
    desc.camera = camera;
    desc.renderTarget = target;
    desc.viewports.PushBack(Viewport{1, 1, kWidth, kHeight, 0.0f, 1.0f});
    // Nothing is cleared here: target 0 may already hold the template drawn under the object.
    desc.clearFlags = 0;
    // The icon is drawn once and then kept, so a draw skipped for a program not yet ready would
    // stay missing from it.
    desc.renderFlags |= kRenderViewWaitForPrograms;
    desc.AddPass(&renderer.MainPass());
    desc.passMask |= 1u << 4;

    EffectBlockSet& effects = renderer.EffectBlocks();
    // A queue set of its own, so only this model reaches the icon and not what the scene has
    // queued. The model fills the slots first, then the view is prepared and the passes run.
    RenderQueueSet queues(&renderer, std::initializer_list<RenderQueueConfig>{}, 0, 0);
    model.Render(queues.Slots(), renderer, desc, effects, nullptr);
    queues.PrepareView(desc, effects, 0);
    queues.ExecutePasses(desc, *context, effects, 0);
    queues.Clear();

    if (postProcess) {
        EnvironmentSettingsStack& stack = renderer.EnvironmentStack();
        // The icon's look is built from the top record, so without one the stage is skipped and
        // the plain render stands.
        if (stack.Count() > 0) {
            stack.Push(IconLook(stack.Top(), outline, colour));
            PostProcessChain& chain = renderer.PostChain();
            // Without effects the chain would only copy the target onto itself.
            if (!chain.Effects().empty()) {
                // Source and destination are the same target, and the viewport takes in the
                // one-pixel border as well.
                chain.Apply(*context, target, target->GetColourTexture(0), target->GetDepthTexture(),
                            Viewport{0, 0, kTargetWidth, kTargetHeight, 0.0f, 1.0f}, 0.0f, PostViewRecord{}, 2);
            }
            // Pairs with the push above, also when the chain has no effects; otherwise the icon's
            // look would stay on top for whatever is rendered next.
            stack.Pop();
        }
    }
    return model.AreMaterialSetsReady();
}

}  // namespace mrv
