// SpriteRef: one sprite with its drawing options, the texture key computed from them on first
// use and the texture the texture manager hands out for that key.
#pragma once

#include <cstdint>
#include <memory>

#include "client/renderer/materials/TextureEntry.h"
#include "core/config/ProductTables.h"
#include "core/container/Packet.h"
#include "hal/render/OGL/device/DeviceListener.h"

namespace mrv {

class Component;
class TextureManager;

class SpriteRef : public IDeviceListener {
public:
    enum Flags : uint8_t {
        kTiled = 1 << 0,
        kFlipVertical = 1 << 1,
        kFlipHorizontal = 1 << 2,
        kKeyFlag = 1 << 3,
        kFlag4 = 1 << 4,
    };
    static constexpr int64_t kNoKey = -1;

    SpriteRef() = default;
    ~SpriteRef() override = default;

    // The sub-block: flag 4 from version 3 on, the nine-slice borders from version 6 on. The
    // key goes back to not computed.
    void Read(PacketT& buffer, int32_t version);
    void SetSprite(int32_t id);

    // Missing for sprite -1 (the manager is not asked); else Ready once the texture is placed,
    // Pending until then.
    const ArchiveStatus* Request(TextureManager& textures, const Component* ownerComponent);
    // The sprite id sign-extended, bit 17 while the owner shows an object, bit 18 the key flag,
    // the outline from bit 19, the shadow colour from bit 21.
    int64_t ComputeKey(const Component* ownerComponent) const;
    // Drops the object-icon references.
    void ReleaseResources();

    void OnDeviceLost() override { ReleaseResources(); }
    void OnDeviceReset(int32_t phase) override
    {
        if (phase == 0) ReleaseResources();
    }

    bool Has(Flags flag) const { return (flags & flag) != 0; }

    int32_t spriteId = -1;
    uint32_t shadowColour = 0;
    uint16_t rotation = 0;
    uint8_t outline = 0;
    uint32_t colour = 0xFFFFFF;
    uint8_t alpha = 255;
    uint8_t borderLeft = 0;
    uint8_t borderTop = 0;
    uint8_t borderRight = 0;
    uint8_t borderBottom = 0;
    uint8_t flags = 0;
    uint8_t wornByLocalPlayer = 0;
    int64_t key = kNoKey;
    TextureHandle texture;
    // Held while an object's icon is drawn through this sprite: its render target, textures
    // and model, set by the icon renderer.
    std::shared_ptr<void> iconResources[5];
};

}  // namespace mrv
