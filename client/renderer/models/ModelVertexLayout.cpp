/*
 * Builds the vertex layouts of mesh parts and billboard pieces from attribute tables and enters
 * them in the device's layout registry. Each table row becomes a hashed attribute, and the
 * finished table is copied into a static layout object whose address the registry receives. The
 * mesh layout is filled once and then kept, so registering and resetting it only change the
 * registry. The two billboard layouts are filled again on every Get and emptied by Reset. Where
 * there is no registry, the registry steps are skipped.
 */
#include "client/renderer/models/ModelVertexLayout.h"

#include <mutex>

#include "client/renderer/models/ModelGeometryTypes.h"

namespace mrv {
namespace {

// Depends on the order of the values, and a zero still changes the result: Combine(0, 0) gives
// 0x9e3779b9.
uint32_t Combine(uint32_t s, uint32_t v) { return s ^ (v + 0x9e3779b9u + (s << 6) + (s >> 2)); }

}  // namespace

// The order of the Combine calls is part of the hash, so reordering them changes every layout
// attribute's hash. The offset goes into the hash only; no field of the returned entry is set from
// it.
VertexAttribute MakeModelVertexAttribute(uint32_t stream, const char* name, uint32_t format, bool normalised,
                                         uint32_t usage, uint32_t offset)
{
    uint32_t nameHash = 0;
    // The cast through signed char gives the same hash whether plain char is signed or not: byte
    // 0x80 always enters as 0xFFFFFF80.
    for (const char* c = name; *c != '\0'; ++c) nameHash = Combine(nameHash, uint32_t(int32_t(static_cast<signed char>(*c))));
    uint32_t h = Combine(0, stream);
    h = Combine(h, nameHash);
    h = Combine(h, format);
    h = Combine(h, normalised ? 1u : 0u);
    h = Combine(h, usage);
    h = Combine(h, offset);
    VertexAttribute a;
    a.stream = stream;
    a.name = name;
    a.format = format;
    a.normalised = normalised;
    a.semantic = usage;
    a.hash = h;
    return a;
}

namespace {

VertexAttribute Entry(uint32_t stream, const char* name, uint32_t format, bool normalised, uint32_t usage,
                      uint32_t offset)
{
    return MakeModelVertexAttribute(stream, name, format, normalised, usage, offset);
}

// Position format 3 (four floats) or 16 (four 16-bit integers); the other offsets follow it.
void BuildBillboardLayout(VertexLayout& layout, uint32_t positionFormat)
{
    // Size of the position in bytes. With 16 the later offsets are 16, 20, 28, 32 and 35, within
    // the 36-byte full stride; with 8 they are 8, 12, 20, 24 and 27, within the 28-byte compact
    // one.
    const uint32_t p = positionFormat == 3 ? 16 : 8;
    const VertexAttribute entries[] = {
        Entry(0, "aVertexPositionDepthOffset", positionFormat, false, 0, 0),
        Entry(0, "aVertexColour", 12, true, 10, p),
        Entry(0, "aBillboardSize", 1, false, 14, p + 4),
        Entry(0, "aMaterialSettingsSlotXY_UV", 12, false, 14, p + 12),
        Entry(0, "aBone_Label_BillboardLabel", 11, false, 14, p + 16),
        Entry(0, "aDummy0", 9, false, 15, p + 19),
    };
    layout.CopyFrom(entries, 6);
    if (VertexLayoutRegistry* registry = VertexLayoutRegistry::Get()) registry->Add(&layout);
}

void ReleaseBillboardLayout(VertexLayout& layout)
{
    // Removed first, so the registry no longer lists the layout while its contents are torn down.
    if (VertexLayoutRegistry* registry = VertexLayoutRegistry::Get()) registry->Remove(&layout);
    // Off the render thread of a recording context Reset records the destruction for it.
    layout.Reset();
    layout.m_offsets.clear();
}

}  // namespace

// The registry is given this object's address, so it has to be one static object. It describes
// nothing until Get has filled it, nor after Reset.
VertexLayout& BillboardVertexLayout::Full()
{
    static VertexLayout layout;
    return layout;
}

VertexLayout& BillboardVertexLayout::Compact()
{
    static VertexLayout layout;
    return layout;
}

// Rewrites both shared objects without a lock, so no other thread may be reading them meanwhile.
void BillboardVertexLayout::Get()
{
    BuildBillboardLayout(Full(), 3);
    BuildBillboardLayout(Compact(), 16);
}

void BillboardVertexLayout::Reset()
{
    ReleaseBillboardLayout(Full());
    ReleaseBillboardLayout(Compact());
}

namespace {

// Threads that race for the first call wait in call_once until the table is filled, so none sees a
// half-built layout. The stream 1 offsets step by 4 from 0 to 20, which fills the 24-byte record.
VertexLayout& BuiltModelLayout()
{
    static VertexLayout layout;
    static std::once_flag once;
    std::call_once(once, [] {
        const VertexAttribute entries[] = {
            Entry(0, "aVertexPosition_BoneLabel", 16, false, 0, 0),
            Entry(1, "aTextureUV", 26, false, 5, 0),
            Entry(1, "aVertexNormal_BatchFlags", 8, true, 3, 4),
            Entry(1, "aVertexTangent", 8, true, 6, 8),
            Entry(1, "aVertexColour", 12, true, 10, 12),
            Entry(1, "aVertexColourUnwhitenedRGB_TilePositionLevel", 12, true, 10, 16),
            Entry(1, "aMaterialSettingsSlotXY_TilePositionXZ", 12, false, 14, 20),
        };
        layout.CopyFrom(entries, 7);
    });
    return layout;
}

}  // namespace

const VertexLayout& ModelVertexLayout::Get() { return BuiltModelLayout(); }

void ModelVertexLayout::Register()
{
    if (VertexLayoutRegistry* registry = VertexLayoutRegistry::Get()) registry->Add(&BuiltModelLayout());
}

void ModelVertexLayout::Reset()
{
    VertexLayout& layout = BuiltModelLayout();
    // Another layout of the same hash may be the registered one: that one stays.
    VertexLayoutRegistry* registry = VertexLayoutRegistry::Get();
    if (registry != nullptr && registry->Find(layout.m_hash) == &layout) registry->Remove(&layout);
}

// Ties the strides to the vertex structs: resizing a struct stops the build until its stride, and
// with it the offsets above, are looked at again.
static_assert(sizeof(QuantisedPosition) == ModelVertexLayout::kPositionStride);
static_assert(sizeof(ModelPartVertex) == ModelVertexLayout::kAttributeStride);
static_assert(sizeof(BillboardVertex) == BillboardVertexLayout::kFullStride);

}  // namespace mrv
