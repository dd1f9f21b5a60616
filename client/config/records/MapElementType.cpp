// The map element and map sprite decoders, the polygon's triangulation and the sprite
// textures. The checks over the player's variables are in client/state/MapElementConditions.cpp.
#include "client/config/records/MapElementType.h"

#include <vector>

#include "client/config/DefinitionLists.h"
#include "client/config/RecordFields.h"
#include "client/config/TypeListImpl.h"
#include "client/config/records/DefinitionSprites.h"
#include "core/image/Image.h"
#include "core/image/Sprite.h"

namespace mrv {

namespace {

// A 16-bit id where 0xFFFF reads as -1.
int32_t ReadId(PacketT& buffer)
{
    return ReadU16OrNone(buffer);
}

uint32_t ReadRgb(PacketT& buffer)
{
    // The low byte is an opaque alpha: 0x112233 becomes 0x112233FF.
    return (uint32_t(ReadU24(buffer)) << 8) | 0xFFu;
}

uint32_t ReadArgb(PacketT& buffer)
{
    return MapElementType::RotateArgb(uint32_t(ReadS32(buffer)));
}

// A polygon corner with its position in the point list, which stays valid as an index while other
// corners are erased. The coordinates are 64-bit because file values times 512 reach 2^24, so
// differences reach 2^25 and their products 2^50.
struct Corner {
    int64_t x;
    int64_t y;
    int32_t index;
};

// Twice the signed area of the triangle p, c, n: the sign gives the turn at c, and zero means the
// three are in line. For (0,0), (4,0), (0,4) it is 0 * -4 - (-4 * 4) = 16.
int64_t Cross(const Corner& p, const Corner& c, const Corner& n)
{
    return (p.x - n.x) * (c.y - n.y) - (p.y - n.y) * (c.x - n.x);
}

// Inside or on the edges of the triangle p, c, n.
bool Inside(const Corner& v, const Corner& p, const Corner& c, const Corner& n)
{
    // Each value tells which side of one edge v lies on, and v is inside when all three agree. For
    // p (0,0), c (4,0), n (0,4) and v (1,1) they are 4, 4 and 8. A zero, from a point in line with
    // an edge, counts with the positive values.
    const int64_t d1 = (v.x - c.x) * (p.y - c.y) - (v.y - c.y) * (p.x - c.x);
    const int64_t d2 = (v.x - p.x) * (n.y - p.y) - (v.y - p.y) * (n.x - p.x);
    const int64_t d3 = (v.x - n.x) * (c.y - n.y) - (v.y - n.y) * (c.x - n.x);
    return (d1 < 0 && d2 < 0 && d3 < 0) || (d1 >= 0 && d2 >= 0 && d3 >= 0);
}

constexpr uint32_t kSpriteArchive = 8;

// The sprite's texture through the list's sprite cache: the cached one while usable, else file
// 0 of the sprite's group of archive 8 decoded into a new texture (with a transparent
// one-pixel border when bordered); the stale entry or the empty handle while the file is not
// there or does not decode. Sprite id -1 asks for nothing.
template <typename Cache>
TextureKeepHandle SpriteTexture(Cache& cache, TypeList* list, ITextureManager* textures, int32_t spriteId,
                                bool bordered)
{
    if (spriteId == -1) return TextureKeepHandle{};
    // A copy: the store and the texture manager run before the cache is used again.
    const auto found = *cache.Find(uint64_t(uint32_t(spriteId)));
    if (found && textures != nullptr && textures->IsUsable(*static_cast<const TextureKeepHandle*>(found.get()))) {
        return SharedSpriteHandle(found);
    }
    if (textures == nullptr || list == nullptr) return SharedSpriteHandle(found);
    ArchiveSource& store = list->Store();
    const ArchiveInfo* archive = store.FindArchive(kSpriteArchive);
    if (archive == nullptr) return SharedSpriteHandle(found);
    std::shared_ptr<PacketT> file;
    const ArchiveStatus* status =
        store.GetFile(file, *archive, uint32_t(spriteId), 0, ArchiveSource::ClassOf(*archive), true);
    // From here on each failure returns the old entry and inserts nothing, so a later call tries
    // the file again.
    if (status != ArchiveStatus::Ready || file == nullptr) return SharedSpriteHandle(found);
    std::vector<Image> images;
    // Decoding has to start at the front, whatever position the buffer was left at.
    file->position = 0;
    if (!DecodeSpriteImages(images, *file) || images.empty() || images[0].Pixels() == nullptr) return SharedSpriteHandle(found);
    if (bordered) {
        Image framed;
        if (!framed.CopyWithBorder(images[0], 1, true)) return SharedSpriteHandle(found);
        images[0].Assign(framed);
    }
    const Image& image = images[0];
    // Read after the optional framing, so the offsets and the size passed below both belong to the
    // image that is uploaded.
    const TexturePlacement placement{image.Offset(Image::kLeft), image.Offset(Image::kTop), image.Offset(Image::kRight),
                                     image.Offset(Image::kBottom)};
    auto made = std::make_shared<TextureKeepHandle>(
        textures->CreateTexture(image.Pixels(), image.Width(), image.Height(), 1, placement));
    return SharedSpriteHandle(*cache.Insert(uint64_t(uint32_t(spriteId)), std::move(made)));
}

}  // namespace

TextureKeepHandle MapElementType::GetSprite(ITextureManager* context, bool useAlternate)
{
    auto* list = dynamic_cast<MapElementTypeList*>(List());
    if (list == nullptr) return TextureKeepHandle{};
    // An element without an alternate sprite falls back to its main one, even when the alternate
    // is asked for.
    const int32_t id = useAlternate && alternateSpriteId != -1 ? alternateSpriteId : spriteId;
    return SpriteTexture(list->Sprites(), list, context, id, false);
}

TextureKeepHandle MapElementType::GetSecondarySprite(ITextureManager* context)
{
    auto* list = dynamic_cast<MapElementTypeList*>(List());
    if (list == nullptr) return TextureKeepHandle{};
    return SpriteTexture(list->Sprites(), list, context, secondarySpriteId, false);
}

TextureKeepHandle MapSpriteType::GetSprite(ITextureManager* context)
{
    auto* list = dynamic_cast<MapSpriteTypeList*>(List());
    if (list == nullptr) return TextureKeepHandle{};
    // The cache key holds only the sprite id, not the border setting, so one cache must be used
    // with one setting: bordered here, unbordered in both map element getters.
    return SpriteTexture(list->OwnCacheOf(), list, context, spriteId, true);
}

// Cuts the polygon into triangles by ear clipping: it finds a convex corner whose triangle with
// its two neighbours holds no other corner, emits that triangle, removes the corner and starts
// again. The square (0,0), (4,0), (4,4), (0,4) gives 3,0,1 and then 3,1,2. Fewer than three points
// give an empty list.
void TriangulateMapPolygon(const std::vector<MapElementShape::Point>& points, std::vector<int32_t>& triangles)
{
    std::vector<Corner> w;
    w.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        w.push_back(Corner{points[i].x, points[i].y, int32_t(i)});
    }
    const size_t k = w.size();
    // The winding is decided once, by the majority of the corners.
    size_t negative = 0;
    // A corner that bends inwards has the opposite sign to the others, so the signs are counted
    // over all corners. Corners in line count as non-negative, and a tie is taken as not reversed.
    for (size_t i = 0; i < k; ++i) {
        if (Cross(w[(i + k - 1) % k], w[i], w[(i + 1) % k]) < 0) ++negative;
    }
    const size_t nonNeg = k - negative;
    const bool reversed = negative > nonNeg;
    triangles.clear();
    triangles.reserve(k);
    while (w.size() > 2) {
        const size_t size = w.size();
        bool clipped = false;
        for (size_t i = 0; i < size && !clipped; ++i) {
            const size_t ip = (i + size - 1) % size;
            const size_t in = (i + 1) % size;
            const Corner& p = w[ip];
            const Corner& c = w[i];
            const Corner& n = w[in];
            const int64_t cross = Cross(p, c, n);
            // Only a corner that turns with the polygon's winding can be an ear; inward and
            // straight corners are passed over in this scan and may qualify after a neighbour is
            // gone.
            if (reversed ? cross >= 0 : cross <= 0) continue;
            bool empty = true;
            for (size_t v = 0; v < size && empty; ++v) {
                if (v != ip && v != i && v != in && Inside(w[v], p, c, n)) empty = false;
            }
            if (!empty) continue;
            // The order is flipped for a reversed outline, so the triangles come out with the same
            // winding whichever way the points run.
            if (reversed) {
                triangles.insert(triangles.end(), {n.index, c.index, p.index});
            } else {
                triangles.insert(triangles.end(), {p.index, c.index, n.index});
            }
            // The erase invalidates p, c and n, so the triangle has to be stored first. Setting
            // clipped ends the scan, and the outer loop starts over with the new size.
            w.erase(w.begin() + std::ptrdiff_t(i));
            clipped = true;
        }
        // Without this exit an outline that offers no ear would loop forever; the triangles found
        // so far are kept.
        if (!clipped) break;
    }
}

