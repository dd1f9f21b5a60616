// The 2-D drawing primitives: rectangles, outlines, rotated, tiled and bordered sprites, quads
// by corners, lines, triangle lists and quads and lines at projected points. Each ends in one
// of the batch's entry points and follows its batching rules.
#include <cmath>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/SpriteSetCache.h"
#include "client/renderer/materials/TexturePage.h"
#include "client/text/Batch2D.h"
#include "core/log/Logger.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

namespace {

// Works channel by channel as a product over 255, so 0xFF leaves the other colour's channel
// unchanged. The division truncates: 0x80 with 0x80 gives 16384 / 255 = 64, which is 0x40.
uint32_t MultiplyColours(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        out |= (((a >> shift) & 0xFF) * ((b >> shift) & 0xFF) / 255) << shift;
    }
    return out;
}

// Turns a texture coordinate into 16-bit fixed point in which 1.0 is 32767. The cast truncates
// towards zero, so 0.5 becomes 16383 and -0.5 becomes -16383.
int16_t Atlas(float value) { return static_cast<int16_t>(static_cast<int32_t>(value * 32767.0f)); }

// The matrix is column-major: element (row r, column c) is m[4 * c + r]. out must not be the same
// array as in, because out[0] is written before the later rows read in[0].
void Multiply(const float m[16], const float in[4], float out[4]) {
    for (int r = 0; r < 4; ++r) {
        out[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r] * in[3];
    }
}

// Applies the view matrix first and the projection second to the point with w = 1. The result is
// still homogeneous; each caller divides by the component it needs.
void Project(const float point[3], const float projection[16], const float view[16], float out[4]) {
    const float p[4] = {point[0], point[1], point[2], 1.0f};
    float viewed[4];
    Multiply(view, p, viewed);
    Multiply(projection, viewed, out);
}

float TextureWidth(const Texture_OGL& t) { return float(t.GetDesc().width); }
float TextureHeight(const Texture_OGL& t) { return float(t.GetDesc().height); }

}  // namespace

void Batch2D::FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, bool opaque) {
    DrawQuad(x, y, x + w, y + h, colour, 0, 0, 1, 1, nullptr, OpaqueFor(colour, opaque));
}

// uv holds two corners, {u0, v0, u1, v1}, unlike the uvRect of DrawNineSliceSprite, which is an
// origin and a size.
void Batch2D::FillRectTextured(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, const float uv[4],
                               const Texture_OGL* texture, bool opaque) {
    DrawQuad(x, y, x + w, y + h, colour, uv[0], uv[1], uv[2], uv[3], texture, OpaqueFor(colour, opaque));
}

// The top and bottom strips take the full width and the side strips run only between them, so no
// corner pixel is covered twice, which would show with a translucent colour. A 100 by 40 box with
// t = 2 gets two 100 by 2 strips and two 2 by 36 strips.
void Batch2D::DrawRectOutline(int32_t x, int32_t y, int32_t w, int32_t h, int32_t t, uint32_t colour, bool opaque) {
    DrawQuad(x, y, x + w, y + t, colour, 0, 0, 1, 1, nullptr, OpaqueFor(colour, opaque));
    DrawQuad(x, y + h - t, x + w, y + h, colour, 0, 0, 1, 1, nullptr, OpaqueFor(colour, opaque));
    DrawQuad(x, y + t, x + t, y + h - t, colour, 0, 0, 1, 1, nullptr, OpaqueFor(colour, opaque));
    DrawQuad(x + w - t, y + t, x + w, y + h - t, colour, 0, 0, 1, 1, nullptr, OpaqueFor(colour, opaque));
}

// Draws nothing for a missing set, an index out of range or a frame whose texture or page is not
// ready yet, so callers may ask before loading has finished. The frame is a slot within a page,
// and the slot's origin plus its size gives the two UV corners.
void Batch2D::DrawSpriteFrame(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, const SpriteSetRef& sprite,
                              int32_t frameIndex, bool opaque) {
    if (!sprite.set || frameIndex < 0 || frameIndex >= sprite.set->FrameCount()) {
        return;
    }
    const TextureHandle& entry = sprite.set->frames[size_t(frameIndex)].texture;
    if (!entry || !entry->IsReady() || !entry->page->PageTexture()) {
        return;
    }
    const TextureSlotRecord& slot = entry->page->GetSlot(entry->slot);
    DrawQuad(x, y, x + w, y + h, colour, slot.u, slot.v, slot.u + slot.du, slot.v + slot.dv,
             entry->page->PageTexture().get(), opaque, 1, 1);
}

