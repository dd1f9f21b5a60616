// Display decoding, glyph indexes, entities and tag arguments.
#include "client/text/TextMarkup.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "client/renderer/materials/TexturePage.h"
#include "client/text/FontFace.h"
#include "client/text/MarkupSprite.h"
#include "core/text/TextConvert.h"

namespace mrv {

namespace {

struct Entity {
    const char* name;
    int32_t glyph;
};
// The numbers are code page 1252 positions, ready to use as glyph indexes: "euro" is 128, not its
// Unicode value 0x20AC.
constexpr Entity kEntities[] = {{"lt", 60},     {"gt", 62},    {"nbsp", 160}, {"shy", 173},
                                {"times", 215}, {"euro", 128}, {"copy", 169}, {"reg", 174}};

bool IsSpace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int DigitValue(uint8_t c, int base)
{
    // 99 lies above every base that letters and digits can form, so any other byte ends up as -1.
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'z' ? c - 'a' + 10 : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 99;
    return v < base ? v : -1;
}

// Magnitude of the digits (saturated at limit), the sign, and whether a digit was read.
bool ReadMagnitude(const uint8_t* bytes, size_t length, int base, uint64_t limit, uint64_t& value, bool& negative)
{
    size_t i = 0;
    while (i < length && IsSpace(bytes[i])) ++i;
    negative = false;
    if (i < length && (bytes[i] == '+' || bytes[i] == '-')) negative = bytes[i++] == '-';
    // The prefix is skipped only when a hex digit follows it. "0x1f" reads as 31, while "0xg"
    // reads its "0" and stops at the "x".
    if (base == 16 && i + 1 < length && bytes[i] == '0' && (bytes[i + 1] == 'x' || bytes[i + 1] == 'X') &&
        i + 2 < length && DigitValue(bytes[i + 2], 16) >= 0) {
        i += 2;
    }
    value = 0;
    bool any = false;
    for (; i < length; ++i) {
        const int d = DigitValue(bytes[i], base);
        if (d < 0) break;
        any = true;
        // The test comes before the multiplication, so value never overflows. Once it has reached
        // limit, further digits leave it there, and the loop still runs on to the end of the
        // digits.
        value = value > (limit - uint64_t(d)) / uint64_t(base) ? limit : value * uint64_t(base) + uint64_t(d);
    }
    return any;
}

}  // namespace

size_t DecodeDisplayChar(const uint8_t* text, size_t length, size_t pos, uint32_t& code)
{
    const uint8_t b0 = text[pos];
    if (b0 < 0x80) {
        code = b0;
        return pos + 1;
    }
    // A continuation byte without a lead is taken alone, with its top bit dropped: 0xA9 gives
    // 0x29.
    if (b0 < 0xC0) {
        code = b0 & 0x7F;
        return pos + 1;
    }
    // Bytes from 0xF0 up are also read as leads of three bytes, so a four-byte sequence comes out
    // as two characters.
    const size_t need = b0 < 0xE0 ? 2 : 3;
    if (pos + need > length) {
        code = 0;
        return pos + 1;
    }
    if (need == 2) {
        code = uint32_t(b0 & 0x1F) << 6 | uint32_t(text[pos + 1] & 0x3F);
    } else {
        // For example E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
        code = (uint32_t(b0 & 0x0F) << 12 | uint32_t(text[pos + 1] & 0x3F) << 6 | uint32_t(text[pos + 2] & 0x3F)) & 0xFFFF;
    }
    return pos + need;
}

int32_t CodePointToCp1252(uint32_t code)
{
    // 63 is the question mark, shown for what has no glyph. The range check must come first, as
    // the cast below would cut a larger code to 16 bits.
    if (code == 0 || code > 0xFFFF) return 63;
    return UnicodeToCp1252(uint16_t(code));
}

bool IsTypeableCharacter(uint32_t code)
{
    if (code == 9 || code == 10 || (code >= 32 && code <= 127) || (code >= 160 && code <= 255)) return true;
    // What remains above 255 is typeable only if the code page keeps it in 128-159. The codes
    // 128-159 themselves are refused here.
    if (code < 256 || code > 0xFFFF) return false;
    return UnicodeToCp1252(uint16_t(code)) >= 128 && UnicodeToCp1252(uint16_t(code)) < 160;
}

int32_t LookupTextEntity(const uint8_t* name, size_t length)
{
    for (const Entity& e : kEntities) {
        if (std::strlen(e.name) == length && std::memcmp(e.name, name, length) == 0) return e.glyph;
    }
    return -1;
}

int32_t LookupTextEntity(const char* name)
{
    return LookupTextEntity(reinterpret_cast<const uint8_t*>(name), std::strlen(name));
}

bool StartsWith(const uint8_t* bytes, size_t length, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return length >= n && std::memcmp(bytes, prefix, n) == 0;
}

TagKind ClassifyTag(const uint8_t* content, size_t length, int32_t& entityGlyph)
{
    // Entities are matched on the whole content, the other kinds by prefix. A tag that nothing
    // matches counts as Style, and TextRenderer::ApplyStyleTag passes over the names it doesn't
    // know.
    entityGlyph = LookupTextEntity(content, length);
    if (entityGlyph >= 0) return TagKind::Entity;
    if (StartsWith(content, length, "/colour") || StartsWith(content, length, "colour=")) return TagKind::Style;
    if (StartsWith(content, length, "img=")) return TagKind::Image;
    if (StartsWith(content, length, "sprite=")) return TagKind::Sprite;
    return TagKind::Style;
}

int64_t ReadSignedNumber(const uint8_t* bytes, size_t length, int base)
{
    uint64_t magnitude = 0;
    bool negative = false;
    const uint64_t limit = uint64_t(std::numeric_limits<int64_t>::max());
    // Saturating one above the largest positive value lets a single read serve both signs: the
    // magnitude 2^63 is what the lowest int64_t needs, and for a positive number it marks an
    // overflow.
    ReadMagnitude(bytes, length, base, limit + 1, magnitude, negative);
    if (negative) {
        return magnitude > limit ? std::numeric_limits<int64_t>::min() : -int64_t(magnitude);
    }
    return magnitude > limit ? std::numeric_limits<int64_t>::max() : int64_t(magnitude);
}

uint64_t ReadUnsignedNumber(const uint8_t* bytes, size_t length, int base)
{
    uint64_t magnitude = 0;
    bool negative = false;
    ReadMagnitude(bytes, length, base, std::numeric_limits<uint64_t>::max(), magnitude, negative);
    // A minus sign wraps around in unsigned arithmetic, so "-1" gives the largest value.
    return negative ? uint64_t(0) - magnitude : magnitude;
}

bool ReadSpriteArguments(const uint8_t* content, size_t length, int32_t& set, int32_t& frame)
{
    const size_t skip = std::strlen("sprite=");
    if (!StartsWith(content, length, "sprite=")) return false;
    const uint8_t* p = content + skip;
    size_t n = length - skip;
    uint64_t magnitude = 0;
    bool negative = false;
    // The limit 2^31 is the magnitude of the lowest int32_t. A positive number is cut to
    // 0x7FFFFFFF below.
    if (!ReadMagnitude(p, n, 10, 0x80000000ull, magnitude, negative)) return false;
    set = int32_t(negative ? -int64_t(magnitude) : int64_t(magnitude > 0x7FFFFFFF ? 0x7FFFFFFF : magnitude));
    frame = 0;
    // The first number's end, then "," and the second.
    size_t i = 0;
    while (i < n && IsSpace(p[i])) ++i;
    // ReadMagnitude doesn't report where it stopped, so the same spaces, sign and digits are
    // walked again. In "sprite=3,12" i stops at 1, on the comma, and the second read starts at
    // "12".
    if (i < n && (p[i] == '+' || p[i] == '-')) ++i;
    while (i < n && DigitValue(p[i], 10) >= 0) ++i;
    // When nothing readable follows the comma, frame keeps the 0 set above and the tag still
    // counts as read.
    if (i < n && p[i] == ',' && ReadMagnitude(p + i + 1, n - i - 1, 10, 0x80000000ull, magnitude, negative)) {
        frame = int32_t(negative ? -int64_t(magnitude) : int64_t(magnitude > 0x7FFFFFFF ? 0x7FFFFFFF : magnitude));
    }
    return true;
}

const InlineImage* InlineImageTable::Get(int64_t n) const
{
    const std::vector<InlineImage>& images = Frames();
    return n >= 0 && uint64_t(n) < images.size() ? &images[size_t(n)] : nullptr;
}

void InlineImageTable::Release()
{
    std::vector<InlineImage> taken;
    // After the swap the table is already empty, so whatever a texture's release reaches finds no
    // half-released entries.
    taken.swap(Frames());
    for (InlineImage& image : taken) image.texture.reset();
}

InlineImageTable& InlineImageTable::Instance()
{
    static InlineImageTable table;
    return table;
}

bool HasPlacedTexture(const TextureHandle& texture)
{
    return texture != nullptr && texture->page != nullptr && texture->slot >= 0;
}

bool InlineImageWidth(const uint8_t* content, size_t length, int32_t& width)
{
    width = 0;
    const size_t skip = std::strlen("img=");
    // The content must begin with "img=": length - skip is unsigned and would wrap for anything
    // shorter.
    const InlineImage* image = InlineImageTable::Instance().Get(ReadSignedNumber(content + skip, length - skip, 10));
    if (image == nullptr || !HasPlacedTexture(image->texture)) return false;
    width = image->width;
    return true;
}

void ScaleSpriteFrame(int32_t w, int32_t h, int32_t ascent, int32_t descent, int32_t& width, int32_t& height)
{
    // A frame is shrunk to the height of the face but never enlarged. With ascent 12 and descent
    // 4, a 40 x 30 frame becomes 16 high and 21.33 + 0.5, cut to 21, wide.
    height = std::min(ascent + descent, h);
    width = w == h ? height : int32_t(float(w) / float(h) * float(height) + 0.5f);
}

bool InlineSpriteSize(const uint8_t* content, size_t length, const FontFace& face, int32_t& width, int32_t& height)
{
    width = height = 0;
    int32_t set = 0, frame = 0;
    MarkupSpriteFrame found;
    if (!ReadSpriteArguments(content, length, set, frame) || !ResolveMarkupSpriteFrame(set, frame, found) ||
        !HasPlacedTexture(found.texture)) {
        return false;
    }
    const TextureSlotRecord& slot = found.texture->page->GetSlot(found.texture->slot);
    // ScaleSpriteFrame divides by the height, so an empty slot must not reach it.
    if (slot.height <= 0 || slot.width <= 0) return false;
    ScaleSpriteFrame(slot.width, slot.height, face.Ascent(), face.Descent(), width, height);
    return true;
}

}  // namespace mrv
