// Font records and FreeType faces.
#include "client/text/FontFace.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/log/Logger.h"
#include "core/text/TextConvert.h"

#include FT_MODULE_H

namespace mrv {

namespace {

// Fills a font's glyph tables from one of two sources. Decode reads a record: a bitmap font gets
// its tables at once through DecodeFontData, while a FreeType font gets just its source id and
// pixel size. The latter then needs a face from InstallFace before BuildGlyphs can measure the
// glyphs and pack their cells. Both paths gather results in locals and hand them to InstallTables,
// so metrics, cells, kerning and atlas size are replaced together. FreeTypeFace owns the open
// FreeType face and holds on to the font bytes it reads from.
bool ReadRun(PacketT& record, uint8_t* out, size_t count) { return record.ReadBytes(out, count); }

}  // namespace

FreeTypeFace::FreeTypeFace(FreeTypeLibrary* library, FT_Face face, std::shared_ptr<PacketT> fontFile,
                           int32_t fontFileGroup, uint8_t pixelSize)
    : m_library(library),
      m_ftLibrary(face->glyph->library),
      m_face(face),
      m_fontFile(std::move(fontFile)),
      m_fontFileGroup(fontFileGroup),
      m_metricSize(pixelSize),
      m_rasterSize(pixelSize)
{
    // Takes a reference of its own, so the FreeType library outlives this face even if its creator
    // lets go first.
    FT_Reference_Library(m_ftLibrary);
}

FreeTypeFace::~FreeTypeFace()
{
    // The face goes before the library reference, since closing it needs the library. The font
    // bytes are a member and are released after both.
    FT_Done_Face(m_face);
    FT_Done_Library(m_ftLibrary);
}

std::shared_ptr<FreeTypeFace> FreeTypeFace::Open(FreeTypeLibrary& library, int32_t fontFileGroup,
                                                 std::shared_ptr<PacketT> bytes, uint8_t pixelSize)
{
    if (library.Library() == nullptr || bytes == nullptr || bytes->Size() == 0) {
        return nullptr;
    }
    FT_Face face = nullptr;
    // FreeType reads from this memory for as long as the face is open and makes no copy, which is
    // why the packet is handed on to the new object.
    if (FT_New_Memory_Face(library.Library(), bytes->Data(), FT_Long(bytes->Size()), 0, &face) != 0) {
        return nullptr;
    }
    return std::make_shared<FreeTypeFace>(&library, face, std::move(bytes), fontFileGroup, pixelSize);
}

bool FreeTypeFace::RequestSize(uint8_t size) const
{
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
    // FreeType takes sizes in 1/64 units: 12 becomes 768. A size of 0 is raised to 1, giving 64.
    request.width = request.height = FT_Long(size == 0 ? 1 : size) * 64;
    return FT_Request_Size(m_face, &request) == 0;
}

FT_UInt FreeTypeFace::GlyphIndexOf(uint8_t byte) const
{
    if (m_face->charmap == nullptr) {
        return 0;
    }
    const FT_UInt index = FT_Get_Char_Index(m_face, FontFace::CodePointOf(byte));
    // An index past the face's glyph count falls back to 0, the missing glyph.
    return index < FT_UInt(m_face->num_glyphs) ? index : 0;
}

FontFace::~FontFace() { m_freeType.reset(); }

uint32_t FontFace::CodePointOf(uint8_t byte)
{
    const uint32_t cp = Cp1252CodePoint(byte);
    // A byte that converts to 0 is shown as code 63, a question mark.
    return cp == 0 ? 63 : cp;
}

// Leaves the font id, type, source id, pixel size and FreeType face as they are.
void FontFace::ClearTables()
{
    m_cells = {};
    m_metrics = {};
    m_kerning.reset();
    m_atlasWidth = m_atlasHeight = 0;
    m_lineHeight = 0;
    m_reserved = {};
    m_ascent = m_descent = 0;
}

bool FontFace::Decode(int32_t fontId, PacketT& record)
{
    m_fontId = fontId;
    if (record.Remaining() == 0) {
        Logger::Instance().Printf("Font %d: the record is empty", fontId);
        return false;
    }
    m_type = record.ReadU8();
    if (m_type == kBitmapFont || m_type == kBitmapFontWithTexture) {
        return DecodeFontData(record);
    }
    // Other types are accepted with just the id and type set; no table is filled.
    if (m_type != kFreeTypeFont) {
        return true;
    }
    const int32_t group = int32_t(record.ReadU32());
    const uint8_t size = record.ReadU8();
    if (record.Failed()) {
        Logger::Instance().Printf("Font %d: the FreeType record is cut at byte %llu", fontId,
                                  static_cast<unsigned long long>(record.Size()));
        return false;
    }
    // Stored only after both fields were read whole, so a cut record leaves the earlier values.
    m_sourceId = group;
    m_pixelSize = size;
    return true;
}

bool FontFace::DecodeFontData(PacketT& record)
{
    constexpr size_t N = kGlyphCount;
    const uint8_t flags = record.ReadU8();
    const bool profiles = (flags & 1) != 0;
    // Without a source id in the record, the font's own id names its texture.
    const int32_t source = m_type == kBitmapFontWithTexture ? int32_t(record.ReadU32()) : m_fontId;
    std::array<uint8_t, N> widths{}, heights{};
    std::array<int8_t, N> tops{};
    // The record holds whole columns, all widths, then all heights, then all tops, so the order of
    // these reads is the format. After a cut the reading goes on into locals, and the check
    // further down discards them.
    bool ok = !record.Failed() && ReadRun(record, widths.data(), N) && ReadRun(record, heights.data(), N) &&
              ReadRun(record, reinterpret_cast<uint8_t*>(tops.data()), N);
    const uint16_t atlasWidth = record.ReadU16();
    const uint16_t atlasHeight = record.ReadU16();
    std::array<GlyphCell, N> cells{};
    for (size_t i = 0; i < N; ++i) cells[i].x = record.ReadU16();
    for (size_t i = 0; i < N; ++i) cells[i].y = record.ReadU16();
    std::unique_ptr<KerningTable> kerning;
    int32_t lineHeight = 0;
    if (ok && !record.Failed() && profiles) {
        // Profiles: per glyph, one running sum of deltas per row; left ones first, then right.
        std::array<size_t, N + 1> start{};
        // Offsets of each glyph's rows in the shared profile arrays: heights 3 and 5 give starts
        // 0, 3 and 8.
        for (size_t i = 0; i < N; ++i) start[i + 1] = start[i] + heights[i];
        std::vector<int32_t> left(start[N]), right(start[N]);
        for (std::vector<int32_t>* side : {&left, &right}) {
            for (size_t g = 0; g < N && !record.Failed(); ++g) {
                int32_t sum = 0;
                for (size_t r = start[g]; r < start[g + 1]; ++r) {
                    // Deltas add up within a glyph and restart at the next one: 2, 1, -1 are
                    // stored as 2, 3, 2.
                    sum += record.ReadI8();
                    (*side)[r] = sum;
                }
            }
        }
        if (!record.Failed()) {
            kerning = std::make_unique<KerningTable>();
            for (size_t l = 0; l < N; ++l) {
                for (size_t r = 0; r < N; ++r) {
                    if (l == 32 || r == 32) continue;
                    // The pair can close up by the smallest gap found in the rows both glyphs
                    // cover, at most the narrower width. Widths 10 and 8 start m at 8; rows with
                    // gaps 3 + 2 and 4 + 0 lower it to 4, so the kerning is -4. Pairs with a space
                    // are skipped and keep 0.
                    int32_t m = std::min(widths[l], widths[r]);
                    const int32_t from = std::max<int32_t>(tops[l], tops[r]);
                    const int32_t to = std::min<int32_t>(tops[l] + heights[l], tops[r] + heights[r]);
                    for (int32_t row = from; row < to; ++row) {
                        // Rows are counted from each glyph's own top: with a top of 2, row 5 is
                        // entry 3 of its profile.
                        m = std::min(m, right[start[l] + size_t(row - tops[l])] + left[start[r] + size_t(row - tops[r])]);
                    }
                    (*kerning)[l][r] = -m;
                }
            }
        }
        // With profiles the record has no line height byte; the bottom of the space glyph serves
        // instead. Reading a byte here would shift the fields after it.
        lineHeight = tops[32] + heights[32];
    } else {
        lineHeight = record.ReadU8();
    }
    std::array<uint8_t, 2> reserved{};
    reserved[0] = record.ReadU8();
    reserved[1] = record.ReadU8();
    uint8_t ascent = record.ReadU8();
    uint8_t descent = record.ReadU8();
    uint8_t divisor = record.ReadU8();
    if (!ok || record.Failed()) {
        ClearTables();
        Logger::Instance().Printf("Font %d: the bitmap record is cut (%llu bytes); the font has no glyph tables and no texture",
                                  m_fontId, static_cast<unsigned long long>(record.Size()));
        return false;
    }
    if (divisor == 0) {
        divisor = 1;  // a divisor of 0 means none
    }
    // Scales the layout values down to display size; integer division drops the fraction, so a
    // line height of 31 with divisor 2 becomes 15.
    if (divisor != 1) {
        const int32_t d = divisor;
        lineHeight /= d;
        reserved[0] = uint8_t(reserved[0] / d);
        reserved[1] = uint8_t(reserved[1] / d);
        ascent = uint8_t(ascent / d);
        descent = uint8_t(descent / d);
        if (kerning) {
            for (auto& row : *kerning) {
                for (int32_t& k : row) k /= d;
            }
        }
    }
    std::array<GlyphMetrics, N> metrics{};
    for (size_t i = 0; i < N; ++i) {
        // Cells keep the undivided size because they address atlas pixels, while metrics are for
        // layout: width 30 with divisor 2 gives a cell of 30 and an advance of 15.
        cells[i].width = widths[i];
        cells[i].height = heights[i];
        metrics[i].width = uint8_t(widths[i] / divisor);
        metrics[i].height = uint8_t(heights[i] / divisor);
        metrics[i].top = int8_t(tops[i] / int32_t(divisor));
        metrics[i].advance = metrics[i].width;
        metrics[i].bearingX = 0;
    }
    m_sourceId = source;
    m_reserved = reserved;
    InstallTables(cells, metrics, std::move(kerning), atlasWidth, atlasHeight, lineHeight, ascent, descent);
    return true;
}

void FontFace::InstallFace(std::shared_ptr<FreeTypeFace> face)
{
    // Only swaps the face; the tables still describe the former one until BuildGlyphs runs.
    m_freeType.reset();
    m_freeType = std::move(face);
}

const char* FontFace::FamilyName() const
{
    if (m_freeType == nullptr || m_freeType->Face()->family_name == nullptr) {
        return "";
    }
    // The string belongs to the FreeType face, so it must not be used after that face is released.
    return m_freeType->Face()->family_name;
}

void FontFace::BuildGlyphs()
{
    if (m_type != kFreeTypeFont || m_freeType == nullptr) {
        return;
    }
    const FreeTypeFace& ft = *m_freeType;
    FT_Face face = ft.Face();
    std::array<GlyphCell, kGlyphCount> cells{};
    std::array<GlyphMetrics, kGlyphCount> metrics{};
    std::unique_ptr<KerningTable> kerning;
    uint16_t atlasWidth = 0;
    uint16_t atlasHeight = 0;
    int32_t lineHeight = 0;
    uint8_t ascent = 0;
    uint8_t descent = 0;

    // Metrics are taken at the metric size, cells at the raster size. If this request fails,
    // zeroed tables replace the old ones.
    if (ft.RequestSize(ft.MetricSize())) {
        if ((face->face_flags & FT_FACE_FLAG_KERNING) != 0) {
            kerning = std::make_unique<KerningTable>();
        }
        std::array<FT_UInt, kGlyphCount> glyph{};
        for (int c = 0; c < kGlyphCount; ++c) {
            glyph[size_t(c)] = ft.GlyphIndexOf(uint8_t(c));
        }
        for (int c = 0; c < kGlyphCount; ++c) {
            (void)FT_Load_Glyph(face, glyph[size_t(c)], FT_LOAD_FORCE_AUTOHINT);
            const FT_Glyph_Metrics& m = face->glyph->metrics;
            GlyphMetrics& out = metrics[size_t(c)];
            // FreeType metrics are in 1/64 pixel, and the division drops the fraction: 700 gives
            // 10.
            out.width = uint8_t(m.width / 64);
            out.height = uint8_t(m.height / 64);
            out.advance = uint8_t(m.horiAdvance / 64);
            out.bearingX = int8_t(m.horiBearingX / 64);
            // FreeType measures the bearing upwards from the baseline; here y grows downwards, so
            // 640 becomes -10.
            out.top = int8_t(-(m.horiBearingY / 64));
            if (kerning) {
                for (int i = 0; i < kGlyphCount; ++i) {
                    FT_Vector delta{};
                    const bool ok = FT_Get_Kerning(face, glyph[size_t(c)], glyph[size_t(i)], FT_KERNING_DEFAULT,
                                                   &delta) == 0;
                    (*kerning)[size_t(c)][size_t(i)] = ok ? int32_t(delta.x / 64) : out.width;
                }
            }
        }
        const FT_Size_Metrics& sm = face->size->metrics;
        ascent = uint8_t(std::labs(sm.ascender / 64));
        // The descender is normally negative in FreeType; the magnitude is kept, so -192 becomes
        // 3.
        descent = uint8_t(std::labs(sm.descender / 64));
        lineHeight = int32_t(sm.height / 64);

        // If this fails the atlas stays 0 x 0, and Font::DrawGlyphImage then returns no image. The
        // layout metrics above remain usable.
        if (ft.RequestSize(ft.RasterSize())) {
            uint16_t x = 2, y = 2, rowHeight = 2, widest = 0;
            for (int c = 0; c < kGlyphCount; ++c) {
                (void)FT_Load_Glyph(face, glyph[size_t(c)], FT_LOAD_FORCE_AUTOHINT);
                const uint16_t w = uint16_t(face->glyph->metrics.width >> 6);
                const uint16_t h = uint16_t(face->glyph->metrics.height >> 6);
                // Packs cells left to right, two pixels apart, in rows up to 400 wide. At x 390 a
                // glyph 12 wide would reach 402, so it opens a new row at x 2 and the next cell
                // starts at 16.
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
            // The last row never passed through the wrap branch, so its x is compared here too.
            atlasWidth = std::max(widest, x);
            // Adds a bottom margin of 2: a single row of glyphs 14 high has rowHeight 16 and gives
            // 2 + 16 + 2 = 20.
            atlasHeight = uint16_t(y + rowHeight + 2);
        }
    }
    InstallTables(cells, metrics, std::move(kerning), atlasWidth, atlasHeight, lineHeight, ascent, descent);
}

void FontFace::InstallTables(const std::array<GlyphCell, kGlyphCount>& cells,
                             const std::array<GlyphMetrics, kGlyphCount>& metrics, std::unique_ptr<KerningTable> kerning,
                             uint16_t atlasWidth, uint16_t atlasHeight, int32_t lineHeight, uint8_t ascent,
                             uint8_t descent)
{
    m_cells = cells;
    m_metrics = metrics;
    // A null table is taken over as well, so kerning from an earlier build does not linger.
    m_kerning = std::move(kerning);
    m_atlasWidth = atlasWidth;
    m_atlasHeight = atlasHeight;
    m_lineHeight = lineHeight;
    m_ascent = ascent;
    m_descent = descent;
}

}  // namespace mrv