// Takes the corners in order around the quad, in coordinates whose y grows downwards. p0 receives
// the smallest u and v and p2 the largest, whichever way round the UVs are passed; a caller that
// wants a mirrored image must swap the corners instead, as DrawRotatedQuad does.
void Batch2D::DrawQuadPoints(uint32_t colour, const Texture_OGL* texture, bool opaque, const float p0[2],
                             const float p1[2], const float p2[2], const float p3[2], float u0, float v0, float u1,
                             float v1) {
    const float* p[4] = {p0, p1, p2, p3};
    // A right edge of -1 means that no clip is set. The test only drops quads that cannot be
    // visible; it does not cut those that cross an edge.
    if (m_renderer != nullptr && m_renderer->Clip().right != -1) {
        const ClipRect& c = m_renderer->Clip();
        // Each flag stays true only while every corner lies beyond that one edge. Corners beyond
        // different edges do not reject the quad, since it may still cross the clip, and a corner
        // exactly on an edge counts as inside.
        bool right = true, left = true, below = true, above = true;
        for (const float* q : p) {
            right = right && q[0] > float(c.right);
            left = left && q[0] < float(c.left);
            below = below && q[1] > float(c.bottom);
            above = above && q[1] < float(c.top);
        }
        if (right || left || below || above) {
            return;
        }
    }
    // A null texture never forces a new batch, because untextured vertices are marked by their UVs
    // and can sit among textured ones. The opaque argument takes effect only when a batch is
    // started here.
    if (m_count >= m_capacity || m_mode != kQuads || (texture != nullptr && texture != m_texture)) {
        StartBatch(kQuads, texture, opaque);
    }
    float uMin = std::fmin(u0, u1), uMax = std::fmax(u0, u1), vMin = std::fmin(v0, v1), vMax = std::fmax(v0, v1);
    // The origin and extent are taken from the real UVs, before an untextured quad replaces uMin
    // to vMax with the marker. The extents are stored negated: u from 0.25 to 0.75 gives ou = 8191
    // and eu = -16383.
    const int16_t ou = Atlas(uMin), ov = Atlas(vMin);
    const int16_t eu = Atlas(-std::fabs(u1 - u0)), ev = Atlas(-std::fabs(v1 - v0));
    if (texture == nullptr) {
        uMin = uMax = vMin = vMax = kNoTexture;
    }
    const float uv[4][2] = {{uMin, vMin}, {uMax, vMin}, {uMax, vMax}, {uMin, vMax}};
    Batch2DVertex* out = &m_quad.vertices[m_quad.count];
    for (int i = 0; i < 4; ++i) {
        // Vertex y grows upwards, so it is measured from the bottom of the target: with a height
        // of 720, y = 100 is stored as 620. Fractions are dropped by the casts.
        out[i] = {int16_t(int32_t(p[i][0])), int16_t(int32_t(float(m_targetHeight) - p[i][1])), colour, uv[i][0],
                  uv[i][1], ou, ov, eu, ev};
    }
    m_quad.count += 4;
    // In quad mode m_count counts quads while m_quad.count counts vertices, so the two advance by
    // 1 and 4.
    ++m_count;
}

// Turns the corners about the pivot and hands them to DrawQuadPoints; an angle of exactly 0 takes
// the axis-aligned path instead. Because y grows downwards, a positive angle in radians turns the
// quad clockwise on screen.
void Batch2D::DrawRotatedQuad(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour, float u0, float v0,
                              float u1, float v1, float angle, const Texture_OGL* texture, bool opaque, float pivotX,
                              float pivotY) {
    if (angle == 0.0f) {
        DrawQuad(x0, y0, x1, y1, colour, u0, v0, u1, v1, texture, opaque, 1, 1);
        return;
    }
    // DrawQuadPoints sorts the UVs, so a mirrored image has to be made by swapping corners. With
    // u0 = 1, u1 = 0, x0 = 10 and x1 = 50, xa becomes 50, and the smallest u lands on the
    // right-hand side.
    const float xa = float(u1 < u0 ? x1 : x0), xb = float(u1 < u0 ? x0 : x1);
    const float ya = float(v1 < v0 ? y1 : y0), yb = float(v1 < v0 ? y0 : y1);
    // pivotX alone decides for both axes: when it is kNoPivot, pivotY is ignored and the quad
    // turns about its centre.
    const float px = pivotX == kNoPivot ? (xa + xb) / 2 : pivotX;
    const float py = pivotX == kNoPivot ? (ya + yb) / 2 : pivotY;
    const float s = std::sin(angle), c = std::cos(angle);
    float corners[4][2] = {{xa, ya}, {xb, ya}, {xb, yb}, {xa, yb}};
    for (auto& q : corners) {
        const float X = q[0] - px, Y = q[1] - py;
        q[0] = px + X * c - Y * s;
        q[1] = py + X * s + Y * c;
    }
    DrawQuadPoints(colour, texture, opaque, corners[0], corners[1], corners[2], corners[3], std::fmin(u0, u1),
                   std::fmin(v0, v1), std::fmax(u0, u1), std::fmax(v0, v1));
}

