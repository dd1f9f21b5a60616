// The displayed-text format: display decoding of UTF-8, the code page 1252 glyph index of a
// code, typeable characters, entities, tag kinds and their number arguments, the inline image
// table and the sizes inline images and sprites take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "client/renderer/SpriteSetCache.h"
#include "client/renderer/materials/TextureEntry.h"

namespace mrv {

class FontFace;

// One character at pos: its code (continuation bytes unchecked; a cut sequence gives 0 and
// takes one byte); returns the next position.
size_t DecodeDisplayChar(const uint8_t* text, size_t length, size_t pos, uint32_t& code);
// Glyph index 0-255 of a code (63 for what code page 1252 lacks, 0 and 128-159 included).
int32_t CodePointToCp1252(uint32_t code);
bool IsTypeableCharacter(uint32_t code);
// Glyph index of an entity name ("lt", "gt", "nbsp", "shy", "times", "euro", "copy", "reg"),
// -1 for any other name. The sized form compares length bytes.
int32_t LookupTextEntity(const char* name);
int32_t LookupTextEntity(const uint8_t* name, size_t length);

// The tag state of a markup reader over decoded characters: a "<" opens (or restarts) a tag,
// the characters inside belong to it, and ">" closes it with its content.
class TagReader {
public:
    enum Step { kCharacter, kInside, kClosed };
    // The character of bytes [start, next) with code.
    Step Read(uint32_t code, size_t start, size_t next)
    {
        if (code == '<') {
            m_open = true;
            m_contentStart = next;
            return kInside;
        }
        if (!m_open) return kCharacter;
        if (code != '>') return kInside;
        m_open = false;
        m_contentLength = start - m_contentStart;
        return kClosed;
    }
    // The content of the tag the last kClosed ended.
    size_t ContentStart() const { return m_contentStart; }
    size_t ContentLength() const { return m_contentLength; }

private:
    bool m_open = false;
    size_t m_contentStart = 0;
    size_t m_contentLength = 0;
};

// What a tag's content (the bytes between "<" and ">") is.
enum class TagKind { Entity, Image, Sprite, Style };
TagKind ClassifyTag(const uint8_t* content, size_t length, int32_t& entityGlyph);
bool StartsWith(const uint8_t* bytes, size_t length, const char* prefix);

// Integer reading of tag arguments: optional white space and sign, in base 16 an optional
// "0x", digits up to the first other byte; no digits give 0. Saturates like strtol/strtoul.
int64_t ReadSignedNumber(const uint8_t* bytes, size_t length, int base);
uint64_t ReadUnsignedNumber(const uint8_t* bytes, size_t length, int base);
// "sprite=%d,%d": false when not even the first number reads; frame 0 when the second is absent.
bool ReadSpriteArguments(const uint8_t* content, size_t length, int32_t& set, int32_t& frame);

// An "<img=N>" image: a frame of the markup sprite set.
using InlineImage = SpriteFrame;

// The process-wide table of "<img=N>" images: the frames the sprite-set cache publishes as the
// markup images (MarkupImageList), so that its defaults load and its device loss reach the text;
// empty until the cache has loaded them.
class InlineImageTable {
public:
    // Entry n, or null outside the table.
    const InlineImage* Get(int64_t n) const;
    // Exchanges the entries with the given ones (the caller releases what it gets back).
    void Replace(std::vector<InlineImage>& images) { Frames().swap(images); }
    // Takes the entries out first, then drops their textures.
    void Release();
    size_t Count() const { return Frames().size(); }

    static InlineImageTable& Instance();

private:
    static std::vector<InlineImage>& Frames() { return MarkupImageList::Get().frames; }
};

// A texture that has a place in a page.
bool HasPlacedTexture(const TextureHandle& texture);
// The width an "<img=...>" tag takes (0 when absent), and whether it shows.
bool InlineImageWidth(const uint8_t* content, size_t length, int32_t& width);
// The drawn size of a "<sprite=...>" tag in the face (false when it shows nothing).
bool InlineSpriteSize(const uint8_t* content, size_t length, const FontFace& face, int32_t& width, int32_t& height);
// The drawn size of a frame of pixel size w x h in a face of ascent a and descent d.
void ScaleSpriteFrame(int32_t w, int32_t h, int32_t ascent, int32_t descent, int32_t& width, int32_t& height);

}  // namespace mrv
