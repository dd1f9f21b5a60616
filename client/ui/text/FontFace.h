// One font of the game content: the decoded font record (font id, kind, font-file group, face
// flag) with its per-byte glyph cells and metrics, an optional kerning table, and for kind 2
// the FreeType face opened on the font-file group's bytes. Bytes are code page 1252 bytes, the
// index into every table.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "client/ui/text/FreeTypeContext.h"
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

// A FreeType face over a font file's bytes, which it keeps alive, with a reference to its
// library; closed with the last reference.
class FontFaceHandle {
public:
    FontFaceHandle(FreeTypeContext* context, FT_Face face, std::shared_ptr<PacketT> fontFile, int32_t fontFileGroup,
                   uint8_t faceFlag);
    ~FontFaceHandle();
    FontFaceHandle(const FontFaceHandle&) = delete;
    FontFaceHandle& operator=(const FontFaceHandle&) = delete;

    FreeTypeContext* Context() const { return m_context; }
    FT_Face Face() const { return m_face; }
    const std::shared_ptr<PacketT>& FontFile() const { return m_fontFile; }
    int32_t FontFileGroup() const { return m_fontFileGroup; }
    uint8_t MetricSize() const { return m_metricSize; }
    uint8_t RasterSize() const { return m_rasterSize; }

private:
    FreeTypeContext* m_context;
    FT_Library m_library;
    FT_Face m_face;
    std::shared_ptr<PacketT> m_fontFile;
    int32_t m_fontFileGroup;
    uint8_t m_metricSize;
    uint8_t m_rasterSize;
};

class FontFace {
public:
    static constexpr int32_t kGlyphCount = 256;
    // Kinds of font record; a new face has kind 3 (nothing decoded).
    static constexpr int32_t kBitmapFont = 0;
    static constexpr int32_t kBitmapFontWithTexture = 1;
    static constexpr int32_t kFreeTypeFont = 2;
    static constexpr int32_t kUndecoded = 3;

    using KerningTable = std::array<std::array<int32_t, kGlyphCount>, kGlyphCount>;

    FontFace() = default;
    virtual ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    // Reads a font record: the kind byte, then kind 0/1 the bitmap body (DecodeFontData), kind 2
    // the font-file group (big-endian 32 bits) and the face flag byte; other kinds read nothing
    // more. False when the record is cut or its body was not decoded; the fields read so far stay.
    bool Decode(int32_t fontId, PacketT& record);
    // The bitmap body after the kind byte. Not decoded yet: the face keeps empty glyph tables
    // and the refusal is logged.
    bool DecodeFontData(PacketT& record);

    // A FreeType face over the bytes (face index 0), or null when the bytes are empty or
    // FreeType cannot open them.
    static std::shared_ptr<FontFaceHandle> OpenFace(FreeTypeContext& context, int32_t fontFileGroup,
                                                    std::shared_ptr<PacketT> bytes, uint8_t faceFlag);
    // Drops one reference to a face handle (the last one closes the FreeType face).
    static void ReleaseFace(std::shared_ptr<FontFaceHandle>& handle);
    // Installs a face, releasing the one held before.
    void InstallFace(std::shared_ptr<FontFaceHandle> handle);
    // Kind 2 with a face: sizes it and fills cells, metrics, kerning and line metrics.
    void BuildGlyphs();

    int32_t FontId() const { return m_fontId; }
    int32_t Kind() const { return m_kind; }
    int32_t FontFileGroup() const { return m_fontFileGroup; }
    uint8_t FaceFlag() const { return m_faceFlag; }
    const std::shared_ptr<FontFaceHandle>& Handle() const { return m_handle; }
    bool HasTypeface() const { return m_handle != nullptr; }
    // The typeface's family name ("" without one).
    const char* FamilyName() const;

    const GlyphCell& Cell(uint8_t byte) const { return m_cells[byte]; }
    const GlyphMetrics& Metrics(uint8_t byte) const { return m_metrics[byte]; }
    int32_t Kerning(uint8_t previous, uint8_t current) const { return m_kerning ? (*m_kerning)[previous][current] : 0; }
    bool HasKerning() const { return m_kerning != nullptr; }
    uint16_t AtlasWidth() const { return m_atlasWidth; }
    uint16_t AtlasHeight() const { return m_atlasHeight; }
    int32_t LineHeight() const { return m_lineHeight; }
    uint8_t Ascent() const { return m_ascent; }
    uint8_t Descent() const { return m_descent; }

    // Code page 1252 byte to the code point a typeface is asked for (63, "?", for 0 and the
    // five undefined positions).
    static uint32_t CodePointOf(uint8_t byte);

private:
    int32_t m_fontId = -1;
    int32_t m_kind = kUndecoded;
    int32_t m_fontFileGroup = -1;
    uint8_t m_faceFlag = 0;
    std::array<GlyphCell, kGlyphCount> m_cells{};
    std::array<GlyphMetrics, kGlyphCount> m_metrics{};
    std::unique_ptr<KerningTable> m_kerning;
    uint16_t m_atlasWidth = 0;
    uint16_t m_atlasHeight = 0;
    int32_t m_lineHeight = 0;
    uint8_t m_ascent = 0;
    uint8_t m_descent = 0;
    std::shared_ptr<FontFaceHandle> m_handle;
};

}  // namespace mrv
