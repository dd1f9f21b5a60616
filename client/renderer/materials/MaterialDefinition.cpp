/*
 * Decodes one binary material file into a MaterialDefinition. The first byte chooses between two
 * layouts, each a stream in which flag bits say which optional fields follow, so the place of a
 * field depends on what was read before it. Reader takes the bytes in order and remembers the
 * first unknown enumeration value instead of stopping. DecodeMaterialDefinition looks for an early
 * end or such an error only after the whole pass, and then either stores the finished record or
 * resets it.
 */
#include "client/renderer/materials/MaterialDefinition.h"

#include <cstring>

#include "core/container/Packet.h"

namespace mrv {

// Records point into these tables, where each entry's value equals its index.
const MaterialShadingMode MaterialShadingMode::kValues[6] = {{0}, {1}, {2}, {3}, {4}, {5}};
const MaterialDetailMode MaterialDetailMode::kValues[3] = {{0}, {1}, {2}};
const MaterialAlphaMode MaterialAlphaMode::kValues[3] = {{0}, {1}, {2}};
const TextureWrapMode TextureWrapMode::kValues[4] = {{0}, {1}, {2}, {3}};

const TextureWrapMode* GetTextureWrapMode(int32_t index)
{
    return index >= 0 && index < 4 ? &TextureWrapMode::kValues[index] : nullptr;
}

void MaterialDefinition::SetDefaults(MaterialDefinition* records, size_t n)
{
    for (size_t i = 0; i < n; ++i) records[i] = MaterialDefinition();
}

// Code 0 gives 64 and code 4 gives 1024; other codes, negative ones included, give 0.
int32_t MaterialTextureSize(int32_t code) { return code >= 0 && code <= 4 ? 64 << code : 0; }

// Maps 32767 to 1.984375 and 16384 to about 0.992.
float MaterialFixedPoint(int16_t value) { return float(value) * 1.984375f / 32767.0f; }

namespace {

bool Bit(uint32_t word, int bit) { return ((word >> bit) & 1u) != 0; }

// The bounded reader of one file and the checks of its enumeration bytes.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_packet(size)
    {
        // memcpy must not be given a null pointer even for zero bytes, so an empty file skips it.
        if (size != 0) std::memcpy(m_packet.Data(), data, size);
    }
    uint8_t U8() { return m_packet.ReadU8(); }
    uint16_t U16() { return m_packet.ReadU16(); }
    uint32_t U32() { return m_packet.ReadU32(); }
    int32_t I32() { return m_packet.ReadI32(); }
    float Float()
    {
        const uint32_t bits = U32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    float Fixed() { return MaterialFixedPoint(int16_t(U16())); }
    bool Ended() const { return m_packet.Failed(); }

    void Wrap(MaterialDefinition& d)
    {
        // Bits 0 to 2 hold U and bits 3 to 5 hold V: 0x0A gives U 2 and V 1. Values 4 to 7 fit the
        // bits but are recorded as errors.
        const uint8_t b = U8();
        d.wrapU = Enum("wrap U", b & 7, &TextureWrapMode::kValues[0], 4);
        d.wrapV = Enum("wrap V", (b >> 3) & 7, &TextureWrapMode::kValues[0], 4);
    }
    template <class T> const T* Enum(const char* what, int32_t index, const T* values, int32_t count)
    {
        if (index >= 0 && index < count) return &values[index];
        if (m_error.empty()) m_error = std::string(what) + " value " + std::to_string(index) + " is not known";
        // The first entry stands in for an unknown value, so the caller gets a pointer it can
        // follow and decoding goes on; the recorded error rejects the record at the end.
        return &values[0];
    }
    void Alpha(MaterialDefinition& d)
    {
        d.alphaMode = Enum("alpha", U8(), &MaterialAlphaMode::kValues[0], 3);
        // The threshold byte is in the file only for mode 1.
        if (d.alphaMode->value == 1) d.alphaThreshold = U8();
    }
    void ScreenMapping(MaterialDefinition& d)
    {
        d.value100 = I32();
        // The file holds the inverse of the scale: a stored 4.0 becomes 0.25.
        d.viewportMapScaleU = 1.0f / Float();
        d.viewportMapScaleV = 1.0f / Float();
        d.viewportMapAnimU = Float();
        d.viewportMapAnimV = Float();
    }
    void Refraction(MaterialDefinition& d)
    {
        d.refraction = Float();
        d.refraction2 = Float();
        d.value160 = Float();
    }
    const std::string& Error() const { return m_error; }

private:
    PacketT m_packet;
    std::string m_error;
};

void DecodeTwoLevel(Reader& r, MaterialDefinition& d)
{
    // The reads below follow the file's field order, not the bit order; moving one would shift the
    // fields after it.
    const uint32_t f = r.U32();
    // Textures A, B and C under bits 5, 6 and 7.
    int32_t* const sizes[3] = {&d.sizeA, &d.sizeB, &d.sizeC};
    int32_t* const textures[3] = {&d.textureA, &d.textureB, &d.textureC};
    for (int k = 0; k < 3; ++k) {
        if (!Bit(f, 5 + k)) continue;
        *sizes[k] = MaterialTextureSize(int8_t(r.U8()));
        *textures[k] = r.I32();
    }
    if (Bit(f, 18)) d.value96 = r.I32();
    if (Bit(f, 19)) r.ScreenMapping(d);
    if (Bit(f, 12)) d.specularScale = r.Float();
    if (Bit(f, 13)) d.normalScale = r.Float();
    if (Bit(f, 14)) d.value80 = r.U32();
    if (Bit(f, 15)) d.emissiveColour = r.U32();
    // Bit 6 also announces texture B, so the two come together.
    if (Bit(f, 6)) d.emissiveScale = r.Float();
    if (Bit(f, 11)) r.Refraction(d);
    if (Bit(f, 16)) d.fresnelExponent = r.Float();
    if (Bit(f, 17)) d.nonMetalSpecular = r.Float();
    if (Bit(f, 8)) d.uvAnimU = r.Fixed();
    if (Bit(f, 9)) d.uvAnimV = r.Fixed();
    r.Wrap(d);
    d.shadingMode = r.Enum("shading", r.U8(), &MaterialShadingMode::kValues[0], 6);
    d.detailMode = r.Enum("detail", r.U8(), &MaterialDetailMode::kValues[0], 3);
    r.Alpha(d);
    d.colour = r.U16();
    d.flag136 = Bit(f, 0);
    d.flag137 = Bit(f, 2);
    d.flag138 = Bit(f, 3);
    d.keepLevel0 = Bit(f, 10);
    d.flag141 = Bit(f, 20);
    d.flag140 = Bit(f, 21);
}

void DecodeOneLevel(Reader& r, MaterialDefinition& d)
{
    d.textureSize = MaterialTextureSize(int8_t(r.U8()));
    // Must still be read, or the fields after it would be taken one byte early.
    r.U8();  // reserved
    const uint32_t f1 = r.U32();
    d.hasTexture0 = Bit(f1, 0);
    d.texture1A = Bit(f1, 1);
    d.flag14 = Bit(f1, 2);
    d.texture1B = Bit(f1, 3);
    d.standaloneTexture = Bit(f1, 4);
    // One id serves both bits, so it is read once even when both are set.
    if (Bit(f1, 0) || Bit(f1, 4)) d.texture0 = r.I32();
    if (Bit(f1, 1) || Bit(f1, 3)) d.texture1 = r.I32();
    r.Wrap(d);
    const uint32_t f2 = r.U32();
    d.flag136 = Bit(f2, 0);
    d.flag28 = Bit(f2, 1);
    d.flag137 = Bit(f2, 2);
    d.flag138 = Bit(f2, 3);
    d.flag141 = Bit(f2, 20);
    d.flag140 = Bit(f2, 21);
    if (Bit(f2, 18)) d.value96 = r.I32();
    if (Bit(f2, 19)) r.ScreenMapping(d);
    if (Bit(f2, 4)) {
        d.specularScale = r.Float();
        d.specular = r.Float();
    }
    if (Bit(f1, 1)) d.normalScale = r.Float();
    d.flag29 = r.U8() == 1;
    d.shadingMode = r.Enum("shading", r.U8(), &MaterialShadingMode::kValues[0], 6);
    r.Alpha(d);
    if (Bit(f2, 11)) r.Refraction(d);
    const uint8_t uv = r.U8();
    if (Bit(uv, 0)) d.uvAnimU = r.Fixed();
    if (Bit(uv, 1)) d.uvAnimV = r.Fixed();
    // The detail block is optional; without it colour and the other fields below keep their
    // defaults.
    if (r.U8() != 1) return;
    d.hasDetail = 1;
    d.kind = int8_t(r.U8());
    d.value48 = int8_t(r.U8());
    d.value52 = r.I32();
    d.value68 = r.U8();
    d.flag56 = r.U8() == 1;
    d.value60 = r.U8();
    d.flag64 = r.U8() == 1;
    d.flag65 = r.U8() == 1;
    d.flag66 = r.U8();
    d.flag67 = r.U8();
    d.colour = r.U16();
}

}  // namespace

bool DecodeMaterialDefinition(MaterialDefinition& def, const uint8_t* data, size_t size, std::string* why)
{
    // Decoded into a local, so def stays untouched until the outcome is known; the id comes from
    // the caller's record, not from the file.
    MaterialDefinition d;
    d.id = def.id;
    Reader r(data, size);
    d.twoLevel = r.U8();
    if (d.twoLevel != 0) {
        DecodeTwoLevel(r, d);
    } else {
        DecodeOneLevel(r, d);
    }
    // An early end is reported ahead of an unknown enumeration value.
    std::string error = r.Ended() ? "the file ends early" : r.Error();
    if (!error.empty()) {
        const int32_t id = def.id;
        def = MaterialDefinition();
        def.id = id;
        if (why != nullptr) *why = error;
        return false;
    }
    d.valid = 1;
    def = d;
    return true;
}

}  // namespace mrv
