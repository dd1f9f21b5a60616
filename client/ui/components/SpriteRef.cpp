// Reading the sprite sub-block, its texture key and its texture request.
#include "client/ui/components/SpriteRef.h"

#include "client/renderer/materials/TextureManager.h"
#include "client/ui/components/Component.h"
#include "client/ui/components/TypeBlockReader.h"

namespace mrv {

// Decodes a sprite's drawing options and obtains its texture. Read and SetSprite mark the key as
// not computed; the next Request then drops the old texture, builds a new key and asks the
// manager. Code that changes an input of the key directly must set it back to kNoKey, or Request
// goes on using the old texture.
void SpriteRef::Read(PacketT& buffer, int32_t version)
{
    SetSprite(int32_t(buffer.ReadU32()));
    rotation = buffer.ReadU16();
    const uint8_t bits = buffer.ReadU8();
    // Each stored option is cleared first, so a second Read leaves none behind, not even flag 4
    // when the version is too old to carry it.
    flags = uint8_t(flags & ~(kTiled | kKeyFlag | kFlipVertical | kFlipHorizontal | kFlag4));
    if ((bits & 1) != 0) flags |= kTiled;
    if ((bits & 2) != 0) flags |= kKeyFlag;
    alpha = blocks::ReadTransparency(buffer);
    outline = buffer.ReadU8();
    shadowColour = buffer.ReadU32();
    if (blocks::ReadBool(buffer)) flags |= kFlipVertical;
    if (blocks::ReadBool(buffer)) flags |= kFlipHorizontal;
    colour = buffer.ReadU32();
    if (version >= 3 && blocks::ReadBool(buffer)) flags |= kFlag4;
    // Older blocks hold no border bytes, and the borders keep their earlier values.
    if (version >= 6) {
        borderLeft = buffer.ReadU8();
        borderTop = buffer.ReadU8();
        borderRight = buffer.ReadU8();
        borderBottom = buffer.ReadU8();
    }
    key = kNoKey;
}

void SpriteRef::SetSprite(int32_t id)
{
    spriteId = id;
    key = kNoKey;
}

// Sprite 100 with outline 1, no shadow colour and no key flag gives 100 + 524288 = 524388; an
// owner showing an object adds 131072.
int64_t SpriteRef::ComputeKey(const Component* ownerComponent) const
{
    int64_t value = int64_t(spriteId);
    if (ownerComponent != nullptr && ownerComponent->GetObjectId() != -1) value |= int64_t(1) << 17;
    if (Has(kKeyFlag)) value |= int64_t(1) << 18;
    value |= int64_t(outline) << 19;
    value |= int64_t(shadowColour) << 21;
    return value;
}

const ArchiveStatus* SpriteRef::Request(TextureManager& textures, const Component* ownerComponent)
{
    if (spriteId == -1) {
        return ArchiveStatus::Missing;
    }
    if (key == kNoKey) {
        texture.reset();
        key = ComputeKey(ownerComponent);
    }
    // While the manager returns null, each further call asks again with the same key.
    if (texture == nullptr) {
        texture = textures.GetTexture(key);
    }
    return texture != nullptr && texture->IsReady() ? ArchiveStatus::Ready : ArchiveStatus::Pending;
}

// The texture and its key are left alone; just the icon references go, on device loss and in reset
// phase 0.
void SpriteRef::ReleaseResources()
{
    for (std::shared_ptr<void>& resource : iconResources) {
        resource.reset();
    }
}

}  // namespace mrv