MapElementType::~MapElementType()
{
    MapElementShape::Delete(m_shape);
}

// Opcodes 15 and 23 both fill the shape, so whichever comes first creates it and the other adds to
// it.
MapElementShape& MapElementType::EnsureShape()
{
    if (m_shape.record == nullptr) {
        MapElementShape::Create(m_shape);
    }
    return *m_shape.record;
}

void MapElementType::DecodePolygon(PacketT& buffer)
{
    const int32_t n = ReadU8(buffer);
    // A point takes 4 bytes, two signed 16-bit values. The count is checked before the shape is
    // made, so a failure here leaves the element as it was.
    if (buffer.Failed() || !CountFits(buffer, uint64_t(n), 4)) return;
    MapElementShape& shape = EnsureShape();
    shape.points.assign(size_t(n), MapElementShape::Point{});
    for (MapElementShape::Point& point : shape.points) {
        point.x = ReadS16(buffer) * 512;
        point.y = ReadS16(buffer) * 512;
    }
    shape.fillColour = ReadArgb(buffer);
    const int32_t m = ReadU8(buffer);
    if (buffer.Failed() || !CountFits(buffer, uint64_t(m), 4)) return;
    shape.edgePalette.assign(size_t(m), 0u);
    for (uint32_t& colour : shape.edgePalette) colour = ReadArgb(buffer);
    // There is one index byte for each point as read, so this has to use n before the closing
    // point is dropped below. Five points with a repeated first one leave four points and five
    // indexes.
    if (!CountFits(buffer, uint64_t(n), 1)) return;
    shape.edgeColourIndex.assign(size_t(n), 0);
    for (int32_t& index : shape.edgeColourIndex) index = ReadS8(buffer);

    std::vector<MapElementShape::Point>& points = shape.points;
    // A last point equal to the first only closes the outline and would give the triangulation two
    // identical corners. A single point matches itself and is dropped too.
    if (!points.empty() && points.front().x == points.back().x && points.front().y == points.back().y) {
        points.pop_back();
    }
    TriangulateMapPolygon(points, shape.triangles);
}