// Repeats the texture area at its own pixel size. Without gaps the tiles become one quad with
// repeat counts; with gaps each tile is a quad of its own.
void Batch2D::DrawTiledQuad(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour, float u0, float v0,
                            float u1, float v1, const Texture_OGL* texture, bool opaque, int32_t gapLeft,
                            int32_t gapRight, int32_t gapBottom, int32_t gapTop, uint32_t maxCountX,
                            uint32_t maxCountY) {
    // Tiles are sized from the texture: without one, or with an empty tile, nothing is drawn.
    if (texture == nullptr) {
        return;
    }
    // The UV span times the texture size gives the tile in pixels: a span of 0.25 on a 128-pixel
    // texture is 32. The negated comparison below also turns away NaN.
    float tw = std::fabs(u1 - u0) * TextureWidth(*texture), th = std::fabs(v1 - v0) * TextureHeight(*texture);
    if (!(tw > 0.0f) || !(th > 0.0f)) {
        return;
    }
    // Counts are rounded up so that the tiles cover the whole box: a width of 100 with 32-pixel
    // tiles needs 4, which together span 128.
    int32_t nx = int32_t(std::ceil(float(x1 - x0) / tw)), ny = int32_t(std::ceil(float(y1 - y0) / th));
    // A non-zero maximum also resizes the tiles to fill the box exactly, even when the count is
    // below it. For a width of 100, a maximum of 2 gives two tiles of 50, and a maximum of 9
    // leaves 4 tiles of 25.
    if (maxCountX != 0 && nx > 0) {
        nx = std::min(nx, int32_t(maxCountX));
        tw = float(x1 - x0) / float(nx);
    }
    if (maxCountY != 0 && ny > 0) {
        ny = std::min(ny, int32_t(maxCountY));
        th = float(y1 - y0) / float(ny);
    }
    if (gapLeft == 0 && gapRight == 0 && gapBottom == 0 && gapTop == 0) {
        DrawQuad(x0, y0, x0 + int32_t(tw * float(nx)), y0 + int32_t(th * float(ny)), colour, u0, v0, u1, v1, texture,
                 opaque, uint32_t(nx), uint32_t(ny));
        return;
    }
    if (nx <= 0 || ny <= 0) {
        return;
    }
    // Separate tiles use whole pixels, so that every tile has the same size. The step from one to
    // the next is the tile plus both gaps: with 32-pixel tiles and gaps of 2 and 3, they start at
    // x0 + 2, x0 + 39 and so on.
    const int32_t tileW = int32_t(tw), tileH = int32_t(th);
    for (int32_t i = 0; i < nx; ++i) {
        const int32_t x = x0 + gapLeft + i * (tileW + gapLeft + gapRight);
        for (int32_t j = 0; j < ny; ++j) {
            const int32_t y = y0 + gapTop + j * (tileH + gapTop + gapBottom);
            DrawQuad(x, y, x + tileW, y + tileH, colour, u0, v0, u1, v1, texture, opaque, 1, 1);
        }
    }
}

