// Glyph textures and rects.
#include "client/text/Font.h"

#include "client/renderer/materials/TextureManager.h"
#include "client/renderer/materials/TexturePage.h"
#include "client/text/FontFace.h"

#include FT_BITMAP_H

namespace mrv {

namespace {

// Turns a face into a glyph texture on demand and its glyph cells into rectangles within the
// texture page. The first GetTexture call draws an image for a FreeType face or asks the texture
// manager for a bitmap face's sprite. Once that texture has a slot in a page, TakePageTexture
// keeps the page's HAL texture and computes the rects from the slot. Later calls return the kept
// texture until a device loss or a phase 0 reset drops it. Rect reads the table filled on this
// path, so GetTexture has to come first.
const GlyphRect kNoRect{};

}  // namespace

Font::Font(TextureManager* textures, std::shared_ptr<FontFace> face, const std::shared_ptr<TextureLoadContext>& context)
    : m_textures(textures), m_face(std::move(face)), m_context(context)
{
    Register(kDeviceGroupDefault);
}

Font::~Font()
{
    m_halTexture.reset();
    m_texture.reset();
    m_rects.clear();
    m_context.reset();
    m_face.reset();
    Unregister();
}

void Font::OnDeviceLost() { m_halTexture.reset(); }

void Font::OnDeviceReset(int32_t phase)
{
    if (phase == 0) {
        OnDeviceLost();
    }
}

const GlyphRect& Font::Rect(uint8_t byte) const { return byte < m_rects.size() ? m_rects[byte] : kNoRect; }

const std::shared_ptr<Texture2D_OGL>& Font::TakePageTexture()
{
    // Needs a texture that has a page and a slot. The rects are computed again at each take
    // because they depend on the slot's offset and scale.
    const TexturePage& page = *m_texture->page;
    const TextureSlotRecord& slot = page.GetSlot(m_texture->slot);
    m_halTexture = page.PageTexture();
    ComputeGlyphRects(*m_face, slot.u, slot.v, slot.du, slot.dv, m_rects);
    return m_halTexture;
}

const std::shared_ptr<Texture2D_OGL>& Font::GetTexture()
{
    if (m_halTexture != nullptr) {
        return m_halTexture;
    }
    if (m_texture != nullptr) {
        m_texture->TestPlaced(true);
        // Placed, even when another font on the same sprite took the flag first.
        if (m_texture->IsReady()) return TakePageTexture();
        // A sprite comes back through the manager's pending list; a texture made here that
        // lost its page (device loss or reset) is never placed again, so it is made anew.
        if (m_texture->id >= 0) return m_halTexture;
        m_texture.reset();
    }
    if (m_textures == nullptr || m_face == nullptr) {
        return m_halTexture;
    }
    // The context is held weakly: once it is gone, the texture is requested without a preferred
    // page.
    const std::shared_ptr<TextureLoadContext> context = m_context.lock();
    const std::shared_ptr<TexturePage> preferred = context ? context->preferredPage : nullptr;
    if (m_face->Type() == FontFace::kFreeTypeFont) {
        const std::vector<uint8_t> image = DrawGlyphImage(*m_face);
        if (!image.empty()) {
            m_texture = m_textures->CreateTexture(image.data(), m_face->AtlasWidth(), m_face->AtlasHeight(), 0, {},
                                                  preferred);
        }
    } else if (m_face->SourceId() >= 0) {
        m_texture = m_textures->GetTexture(m_face->SourceId(), preferred);
    }
    // A texture without a page or slot yet is kept in m_texture, and the next call tests it again
    // in the branch above.
    if (m_texture != nullptr && m_texture->page != nullptr && m_texture->slot >= 0) {
        return TakePageTexture();
    }
    return m_halTexture;
}

void Font::ComputeGlyphRects(const FontFace& face, float ou, float ov, float su, float sv, std::vector<GlyphRect>& out)
{
    out.assign(FontFace::kGlyphCount, GlyphRect{});
    if (face.AtlasWidth() == 0 || face.AtlasHeight() == 0) {
        return;
    }
    // Page units per atlas pixel. With su 0.5 and an atlas 200 wide, kx is 0.0025; a cell at x 40,
    // 20 wide, with ou 0.25 gets u 0.35 and width 0.05.
    const float kx = su / float(face.AtlasWidth());
    const float ky = sv / float(face.AtlasHeight());
    for (int b = 0; b < FontFace::kGlyphCount; ++b) {
        const GlyphCell& c = face.Cell(uint8_t(b));
        out[size_t(b)] = {ou + float(c.x) * kx, ov + float(c.y) * ky, float(c.width) * kx, float(c.height) * ky};
    }
}

std::vector<uint8_t> Font::DrawGlyphImage(const FontFace& face)
{
    const size_t width = face.AtlasWidth();
    const size_t height = face.AtlasHeight();
    std::vector<uint8_t> image;
    if (width == 0 || height == 0 || face.FreeType() == nullptr) {
        return image;
    }
    image.assign(width * height * 4, 0);
    const FreeTypeFace& ft = *face.FreeType();
    FT_Face ftFace = ft.Face();
    FT_Bitmap converted;
    FT_Bitmap_Init(&converted);
    for (int b = 0; b < FontFace::kGlyphCount; ++b) {
        const GlyphCell& cell = face.Cell(uint8_t(b));
        // A cell outside the image (16-bit cells of large sizes wrap) draws nothing.
        if (cell.width == 0 || cell.height == 0 || cell.x >= width || cell.y >= height) {
            continue;
        }
        // Renders at the size currently set on the FreeType face. BuildGlyphs requests the raster
        // size last, so the bitmaps fit the cells it packed; a size request in between would break
        // that.
        if (FT_Load_Glyph(ftFace, ft.GlyphIndexOf(uint8_t(b)), FT_LOAD_FORCE_AUTOHINT) != 0 ||
            FT_Render_Glyph(ftFace->glyph, FT_RENDER_MODE_NORMAL) != 0) {
            continue;
        }
        const FT_Bitmap* bitmap = &ftFace->glyph->bitmap;
        uint32_t factor = 1;
        if (bitmap->pixel_mode == FT_PIXEL_MODE_MONO) {
            // Unpacks one bit per pixel to one byte holding 0 or 1; the factor of 255 then
            // stretches 1 to full coverage.
            if (FT_Bitmap_Convert(ft.FTLibrary(), bitmap, &converted, 1) != 0) {
                continue;
            }
            bitmap = &converted;
            factor = 255;
        }
        for (size_t j = 0; j < cell.height && cell.y + j < height; ++j) {
            for (size_t i = 0; i < cell.width && cell.x + i < width; ++i) {
                uint32_t value = 0;
                // A cell may be larger than the bitmap; its remaining pixels stay white with alpha
                // 0.
                if (i < bitmap->width && j < bitmap->rows && bitmap->buffer != nullptr) {
                    value = bitmap->buffer[ptrdiff_t(j) * bitmap->pitch + ptrdiff_t(i)];
                }
                uint8_t* p = &image[((cell.y + j) * width + cell.x + i) * 4];
                p[0] = p[1] = p[2] = 255;
                p[3] = uint8_t(value * factor);
            }
        }
    }
    FT_Bitmap_Done(ft.FTLibrary(), &converted);
    return image;
}

}  // namespace mrv
