// Item icons: an object's model rendered once into a 36 x 32 sprite of the sprite texture
// manager under a 64-bit icon key, then shown from there; the key's packing and the count text
// drawn over an icon.
//
// The icon's rows are the render target's, bottom row first: row 0 of the sprite's page
// rectangle is the bottom of the picture.
#pragma once

#include <cstdint>
#include <string>

#include "client/assets/AssetRequestHandle.h"
#include "client/renderer/materials/TextureEntry.h"
#include "client/ui/components/SpriteRef.h"

namespace mrv {

struct ArchiveStatus;
class AssetWorkerPool;
class Component;
class DefinitionManager;
class Model;
class ObjType;
class SceneRenderer;
struct ObjModelCharacter;

// What an icon render reaches; any member may be null (the answer is then pending).
struct ObjectIconServices {
    SceneRenderer* renderer = nullptr;
    AssetWorkerPool* workers = nullptr;
    DefinitionManager* definitions = nullptr;
    // The local player's appearance, used when the sprite's appearance flag is set.
    ObjModelCharacter* appearance = nullptr;
    // The animation tick models are posed at.
    int32_t tick = 0;
};

class ObjectSprite : public SpriteRef {
public:
    static constexpr int32_t kWidth = 36;
    static constexpr int32_t kHeight = 32;
    static constexpr int32_t kTargetWidth = 38;
    static constexpr int32_t kTargetHeight = 34;
    static constexpr int32_t kColourFormat = 7;
    static constexpr int32_t kDepthFormat = 22;
    static constexpr int32_t kDeviceGroup = 1;
    static constexpr int64_t kNoKey = -1;

    struct KeyParts {
        int32_t objectId = -1;
        uint8_t outline = 0;
        bool appearance = false;
        uint32_t shadowColour = 0;
    };

    ObjectSprite() = default;
    ~ObjectSprite() override;

    // Bits 0-16 the variant's id, bit 17 set, the outline mode from bit 18, bit 20 the
    // appearance, the shadow colour from bit 21; -1 for variant -1.
    static int64_t PackKey(int32_t variantId, uint8_t outline, bool appearance, uint32_t shadowColour);
    static KeyParts UnpackKey(int64_t key);
    // The component shows the key's object, one of it; the sprite takes the key's flag, outline
    // and shadow, and shows no icon yet.
    static void ApplyKey(Component& component, ObjectSprite& sprite, int64_t key);

    // The count text over the icon in the stack-count mode (1 always, 2 when worth showing),
    // in the defaults' three colours; empty without an object or definition.
    static std::string FormatStackCount(const Component& component, int32_t mode, DefinitionManager* definitions,
                                        int32_t language);

    // Shows the component's object (its object id, count from its object count) as an icon,
    // rendering it when the texture manager has none under its key. changed: the icon shown
    // is another than before.
    const ArchiveStatus* Render(Component& component, const ObjectIconServices& services, bool& changed);
    // One model into icon target slot 0 or 1; false while its textures are not loaded.
    static bool RenderModel(SceneRenderer& renderer, const ObjType& definition, Model& model, uint8_t outline,
                            uint32_t colour, bool large, int32_t slot, bool postProcess, int32_t tick);
    // The slot's target, acquired by name on first use and kept by the renderer.
    static bool AcquireTarget(SceneRenderer& renderer, int32_t slot);
    static std::string TargetName(int32_t slot);

    // Drops both model requests; the icon and the cached key stay.
    void ReleaseResources();
    void OnDeviceLost() override;
    void OnDeviceReset(int32_t phase) override;

    bool registered = false;
    int64_t cachedKey = kNoKey;
    TextureHandle icon;
    AssetRequestHandle objectModel;
    AssetRequestHandle templateModel;
    // Renders into the texture manager so far (one per new key).
    uint32_t renders = 0;

private:
    const ArchiveStatus* DrawIcon(SceneRenderer& renderer, const ObjType& variant, const ObjType* templateType,
                                  bool overlay, int64_t key, uint32_t colour, int32_t tick, bool& changed);
};

}  // namespace mrv