// Turns each tile rather than the whole area, and sets the turned tiles on an upright grid whose
// cells are the tile's bounding box.
void Batch2D::DrawTiledRotatedQuad(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour, float u0,
                                   float v0, float u1, float v1, float angle, const Texture_OGL* texture, bool opaque,
                                   float, float) {
    if (texture == nullptr) {
        return;
    }
    const float tw = std::fabs(u1 - u0) * TextureWidth(*texture), th = std::fabs(v1 - v0) * TextureHeight(*texture);
    const float s = std::sin(angle), c = std::cos(angle);
    // D and E are the width and height of the box around a turned tile. A 32 by 16 tile at a
    // quarter turn gives D = 16 and E = 32, so the columns stand closer together and the rows
    // further apart.
    const float D = std::fabs(th * s) + std::fabs(tw * c), E = std::fabs(tw * s) + std::fabs(th * c);
    if (!(D > 0.0f) || !(E > 0.0f)) {
        return;
    }
    const int32_t nx = int32_t(std::ceil(float(x1 - x0) / D)), ny = int32_t(std::ceil(float(y1 - y0) / E));
    if (nx <= 0 || ny <= 0) {
        return;
    }
    // The tile is turned about the coordinate origin, which moves it away from (x0, y0). The
    // smallest x and y are collected on the way so that the next loop can move its bounding box
    // back there; that needs all four corners finished first.
    float corners[4][2] = {{float(x0), float(y0)}, {x0 + tw, float(y0)}, {x0 + tw, y0 + th}, {float(x0), y0 + th}};
    float minX = 1e30f, minY = 1e30f;
    for (auto& q : corners) {
        const float X = q[0], Y = q[1];
        q[0] = X * c + Y * s;
        q[1] = Y * c - X * s;
        minX = std::fmin(minX, q[0]);
        minY = std::fmin(minY, q[1]);
    }
    for (auto& q : corners) {
        q[0] += float(x0) - minX;
        q[1] += float(y0) - minY;
    }
    // The corners are worked out once and only shifted by whole cells here, so every tile has the
    // same shape.
    for (int32_t i = 0; i < nx; ++i) {
        for (int32_t j = 0; j < ny; ++j) {
            float moved[4][2];
            for (int k = 0; k < 4; ++k) {
                moved[k][0] = corners[k][0] + float(i) * D;
                moved[k][1] = corners[k][1] + float(j) * E;
            }
            DrawQuadPoints(colour, texture, opaque, moved[0], moved[1], moved[2], moved[3], u0, v0, u1, v1);
        }
    }
}

