// One font of the game content: the decoded font record (font id, type, source id, pixel size)
// with its per-byte glyph cells and metrics, an optional kerning table, and for type 2 the
// FreeType face opened on the font file's bytes. Bytes are code page 1252 bytes, the index into
// every table.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "client/text/FreeTypeContext.h"
#include "core/container/Packet.h"

namespace mrv {

struct GlyphCell {
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;
};

struct GlyphMetrics {
    uint8_t width = 0;
    uint8_t height = 0;
    uint8_t advance = 0;
    int8_t bearingX = 0;
    int8_t top = 0;
};
static_assert(sizeof(GlyphMetrics) == 5);

// A FreeType face over a font file's bytes, which it keeps alive, with a reference to its
// library; closed with the last reference.
class FreeTypeFace {
public:
    FreeTypeFace(FreeTypeLibrary* library, FT_Face face, std::shared_ptr<PacketT> fontFile, int32_t fontFileGroup,
                 uint8_t pixelSize);
    ~FreeTypeFace();
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;

    // A face over the bytes (face index 0), or null when the bytes are empty or FreeType
    // cannot open them.
    static std::shared_ptr<FreeTypeFace> Open(FreeTypeLibrary& library, int32_t fontFileGroup,
                                              std::shared_ptr<PacketT> bytes, uint8_t pixelSize);

    FreeTypeLibrary* Library() const { return m_library; }
    // The FreeType library the face holds a reference to (alive while the face is).
    FT_Library FTLibrary() const { return m_ftLibrary; }
    FT_Face Face() const { return m_face; }
    const std::shared_ptr<PacketT>& FontFile() const { return m_fontFile; }
    int32_t FontFileGroup() const { return m_fontFileGroup; }
    uint8_t MetricSize() const { return m_metricSize; }
    uint8_t RasterSize() const { return m_rasterSize; }

    // Sizes the face (nominal, size x 64 in both directions; 0 counts as 1).
    bool RequestSize(uint8_t size) const;
    // The glyph index of a code page 1252 byte (0 without a character map or out of range).
    FT_UInt GlyphIndexOf(uint8_t byte) const;

private:
    FreeTypeLibrary* m_library;
    FT_Library m_ftLibrary;
    FT_Face m_face;
    std::shared_ptr<PacketT> m_fontFile;
    int32_t m_fontFileGroup;
    uint8_t m_metricSize;
    uint8_t m_rasterSize;
};

class FontFace {
public:
    static constexpr int32_t kGlyphCount = 256;
    // Types of font record; a new face has type 3 (nothing decoded).
    static constexpr int32_t kBitmapFont = 0;
    static constexpr int32_t kBitmapFontWithTexture = 1;
    static constexpr int32_t kFreeTypeFont = 2;
    static constexpr int32_t kUndecoded = 3;

    using KerningTable = std::array<std::array<int32_t, kGlyphCount>, kGlyphCount>;

    FontFace() = default;
    virtual ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    // Reads a font record: the type byte, then types 0/1 the bitmap body, type 2 the font-file
    // group (big-endian 32 bits) and the pixel size; other types read nothing more. False when
    // the record is cut: its tables are then left empty and the cut is logged.
    bool Decode(int32_t fontId, PacketT& record);
    // The bitmap body after the type byte.
    bool DecodeFontData(PacketT& record);

    // Installs a FreeType face, releasing the one held before.
    void InstallFace(std::shared_ptr<FreeTypeFace> face);
    // Type 2 with a face: sizes it and fills cells, metrics, kerning and line metrics.
    void BuildGlyphs();

    int32_t FontId() const { return m_fontId; }
    int32_t Type() const { return m_type; }
    int32_t SourceId() const { return m_sourceId; }
    uint8_t PixelSize() const { return m_pixelSize; }
    const std::shared_ptr<FreeTypeFace>& FreeType() const { return m_freeType; }
    bool HasTypeface() const { return m_freeType != nullptr; }
    // The typeface's family name ("" without one).
    const char* FamilyName() const;

    const GlyphCell& Cell(uint8_t byte) const { return m_cells[byte]; }
    const GlyphMetrics& Metrics(uint8_t byte) const { return m_metrics[byte]; }
    int32_t Kerning(uint8_t previous, uint8_t current) const { return m_kerning ? (*m_kerning)[previous][current] : 0; }
    bool HasKerning() const { return m_kerning != nullptr; }
    uint16_t AtlasWidth() const { return m_atlasWidth; }
    uint16_t AtlasHeight() const { return m_atlasHeight; }
    int32_t LineHeight() const { return m_lineHeight; }
    uint8_t Reserved(int i) const { return m_reserved[i & 1]; }
    uint8_t Ascent() const { return m_ascent; }
    uint8_t Descent() const { return m_descent; }
    // From a line's top to its baseline: ascent - descent for a FreeType face, else the stored
    // line height.
    int32_t BaselineOffset() const { return m_type == kFreeTypeFont ? int32_t(m_ascent) - m_descent : m_lineHeight; }

    // Code page 1252 byte to the code point a typeface is asked for (63, "?", for 0 and the
    // five undefined positions).
    static uint32_t CodePointOf(uint8_t byte);

private:
    void ClearTables();
    void InstallTables(const std::array<GlyphCell, kGlyphCount>& cells,
                       const std::array<GlyphMetrics, kGlyphCount>& metrics, std::unique_ptr<KerningTable> kerning,
                       uint16_t atlasWidth, uint16_t atlasHeight, int32_t lineHeight, uint8_t ascent, uint8_t descent);

    int32_t m_type = kUndecoded;
    int32_t m_fontId = -1;
    int32_t m_sourceId = -1;
    uint8_t m_pixelSize = 0;
    std::array<GlyphCell, kGlyphCount> m_cells{};
    uint16_t m_atlasWidth = 0;
    uint16_t m_atlasHeight = 0;
    int32_t m_lineHeight = 0;
    std::array<uint8_t, 2> m_reserved{};
    uint8_t m_ascent = 0;
    uint8_t m_descent = 0;
    std::array<GlyphMetrics, kGlyphCount> m_metrics{};
    std::unique_ptr<KerningTable> m_kerning;
    std::shared_ptr<FreeTypeFace> m_freeType;
};

}  // namespace mrv
