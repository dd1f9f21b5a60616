// Font records and FreeType faces.
#include "client/ui/text/FontFace.h"

#include <algorithm>
#include <cstdlib>

#include "core/log/Logger.h"

#include FT_MODULE_H

namespace mrv {

namespace {

// Code points of bytes 128..159; 0 marks the five undefined positions.
constexpr uint16_t kCp1252High[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
                                      0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// Sets the pixel size used by every later load, kerning lookup and line metric on this face.
// FreeType takes sizes in 1/64 pixel here, so 12 is requested as 768; size 0 is raised to 1. False
// means FreeType refused the size.
bool RequestSize(FT_Face face, uint8_t size)
{
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
    request.width = request.height = FT_Long(size == 0 ? 1 : size) * 64;
    return FT_Request_Size(face, &request) == 0;
}

// Glyph 0 is the typeface's own missing-glyph shape, so a face without a character map, an
// unmapped byte and an index past the glyph count all end there.
FT_UInt GlyphIndexOf(FT_Face face, uint8_t byte)
{
    if (face->charmap == nullptr) {
        return 0;
    }
    const FT_UInt index = FT_Get_Char_Index(face, FontFace::CodePointOf(byte));
    return index < FT_UInt(face->num_glyphs) ? index : 0;
}

}  // namespace

FontFaceHandle::FontFaceHandle(FreeTypeContext* context, FT_Face face, std::shared_ptr<PacketT> fontFile,
                               int32_t fontFileGroup, uint8_t faceFlag)
    : m_context(context),
      m_face(face),
      m_fontFile(std::move(fontFile)),
      m_fontFileGroup(fontFileGroup),
      m_metricSize(faceFlag),
      m_rasterSize(faceFlag)
{
    // A face does not hold its library open by itself. This extra reference lets the handle
    // outlive the FreeTypeContext that created the library.
    m_library = face->glyph->library;
    FT_Reference_Library(m_library);
}

FontFaceHandle::~FontFaceHandle()
{
    // The face must close before its library reference goes. The font bytes are a member, released
    // after this body, so FreeType can still read them while closing.
    FT_Done_Face(m_face);
    FT_Done_Library(m_library);
}

FontFace::~FontFace() { ReleaseFace(m_handle); }

// Bytes 1..127 and 160..255 equal their code points, so only 128..159 need the table: 128 gives
// 0x20AC, 129 is undefined and gives 63, 233 stays 233.
uint32_t FontFace::CodePointOf(uint8_t byte)
{
    if (byte == 0) {
        return 63;
    }
    if (byte >= 128 && byte < 160) {
        const uint16_t cp = kCp1252High[byte - 128];
        return cp == 0 ? 63 : cp;
    }
    return byte;
}

bool FontFace::Decode(int32_t fontId, PacketT& record)
{
    // Stored before anything can fail, so a refused record still has its id for logging.
    m_fontId = fontId;
    if (record.Remaining() == 0) {
        return false;
    }
    m_kind = record.ReadU8();
    if (m_kind == kBitmapFont || m_kind == kBitmapFontWithTexture) {
        return DecodeFontData(record);
    }
    if (m_kind != kFreeTypeFont) {
        return true;
    }
    const int32_t group = record.ReadI32();
    const uint8_t flag = record.ReadU8();
    // Both reads are checked together before either is stored, so a cut record leaves the previous
    // group and flag in place.
    if (record.Failed()) {
        return false;
    }
    m_fontFileGroup = group;
    m_faceFlag = flag;
    return true;
}

bool FontFace::DecodeFontData(PacketT& record)
{
    (void)record;
    Logger::Instance().Printf("Font %d: bitmap font records are not decoded yet; the face has no glyph tables",
                              m_fontId);
    return false;
}

std::shared_ptr<FontFaceHandle> FontFace::OpenFace(FreeTypeContext& context, int32_t fontFileGroup,
                                                   std::shared_ptr<PacketT> bytes, uint8_t faceFlag)
{
    if (context.Library() == nullptr || bytes == nullptr || bytes->Size() == 0) {
        return nullptr;
    }
    FT_Open_Args args{};
    args.flags = FT_OPEN_MEMORY;
    // FreeType reads from this memory for as long as the face is open and makes no copy, which is
    // why the packet moves into the handle below.
    args.memory_base = bytes->Data();
    args.memory_size = FT_Long(bytes->Size());
    FT_Face face = nullptr;
    if (FT_Open_Face(context.Library(), &args, 0, &face) != 0) {
        return nullptr;
    }
    return std::make_shared<FontFaceHandle>(&context, face, std::move(bytes), fontFileGroup, faceFlag);
}

void FontFace::ReleaseFace(std::shared_ptr<FontFaceHandle>& handle) { handle.reset(); }

// Glyph tables still describe the earlier face until BuildGlyphs runs. Taking the handle by value
// keeps it alive even if it is the one already installed.
void FontFace::InstallFace(std::shared_ptr<FontFaceHandle> handle)
{
    ReleaseFace(m_handle);
    m_handle = std::move(handle);
}

const char* FontFace::FamilyName() const
{
    if (m_handle == nullptr || m_handle->Face()->family_name == nullptr) {
        return "";
    }
    return m_handle->Face()->family_name;
}

// Works in two passes over the 256 bytes: metrics, kerning and line metrics at the metric size,
// then atlas cells at the raster size. Results gather in locals and replace the members together
// at the end. If the first sizing fails all tables become empty; if only the second fails, metrics
// stay and the atlas is 0 x 0.
void FontFace::BuildGlyphs()
{
    if (m_kind != kFreeTypeFont || m_handle == nullptr) {
        return;
    }
    FT_Face face = m_handle->Face();
    std::array<GlyphCell, kGlyphCount> cells{};
    std::array<GlyphMetrics, kGlyphCount> metrics{};
    std::unique_ptr<KerningTable> kerning;
    uint16_t atlasWidth = 0;
    uint16_t atlasHeight = 0;
    int32_t lineHeight = 0;
    uint8_t ascent = 0;
    uint8_t descent = 0;

    if (RequestSize(face, m_handle->MetricSize())) {
        if (FT_HAS_KERNING(face)) {
            kerning = std::make_unique<KerningTable>();
        }
        // Resolved for all bytes first, because each kerning row needs the glyph of every
        // right-hand byte.
        std::array<FT_UInt, kGlyphCount> glyph{};
        for (int c = 0; c < kGlyphCount; ++c) {
            glyph[size_t(c)] = GlyphIndexOf(face, uint8_t(c));
        }
        for (int c = 0; c < kGlyphCount; ++c) {
            (void)FT_Load_Glyph(face, glyph[size_t(c)], FT_LOAD_FORCE_AUTOHINT);
            // The slot is shared by the whole face and overwritten by the next load, so its values
            // are copied out at once.
            const FT_Glyph_Metrics& m = face->glyph->metrics;
            GlyphMetrics& out = metrics[size_t(c)];
            out.width = uint8_t(m.width / 64);
            out.height = uint8_t(m.height / 64);
            out.advance = uint8_t(m.horiAdvance / 64);
            out.bearingX = int8_t(m.horiBearingX / 64);
            // Turned to a downward offset from the baseline: a top edge 640/64 above it becomes
            // -10.
            out.top = int8_t(-(m.horiBearingY / 64));
            if (kerning) {
                // Row c is the left byte and column i the right one, the order Kerning(previous,
                // current) reads.
                for (int i = 0; i < kGlyphCount; ++i) {
                    FT_Vector delta{};
                    const bool ok = FT_Get_Kerning(face, glyph[size_t(c)], glyph[size_t(i)], FT_KERNING_DEFAULT,
                                                   &delta) == 0;
                    (*kerning)[size_t(c)][size_t(i)] = ok ? int32_t(delta.x / 64) : out.width;
                }
            }
        }
        // Must be read before the second size request, which replaces these values. FreeType's
        // descender is normally negative, so -256 is stored as 4.
        const FT_Size_Metrics& sm = face->size->metrics;
        ascent = uint8_t(std::labs(sm.ascender / 64));
        descent = uint8_t(std::labs(sm.descender / 64));
        lineHeight = int32_t(sm.height / 64);

        if (RequestSize(face, m_handle->RasterSize())) {
            // Cells are packed left to right in rows, with a 2 pixel margin and 2 pixel gaps.
            uint16_t x = 2, y = 2, rowHeight = 2, widest = 0;
            for (int c = 0; c < kGlyphCount; ++c) {
                (void)FT_Load_Glyph(face, glyph[size_t(c)], FT_LOAD_FORCE_AUTOHINT);
                const uint16_t w = uint16_t(face->glyph->metrics.width >> 6);
                const uint16_t h = uint16_t(face->glyph->metrics.height >> 6);
                // A cell may end exactly at 400. With x 390 and width 12 the sum is 402, so the
                // row closes at 390, the cell goes to column 2 of the next row and x becomes 16.
                if (uint16_t(x + w) > 400) {
                    widest = std::max(widest, x);
                    y = uint16_t(y + rowHeight);
                    cells[size_t(c)] = {2, y, w, h};
                    x = uint16_t(w + 4);
                    rowHeight = uint16_t(h + 2);
                } else {
                    cells[size_t(c)] = {x, y, w, h};
                    rowHeight = std::max<uint16_t>(rowHeight, uint16_t(h + 2));
                    x = uint16_t(x + w + 2);
                }
            }
            // The last row never wrapped, so its end is compared here. A single row with glyphs 10
            // high gives 2 + 12 + 2 = 16 for the height.
            atlasWidth = std::max(widest, x);
            atlasHeight = uint16_t(y + rowHeight + 2);
        }
    }
    m_cells = cells;
    m_metrics = metrics;
    m_kerning = std::move(kerning);
    m_atlasWidth = atlasWidth;
    m_atlasHeight = atlasHeight;
    m_lineHeight = lineHeight;
    m_ascent = ascent;
    m_descent = descent;
}

}  // namespace mrv