const ArchiveStatus* MapElementType::DecodeOpcode(PacketT& buffer, int32_t opcode)
{
    switch (opcode) {
    case 1: spriteId = ReadBigSmart(buffer); break;
    case 2: alternateSpriteId = ReadBigSmart(buffer); break;
    case 3: (void)ReadString(buffer, text); break;
    case 4: textColour = ReadRgb(buffer); break;
    case 5: alternateTextColour = ReadRgb(buffer); break;
    case 6: textSize = ReadU8(buffer); break;
    case 7: {
        const int32_t flags = ReadU8(buffer);
        // Each bit can only move its flag one way: a clear bit 0 hides the element from the world
        // map, a set bit 1 shows it on the overview. A value of 2 does both, and 1 changes
        // neither.
        if ((flags & 1) == 0) shownOnWorldMap = false;
        if ((flags & 2) != 0) shownOnOverview = true;
        break;
    }
    case 8: auxFlag = ReadU8(buffer) == 1; break;
    case 9:
        varBitId = ReadId(buffer);
        varId = ReadId(buffer);
        conditionMin = ReadS32(buffer);
        conditionMax = ReadS32(buffer);
        break;
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
        // The whole list is made at the first option, so the opcodes can come in any order and
        // unset entries stay empty. Opcode 12 fills entry 2.
        if (options.empty()) options.assign(kOptionCount, std::string());
        (void)ReadString(buffer, options[size_t(opcode - 10)]);
        break;
    case 15: DecodePolygon(buffer); break;
    case 16: listed = false; break;
    case 17: (void)ReadString(buffer, optionTargetText); break;
    case 18: auxId = ReadBigSmart(buffer); break;
    case 19: category = ReadU16(buffer); break;
    case 20:
        secondVarBitId = ReadId(buffer);
        secondVarId = ReadId(buffer);
        secondMin = ReadS32(buffer);
        secondMax = ReadS32(buffer);
        break;
    case 21: labelOutlineColour = ReadArgb(buffer); break;
    case 22: labelBackgroundColour = ReadArgb(buffer); break;
    case 23: {
        int32_t bytes[3];
        // Read into locals first, so a failed buffer neither creates a shape nor changes an
        // existing one.
        for (int32_t& b : bytes) b = ReadU8(buffer);
        if (buffer.Failed()) break;
        MapElementShape& shape = EnsureShape();
        for (int i = 0; i < 3; ++i) shape.auxBytes[i] = bytes[i];
        break;
    }
    case 24:
        auxPoint[0] = ReadS16(buffer) * 512;
        auxPoint[1] = ReadS16(buffer) * 512;
        break;
    case 25: secondarySpriteId = ReadBigSmart(buffer); break;
    case 26:
    case 27: {
        // These are the same two fields that opcode 9 fills, so the later opcode wins.
        varBitId = ReadId(buffer);
        varId = ReadId(buffer);
        const int32_t fallback = opcode == 27 ? ReadId(buffer) : -1;
        const int32_t n = ReadU8(buffer);
        if (buffer.Failed() || !CountFits(buffer, uint64_t(n) + 1, 2)) break;
        // The list holds n + 1 ids and then the fallback, which is -1 for opcode 26. With n = 2
        // there are four entries: ids at 0 to 2 and the fallback at 3.
        transforms.assign(size_t(n) + 2, -1);
        for (int32_t i = 0; i <= n; ++i) transforms[size_t(i)] = ReadId(buffer);
        transforms.back() = fallback;
        break;
    }
    case 28: overviewIconSize = ReadU8(buffer); break;
    case 29: horizontalAlign = ReadU8(buffer); break;
    case 30: verticalAlign = ReadU8(buffer); break;
    case 249: return DecodeParams(buffer);
    default: break;
    }
    return ArchiveStatus::Ready;
}

void MapElementType::PostDecode()
{
    MapElementShape* shape = m_shape.record;
    if (shape == nullptr) return;
    for (const MapElementShape::Point& point : shape->points) {
        // The division undoes the scaling of DecodePolygon exactly, also for negative values: -3
        // is stored as -1536 and comes back as -3. A shape without points keeps its empty bounds.
        const int32_t x = point.x / 512;
        const int32_t y = point.y / 512;
        if (x < shape->minX) shape->minX = x;
        if (y < shape->minY) shape->minY = y;
        if (x > shape->maxX) shape->maxX = x;
        if (y > shape->maxY) shape->maxY = y;
    }
}

const ArchiveStatus* MapSpriteType::DecodeOpcode(PacketT& buffer, int32_t opcode)
{
    switch (opcode) {
    case 1: spriteId = ReadBigSmart(buffer); break;
    case 2: tintColour = ReadU24(buffer); break;
    case 3: scaleToLocSize = true; break;
    // SpriteTexture returns an empty handle for -1, so this turns the sprite off unless a later
    // opcode 1 sets it again.
    case 4: spriteId = -1; break;
    case 5: preferModelOnOverview = true; break;
    default: break;
    }
    return ArchiveStatus::Ready;
}

}  // namespace mrv