// Cuts the box at the style's borders into nine pieces, into three when only one axis can be cut,
// or leaves it whole. Corners keep their size, edges stretch along one axis, and the centre is
// stretched or, with the tiled flag, repeated.
void Batch2D::DrawNineSliceSprite(SceneRenderer& renderer, const NineSliceStyle& style, int32_t x, int32_t y,
                                  int32_t w, int32_t h, float angle, uint32_t colour, const float uvRect[4],
                                  const Texture_OGL* texture) {
    if (w <= 0 || h <= 0 || (colour & 0xFF) == 0 || texture == nullptr) {
        return;
    }
    // Alpha is the lowest byte of a colour, which is why a zero there returned early. White on
    // either side leaves the other colour as the result, so only two real colours go through
    // MultiplyColours.
    const uint32_t styleColour = (style.baseRGB << 8) | style.baseAlpha;
    if (colour == 0xFFFFFFFFu) {
        colour = styleColour;
    } else if (styleColour != 0xFFFFFFFFu) {
        colour = MultiplyColours(styleColour, colour);
    }
    const int32_t L = style.borders[0], T = style.borders[1], R = style.borders[2], B = style.borders[3];
    // An axis is cut only if its borders leave at least one pixel between them. With L = R = 10, a
    // width of 21 is cut, but a width of 20 is drawn uncut across.
    const bool horizontal = L + R > 0 && L + R < w, vertical = T + B > 0 && T + B < h;
    const float texW = TextureWidth(*texture), texH = TextureHeight(*texture);
    const float u = uvRect[0], v = uvRect[1], du = uvRect[2], dv = uvRect[3];
    const int32_t xL = x + L, xR = x + w - R, yT = y + T, yB = y + h - B;
    // Borders are measured in texels as well as in screen pixels, so they are drawn at their
    // natural size. With u = 0.25, L = 8 and a 256-pixel texture, uL is 0.25 + 0.03125 = 0.28125.
    const float uL = u + float(L) / texW, uR = u + du - float(R) / texW;
    const float vT = v + float(T) / texH, vB = v + dv - float(B) / texH;
    // The box centre; only the halves are unsigned, the box may start left of or above 0.
    const float px = angle != 0.0f ? float(x + int32_t(uint32_t(w) / 2)) : kNoPivot;
    const float py = angle != 0.0f ? float(y + int32_t(uint32_t(h) / 2)) : kNoPivot;
    const bool tiled = (style.flags & 1) != 0;
    // All pieces share the centre of the whole box as their pivot. With a pivot of its own, each
    // piece would turn in place and the sprite would come apart.
    auto piece = [&](int32_t a, int32_t b, int32_t c, int32_t d, float pu0, float pv0, float pu1, float pv1) {
        DrawRotatedQuad(a, b, c, d, colour, pu0, pv0, pu1, pv1, angle, texture, false, px, py);
    };
    // A tiled centre inside a clip narrowed to its box; the clip is put back afterwards.
    auto tiledCentre = [&](int32_t bx0, int32_t by0, int32_t bx1, int32_t by1, float cu0, float cv0, float cu1,
                           float cv1, int32_t nx, int32_t ny, int32_t qx1, int32_t qy1) {
        ClipRect saved = renderer.Clip();
        renderer.Clip() = {bx0, by0, bx1, by1, bx1 - bx0, by1 - by0};
        if (nx > 0 && ny > 0) {
            DrawQuad(bx0, by0, qx1, qy1, colour, cu0, cv0, cu1, cv1, texture, false, uint32_t(nx), uint32_t(ny));
        }
        // Width and height are worked out again from the saved edges, so the restored clip is
        // consistent in itself.
        saved.width = saved.right - saved.left;
        saved.height = saved.bottom - saved.top;
        renderer.Clip() = saved;
    };
    // Rounds up to whole tiles. An empty tile gives 0 instead of a division by zero, and the
    // callers draw nothing for it.
    auto count = [](float length, float tile) { return tile > 0.0f ? int32_t(std::ceil(length / tile)) : 0; };
    if (horizontal && vertical) {
        piece(x, y, xL, yT, u, v, uL, vT);
        piece(xL, y, xR, yT, uL, v, uR, vT);
        piece(xR, y, x + w, yT, uR, v, u + du, vT);
        piece(x, yT, xL, yB, u, vT, uL, vB);
        if (tiled) {
            // The texels between the borders form one tile. With w = 116 and L = R = 8 the centre
            // is 100 wide; a 32-pixel tile gives nx = 4 and a quad 128 wide, whose last 28 pixels
            // lie outside the narrowed clip.
            const float tw = std::fabs(uR - uL) * texW, th = std::fabs(vB - vT) * texH;
            const int32_t nx = count(float(w - L - R), tw), ny = count(float(h - T - B), th);
            tiledCentre(xL, yT, xR, yB, uL, vT, uR, vB, nx, ny, xL + int32_t(float(nx) * tw),
                        yT + int32_t(float(ny) * th));
        } else {
            piece(xL, yT, xR, yB, uL, vT, uR, vB);
        }
        piece(xR, yT, x + w, yB, uR, vT, u + du, vB);
        piece(x, yB, xL, y + h, u, vB, uL, v + dv);
        piece(xL, yB, xR, y + h, uL, vB, uR, v + dv);
        piece(xR, yB, x + w, y + h, uR, vB, u + du, v + dv);
    } else if (horizontal) {
        piece(x, y, xL, y + h, u, v, uL, v + dv);
        if (tiled) {
            const float tw = std::fabs(uR - uL) * texW;
            const int32_t nx = count(float(w - L - R), tw);
            // The axis without borders is not repeated: ny is 1, one tile stretched over the full
            // height, or 0 when the texture area is empty.
            const int32_t ny = std::min(count(float(h), std::fabs(dv) * texH), 1);
            tiledCentre(xL, y, xR, y + h, uL, v, uR, v + dv, nx, ny, xL + int32_t(float(nx) * tw),
                        ny > 0 ? y + int32_t(float(h) / float(ny) * float(ny)) : y);
        } else {
            piece(xL, y, xR, y + h, uL, v, uR, v + dv);
        }
        piece(xR, y, x + w, y + h, uR, v, u + du, v + dv);
    } else if (vertical) {
        piece(x, y, x + w, yT, u, v, u + du, vT);
        if (tiled) {
            const float th = std::fabs(vB - vT) * texH;
            // As in the horizontal case, the uncut axis gets a single stretched tile, or none for
            // an empty area.
            const int32_t nx = std::min(count(float(w), std::fabs(du) * texW), 1);
            const int32_t ny = count(float(h - T - B), th);
            tiledCentre(x, yT, x + w, yB, u, vT, u + du, vB, nx, ny,
                        nx > 0 ? x + int32_t(float(w) / float(nx) * float(nx)) : x, yT + int32_t(float(ny) * th));
        } else {
            piece(x, yT, x + w, yB, u, vT, u + du, vB);
        }
        piece(x, yB, x + w, y + h, u, vB, u + du, v + dv);
    } else if (tiled) {
        // With no borders the whole texture area is the tile: w = 100 and a 32-pixel tile give one
        // quad 128 wide with a repeat count of 4.
        const float tw = std::fabs(du) * texW, th = std::fabs(dv) * texH;
        const int32_t nx = count(float(w), tw), ny = count(float(h), th);
        if (nx > 0 && ny > 0) {
            DrawQuad(x, y, x + int32_t(float(nx) * tw), y + int32_t(float(ny) * th), colour, u, v, u + du, v + dv,
                     texture, false, uint32_t(nx), uint32_t(ny));
        }
    } else {
        DrawRotatedQuad(x, y, x + w, y + h, colour, u, v, u + du, v + dv, angle, texture, false);
    }
}

// Outlines the pieces that DrawNineSliceSprite would draw. The tests and cut positions are the
// same as there and have to change together, or the grid no longer shows the real cuts.
void Batch2D::DrawNineSliceGrid(const NineSliceStyle& style, int32_t x, int32_t y, int32_t w, int32_t h,
                                uint32_t colour) {
    if (w <= 0 || h <= 0 || (colour & 0xFF) == 0) {
        return;
    }
    const int32_t L = style.borders[0], T = style.borders[1], R = style.borders[2], B = style.borders[3];
    const bool horizontal = L + R > 0 && L + R < w, vertical = T + B > 0 && T + B < h;
    const int32_t xL = x + L, xR = x + w - R, yT = y + T, yB = y + h - B;
    // cell takes a position and a size, unlike piece in DrawNineSliceSprite, which takes two
    // corners.
    auto cell = [&](int32_t a, int32_t b, int32_t c, int32_t d) { DrawRectOutline(a, b, c, d, 1, colour, false); };
    if (horizontal && vertical) {
        const int32_t cw = w - L - R, ch = h - T - B;
        cell(x, y, L, T), cell(xL, y, cw, T), cell(xR, y, R, T);
        cell(x, yT, L, ch), cell(xL, yT, cw, ch), cell(xR, yT, R, ch);
        cell(x, yB, L, B), cell(xL, yB, cw, B), cell(xR, yB, R, B);
    } else if (horizontal) {
        cell(x, y, L, h), cell(xL, y, w - L - R, h), cell(xR, y, R, h);
    } else if (vertical) {
        cell(x, y, w, T), cell(x, yT, w, h - T - B), cell(x, yB, w, B);
    } else {
        cell(x, y, w, h);
    }
}

// Picks one of three forms, partly by what the open batch holds: a real line, a one-pixel quad, or
// a band of two triangles. Thin lines thus join an open line or quad batch where they can, instead
// of breaking it.
void Batch2D::DrawLine(uint32_t colour, bool opaque, bool forceLine, float x0, float y0, float x1, float y1,
                       float width) {
    if (x0 == x1 && y0 == y1) {
        return;
    }
    if (m_renderer != nullptr && m_renderer->Clip().right != -1) {
        const ClipRect& c = m_renderer->Clip();
        // Both ends must lie beyond the same edge for the line to be dropped; ends beyond
        // different edges may still cross the clip.
        if ((x0 > float(c.right) && x1 > float(c.right)) || (x0 < float(c.left) && x1 < float(c.left)) ||
            (y0 > float(c.bottom) && y1 > float(c.bottom)) || (y0 < float(c.top) && y1 < float(c.top))) {
            return;
        }
    }
    const float H = float(m_targetHeight);
    if (forceLine || (m_mode == kLines && width == 1.0f)) {
        // Width belongs to the batch and not to the vertices, so a line of another width needs a
        // new batch.
        if (m_count >= m_capacity || width != m_lineWidth || m_mode != kLines) {
            StartBatch(kLines, nullptr, opaque);
            m_lineWidth = width;
        }
        // Line vertices hold their colour bytes in the opposite order to quad and triangle
        // vertices: 0x11223344 is stored as 0x44332211.
        const uint32_t swapped = __builtin_bswap32(colour);
        Batch2DLineVertex* out = &m_line.vertices[m_line.count];
        out[0] = {int16_t(int32_t(x0)), int16_t(int32_t(H - y0)), swapped};
        out[1] = {int16_t(int32_t(x1)), int16_t(int32_t(H - y1)), swapped};
        m_line.count += 2;
        ++m_count;
        return;
    }
    // The added 1 makes the end pixel part of the line: from (10, 5) to (20, 5) the quad is 11
    // wide and 1 high.
    if (m_mode == kQuads && (y0 == y1 || x0 == x1) && width == 1.0f) {
        const int32_t ix = int32_t(x0), iy = int32_t(y0);
        DrawQuad(ix, iy, ix + int32_t(x1 - x0 + 1), iy + int32_t(y1 - y0 + 1), colour, 0, 0, 1, 1, nullptr,
                 OpaqueFor(colour, opaque), 1, 1);
        return;
    }
    const float dx = x1 - x0, dy = y1 - y0, length = std::sqrt(dx * dx + dy * dy);
    const float k = length > 0.0f ? width / length : 0.0f;
    // (ox, -oy) is perpendicular to the line and as long as width, and the corners lie that far
    // out on either side. From (0, 0) to (10, 0) with width 2, k is 0.2 and oy is 2, so the band
    // runs from y = -2 to y = 2.
    const float ox = dy * k, oy = dx * k;
    float* p = m_thickCorners;
    p[0] = x0 + ox, p[1] = y0 - oy, p[2] = x1 + ox, p[3] = y1 - oy;
    p[4] = x1 - ox, p[5] = y1 + oy, p[6] = x0 - ox, p[7] = y0 + oy;
    // Starts a new batch before either vector would have to grow and before a vertex number could
    // pass 16 bits. The open batch's texture is not tested, because these vertices are marked as
    // untextured.
    if (m_triangleVertices.size() + 4 >= m_triangleVertices.capacity() || m_mode != kTriangles ||
        m_triangleIndices.size() + 6 >= m_triangleIndices.capacity() ||
        m_triangleVertices.size() + 4 > kMaxTriangleVertices) {
        StartBatch(kTriangles, nullptr, OpaqueFor(colour, opaque));
    }
    // Indices count from the first vertex of the open batch, so base has to be read after the test
    // above, which may have started another one.
    const uint16_t base = static_cast<uint16_t>(m_triangleVertices.size());
    for (uint16_t i : {0, 1, 2, 0, 2, 3}) {
        m_triangleIndices.push_back(uint16_t(base + i));
    }
    for (int i = 0; i < 4; ++i) {
        m_triangleVertices.push_back({int16_t(int32_t(p[2 * i])), int16_t(int32_t(H - p[2 * i + 1])), colour,
                                      kNoTexture, kNoTexture, 0, 0, -1, -1});
    }
    // In triangle mode m_count counts indices: two triangles are 6.
    m_count += 6;
}

// The list is checked completely before anything is written, so a refused list leaves the open
// batch as it was.
void Batch2D::DrawIndexedTriangles(const std::vector<int32_t>& vertices, const std::vector<uint16_t>& indices,
                                   uint32_t flags, uint32_t colour, const Texture_OGL* texture, float u, float v,
                                   bool opaque, bool skipClipTest) {
    // Each vertex is x, y, then a colour if flag 1 is set, then u and v if flag 2 is set. With
    // both flags the stride is 5 and the UVs start at 3; with flag 2 alone they are 4 and 2. An
    // incomplete vertex at the end is ignored.
    const size_t stride = 2 + ((flags & 1) ? 1 : 0) + ((flags & 2) ? 2 : 0);
    const size_t uvAt = (flags & 1) ? 3 : 2;
    const size_t count = vertices.size() / stride;
    if (!skipClipTest) {
        if (vertices.empty()) {
            return;
        }
        if (m_renderer != nullptr && m_renderer->Clip().left != -1) {
            const ClipRect& c = m_renderer->Clip();
            bool inside = false;
            for (size_t i = 0; i < count && !inside; ++i) {
                const int32_t x = vertices[i * stride], y = vertices[i * stride + 1];
                inside = c.left <= x && x <= c.right && c.top <= y && y <= c.bottom;
            }
            if (!inside) {
                return;
            }
        }
    }
    // Still needed after the test for an empty list, which skipClipTest bypasses, and for lists
    // shorter than one vertex.
    if (count == 0) {
        return;
    }
    // 16-bit indices: every index must name one of the list's own vertices, and the open batch
    // holds at most 65,536 vertices.
    for (uint16_t index : indices) {
        if (index >= count) {
            Logger::Instance().Printf("2-D batch: triangle list refused: index %u with %zu vertices", unsigned(index),
                                      count);
            return;
        }
    }
    // A list this long would not fit even into an empty batch, so starting a new one could not
    // help.
    if (count > kMaxTriangleVertices) {
        Logger::Instance().Printf("2-D batch: triangle list refused: %zu vertices is more than %u", count,
                                  kMaxTriangleVertices);
        return;
    }
    if (m_mode != kTriangles || (texture != nullptr && texture != m_texture) ||
        m_triangleVertices.size() + count >= m_triangleVertices.capacity() ||
        m_triangleIndices.size() + indices.size() >= m_triangleIndices.capacity() ||
        m_triangleVertices.size() + count > kMaxTriangleVertices) {
        StartBatch(kTriangles, texture, opaque);
    }
    const uint32_t base = uint32_t(m_triangleVertices.size());
    for (uint16_t index : indices) {
        // The list's indices start at 0 and are moved to where its vertices land: with 100
        // vertices already in the batch, index 2 becomes 102. The vertex limit checked above keeps
        // the sum within 16 bits.
        m_triangleIndices.push_back(uint16_t(index + base));
    }
    m_count += uint32_t(indices.size());
    const float H = float(m_targetHeight);
    // UVs in the list are fixed point with 20 fractional bits, so 524288 stands for 0.5.
    constexpr float kFixed = 1.0f / 1048576.0f;
    for (size_t i = 0; i < count; ++i) {
        const int32_t* in = &vertices[i * stride];
        Batch2DVertex out{int16_t(in[0]), int16_t(int32_t(H - float(in[1]))), (flags & 1) ? uint32_t(in[2]) : colour,
                          u, v, 0, 0, 32767, 32767};
        if (flags & 2) {
            out.u = float(in[uvAt]) * kFixed;
            out.v = float(in[uvAt + 1]) * kFixed;
        }
        // Has to come after the list's own UVs are read, or they would overwrite the marker for an
        // untextured vertex.
        if (texture == nullptr) {
            out.u = out.v = kNoTexture;
        }
        m_triangleVertices.push_back(out);
    }
}

// With flags of 0 the list holds bare x, y pairs, and all of its vertices take the one colour.
void Batch2D::FillTriangles(const std::vector<int32_t>& vertices, const std::vector<uint16_t>& indices,
                            uint32_t colour, bool opaque, bool skipClipTest) {
    DrawIndexedTriangles(vertices, indices, 0, colour, nullptr, 0, 0, OpaqueFor(colour, opaque), skipClipTest);
}

// The projected point, less the offset, becomes the quad's top-left corner, and w and h stay in
// pixels at any distance. An offset of half the size centres the quad on the point.
void Batch2D::DrawProjectedQuad(const float point[3], int32_t w, int32_t h, const float projection[16],
                                const float view[16], uint32_t colour, const Texture_OGL* texture, bool opaque,
                                bool divideByW, float u0, float v0, float u1, float v1, float offsetX,
                                float offsetY) {
    float clip[4];
    Project(point, projection, view, clip);
    const float divisor = divideByW ? clip[3] : clip[2];
    const float nx = clip[0] / divisor, ny = clip[1] / divisor;
    // Maps -1 to 1 onto the target's width: nx = 0.5 on a width of 1280 gives 960. Values within
    // 0.0005 of zero land exactly in the middle.
    const float sx = float(m_targetWidth) * (std::fabs(nx) < 0.0005f ? 0.5f : nx * 0.5f + 0.5f) - offsetX;
    const float sy = float(m_targetHeight) * (std::fabs(ny) < 0.0005f ? 0.5f : ny * 0.5f + 0.5f) - offsetY;
    DrawQuad(int32_t(sx), int32_t(sy), int32_t(sx + float(w)), int32_t(sy + float(h)), colour, u0, v0, u1, v1, texture,
             opaque, 1, 1);
}

void Batch2D::DrawProjectedLine(const float p0[3], const float p1[3], const float projection[16],
                                const float view[16], uint32_t colour, float width, bool opaque, bool extendEnds) {
    if (p0[0] == p1[0] && p0[1] == p1[1] && p0[2] == p1[2]) {
        return;
    }
    float a[4], b[4];
    Project(p0, projection, view, a);
    Project(p1, projection, view, b);
    const float W = float(m_targetWidth), H = float(m_targetHeight);
    // Normalised y grows upwards, so it is subtracted from the height: 0.5 on a height of 720
    // gives 720 - 540 = 180.
    float ax = (a[0] / a[3] * 0.5f + 0.5f) * W, ay = H - (a[1] / a[3] * 0.5f + 0.5f) * H;
    float bx = (b[0] / b[3] * 0.5f + 0.5f) * W, by = H - (b[1] / b[3] * 0.5f + 0.5f) * H;
    // Two different points can land on the same pixel position when seen end-on. Leaving here also
    // keeps the length used below from being zero.
    if (ax == bx && ay == by) {
        return;
    }
    if (extendEnds) {
        const float dx = bx - ax, dy = by - ay, length = std::sqrt(dx * dx + dy * dy);
        // Each end moves outwards by width - 1 pixels: a level line from x = 10 to x = 20 with
        // width 3 runs from 8 to 22, and width 1 changes nothing.
        const float ex = dx / length * (width - 1.0f), ey = dy / length * (width - 1.0f);
        ax -= ex, ay -= ey, bx += ex, by += ey;
    }
    DrawLine(colour, opaque, false, bx, by, ax, ay, width);
}

}  // namespace mrv
