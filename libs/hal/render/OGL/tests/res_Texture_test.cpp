// Textures on real GL: every pixel format the probe allows is created and updated by region,
// byte-exact on read-back, as 2-D, 3-D, cube and array textures; formats it does not allow are
// refused with a reason; a hand-encoded DXT1 block samples to its colours.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "ResTestSupport.h"
#include "hal/render/OGL/device/PixelFormat.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"

namespace mrv {
namespace {

// Creates textures on a live GL context and judges them by what GL reports back. CheckFormat makes
// one texture for a kind and format, overwrites a quarter of one image through the region calls
// and compares ReadImage's bytes with an array built on the CPU; Pattern supplies pixels fit for
// that round trip. The later tests look at level chains, sampler parameters, bindings, storage
// totals and listener counts, partly through TexParam. Some of them overwrite capability flags on
// s_device to force a path, and put the probed value back before any assertion that could leave
// the test.
constexpr int32_t kSize = 8;    // texture side
// Two layers are the least that can show a write to layer 1 leaving layer 0 alone.
constexpr int32_t kLayers = 2;  // 3-D depth and array layers

// Pixels every driver stores unchanged: finite floats and halves, packed floats with real
// exponents, and depth values that survive 24-bit storage.
std::vector<uint8_t> Pattern(PixelFormat f, uint32_t bytes) {
    std::vector<uint8_t> out(bytes);
    // The index counts 32-bit words, so word 3 starts at byte 12. Copying with memcpy avoids
    // treating the byte vector as an array of integers, which the language does not allow.
    const auto put32 = [&](size_t i, uint32_t v) { std::memcpy(&out[i * 4], &v, 4); };
    switch (f) {
        case 1: case 2: case 5: case 11: case 10:
            for (size_t i = 0; i < bytes / 4; ++i) {
                // Multiples of 1/64 from 0 to 63/64 have exact float representations, so no
                // rounding can creep in. The values repeat after 64: i = 65 gives 1/64 again.
                const float v = static_cast<float>(i % 64) / 64.0f;
                std::memcpy(&out[i * 4], &v, 4);
            }
            break;
        case 3: case 4: case 9: case 21:
            for (size_t i = 0; i < bytes / 2; ++i) {
                // Read as a half float, 0x3C00 is 1.0 and the added 0 to 511 stays inside the ten
                // mantissa bits. The values run from 1.0 to just below 1.5 and cannot become
                // infinities or NaNs; i = 100 gives 700 % 512 = 188, so 0x3CBC.
                const uint16_t v = static_cast<uint16_t>(0x3C00 + (i * 7) % 512);
                std::memcpy(&out[i * 2], &v, 2);
            }
            break;
        case 6:
            for (size_t i = 0; i < bytes / 4; ++i) {
                // Red and green have six mantissa bits below a five-bit exponent, blue has five.
                // The exponents stay within 1 to 29, 2 to 28 and 3 to 27, clear of 0 (denormals)
                // and 31 (infinity and NaN), whose bits a driver may rewrite. For i = 0 the fields
                // are 64, 128 and 96.
                const uint32_t r = ((i % 29 + 1) << 6) | (i & 63), g = ((i % 27 + 2) << 6) | ((i * 3) & 63),
                               b = ((i % 25 + 3) << 5) | (i & 31);
                put32(i, r | (g << 11) | (b << 22));
            }
            break;
        case 12: case 15:
            for (size_t i = 0; i < bytes / 4; ++i) {
                // As normalised integers these words are the two ends of the range, which convert
                // between bit depths without loss: all ones cut to 24 bits still widens to all
                // ones. Every third word is zero, starting with the first.
                put32(i, (i % 3) ? 0xFFFFFFFFu : 0u);
            }
            break;
        case 14:
            for (size_t i = 0; i < bytes / 4; ++i) {
                // The upper 24 bits come from a product that wraps at 32 bits, the low byte from
                // the index itself, so both parts change from word to word. For i = 1 the word is
                // 0x9E377901.
                put32(i, ((static_cast<uint32_t>(i) * 2654435761u) & 0xFFFFFF00u) | (i & 0xFF));
            }
            break;
        default:
            for (size_t i = 0; i < bytes; ++i) {
                // The factor 37 is odd, so the low byte takes all 256 values before it repeats,
                // and a shift by a few bytes shows up in the comparison. i = 0 gives 11, i = 7
                // gives 270 - 256 = 14.
                out[i] = static_cast<uint8_t>(i * 37 + 11);
            }
    }
    return out;
}

// Selects the texture class, the GL target and the update call in CheckFormat. Tex3D and Array
// share the box update and its expected layout, because both hold their images one after another.
enum class Kind { Tex2D, Tex3D, Cube, Array };
const char* KindName(Kind k) {
    switch (k) {
        case Kind::Tex2D: return "2-D";
        case Kind::Tex3D: return "3-D";
        case Kind::Cube: return "cube";
        default: return "array";
    }
}
// The target to bind and to ask the format probe about. For a cube it cannot name an image to
// read; that takes one of the six face targets.
uint32_t KindTarget(Kind k) {
    switch (k) {
        case Kind::Tex2D: return GL_TEXTURE_2D;
        case Kind::Tex3D: return GL_TEXTURE_3D;
        case Kind::Cube: return GL_TEXTURE_CUBE_MAP;
        default: return GL_TEXTURE_2D_ARRAY;
    }
}

// Adds read-back and the format round trip to the resource fixture. ReadImage is static because it
// needs no more than GL and the format table, while CheckFormat reports through gtest's
// assertions.
class TextureTest : public test::ResourceTest {
protected:
    // Level 0 of one image (a face, or every layer) as the driver holds it.
    static std::vector<uint8_t> ReadImage(uint32_t bindTarget, uint32_t imageTarget, uint32_t name, PixelFormat f,
                                          size_t bytes) {
        // The entry is dereferenced without a check, so the format has to be one the table knows.
        // The loop that leads here passes just those the probe allowed.
        const PixelFormatInfo* info = GetPixelFormatInfo(f);
        // The 64 extra bytes catch a driver that writes more than the computed size, for example
        // through row padding. They keep a small overrun inside the vector, and the first of them
        // is tested below.
        std::vector<uint8_t> out(bytes + 64, 0xEE);
        // A cube is bound as a whole but read one face at a time, hence the separate bind and
        // image targets. For the other kinds the two are the same.
        glBindTexture(bindTarget, name);
        // glGetTexImage would hand back decoded pixels. The compressed query returns the stored
        // blocks, which is what was uploaded and can be compared byte by byte.
        if (info->compressed) {
            glGetCompressedTexImage(imageTarget, 0, out.data());
        } else {
            glGetTexImage(imageTarget, 0, info->format, info->type, out.data());
        }
        glBindTexture(bindTarget, 0);
        EXPECT_EQ(out[bytes], 0xEE) << "the driver wrote past the image";
        // Drops the guard bytes, since vectors compare equal only when their lengths match too.
        out.resize(bytes);
        return out;
    }

    // Creates the kind in the format, clears it, writes one 4 x 4 region and compares.
    void CheckFormat(Kind kind, PixelFormat f) {
        const PixelFormatInfo* info = GetPixelFormatInfo(f);
        // Bytes of one 8 x 8 face or layer. At 4 bytes a pixel this is 256 and the region below it
        // 64; a DXT1 image is four blocks of 8 bytes, so 32, and the region is one block.
        const uint32_t image = GetImageDataSize(kSize, kSize, f);
        const uint32_t region = GetImageDataSize(4, 4, f);
        // Long enough for both layers, so the same buffer can clear every kind.
        const std::vector<uint8_t> zeros(image * kLayers, 0);
        const std::vector<uint8_t> pattern = Pattern(f, region);
        TextureDesc desc;
        desc.width = desc.height = kSize;
        // Slices of a 3-D texture or layers of an array. A cube's six faces are not counted here,
        // so it keeps 1 like a plain 2-D texture.
        desc.depth = kind == Kind::Tex3D || kind == Kind::Array ? kLayers : 1;
        desc.format = static_cast<int32_t>(f);
        std::string error;
        std::unique_ptr<Texture_OGL> texture;
        bool created = false;
        switch (kind) {
            case Kind::Tex2D: {
                auto t = std::make_unique<Texture2D_OGL>("Res2D");
                // Creation goes through the concrete type because each kind takes its first pixels
                // in another shape: one pointer, a pointer per level, a pointer per face, or none
                // at all. The pointer moves to the base type afterwards.
                created = t->CreateGL(desc, zeros.data(), &error);
                texture = std::move(t);
                break;
            }
            case Kind::Tex3D: {
                auto t = std::make_unique<Texture3D_OGL>("Res3D");
                // Level 0 is one pointer to both slices, laid end to end.
                const void* levels[1] = {zeros.data()};
                created = t->CreateGL(desc, levels, &error);
                texture = std::move(t);
                break;
            }
            case Kind::Cube: {
                auto t = std::make_unique<TextureCube_OGL>("ResCube");
                const void* faces[6] = {zeros.data(), zeros.data(), zeros.data(),
                                        zeros.data(), zeros.data(), zeros.data()};
                created = t->CreateGL(desc, faces, &error);
                texture = std::move(t);
                break;
            }
            case Kind::Array: {
                auto t = std::make_unique<Texture2DArray_OGL>("ResArray");
                created = t->CreateGL(desc, &error);
                if (created) {
                    // This overload takes no pixels and GL leaves new storage undefined, so the
                    // layers are cleared by an update over the full 8 x 8 x 2 box. Without it the
                    // bytes outside the region could not be expected to be zero.
                    UpdateTextureBoxGL(*t, 0, 0, 0, 0, kSize, kSize, kLayers, f, zeros.data());
                }
                texture = std::move(t);
                break;
            }
        }
        // A failed ASSERT returns from CheckFormat alone. The loop that called it carries on with
        // the next format, so one refusal does not hide later ones.
        ASSERT_TRUE(created) << info->name << " " << KindName(kind) << ": " << error;
        // Remembered from before the updates, to be compared after the array is created a second
        // time.
        const uint32_t name = texture->GetGLName();
        std::vector<uint8_t> expected(image * static_cast<uint32_t>(desc.depth), 0);
        // Where the 4 x 4 region at (4, 4) lands in a level: rows of pixels, or the fourth block.
        const auto place = [&](size_t base) {
            if (info->compressed) {
                // An 8 x 8 image is 2 x 2 blocks stored row by row, so the block at pixel (4, 4)
                // has index 3. With DXT1's 8-byte blocks it takes bytes 24 to 31.
                std::memcpy(&expected[base + 3 * region], pattern.data(), region);
                return;
            }
            const size_t bpp = info->size, row = kSize * bpp;
            for (int y = 0; y < 4; ++y) {
                // Skips four full rows and then four pixels in each row. At 4 bytes a pixel a row
                // is 32 bytes, so the first copied row starts at 4 * 32 + 16 = 144 and is 16 bytes
                // long.
                std::memcpy(&expected[base + (4 + y) * row + 4 * bpp], &pattern[y * 4 * bpp], 4 * bpp);
            }
        };
        switch (kind) {
            case Kind::Tex2D:
                texture->UpdateRegion(0, 4, 4, 4, 4, f, pattern.data());
                place(0);
                EXPECT_EQ(ReadImage(GL_TEXTURE_2D, GL_TEXTURE_2D, name, f, image), expected) << info->name;
                break;
            case Kind::Tex3D:
            case Kind::Array:
                // The origin is (4, 4) in layer 1 and the box is one layer deep. Layer 0 is part
                // of the read-back, so a write to the wrong layer fails the comparison.
                UpdateTextureBoxGL(*texture, 0, 4, 4, 1, 4, 4, 1, f, pattern.data());
                // Layer 1 begins one image size into the level.
                place(image);
                EXPECT_EQ(ReadImage(KindTarget(kind), KindTarget(kind), name, f, image * kLayers), expected)
                    << info->name << " " << KindName(kind);
                break;
            case Kind::Cube: {
                // The +Y target is two past +X, so this is face 2 in the loop below. All six faces
                // are read, because a write that reached another face would go unnoticed
                // otherwise.
                static_cast<TextureCube_OGL&>(*texture).UpdateFaceGL(GL_TEXTURE_CUBE_MAP_POSITIVE_Y, 0, 4, 4, 4,
                                 4, f, pattern.data());
                const std::vector<uint8_t> blank(image, 0);
                for (uint32_t face = 0; face < 6; ++face) {
                    std::vector<uint8_t> want = blank;
                    if (face == 2) {
                        expected.assign(image, 0);
                        place(0);
                        want = expected;
                    }
                    // The six face targets have consecutive values in GL, which makes adding the
                    // index valid.
                    EXPECT_EQ(ReadImage(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, name, f, image), want)
                        << info->name << " cube face " << face;
                }
                break;
            }
        }
        // Creating it again gives the old GL name back.
        if (kind == Kind::Array) {
            ASSERT_TRUE(static_cast<Texture2DArray_OGL&>(*texture).CreateGL(desc, &error));
            // GL may hand a freed name out again at once. The name then still exists without a
            // leak, so equality has to be accepted before glIsTexture is asked.
            EXPECT_TRUE(texture->GetGLName() == name || !glIsTexture(name)) << "old name leaked";
        }
    }
};

TEST_F(TextureTest, EveryAllowedFormatUploadsByteExactByRegion) {
    int checked = 0;
    for (Kind kind : {Kind::Tex2D, Kind::Tex3D, Kind::Cube, Kind::Array}) {
        // Format numbers run from 1 to 32; the test below takes 0 and 33 as the nearest ones
        // outside.
        for (PixelFormat f = 1; f <= 32; ++f) {
            std::string why;
            if (!IsPixelFormatAllowed(f, KindTarget(kind), &why)) {
                // A refusal is acceptable on a driver without the format, but a silent one is not.
                EXPECT_FALSE(why.empty());
                continue;
            }
            CheckFormat(kind, f);
            ++checked;
        }
    }
    // There are 4 * 32 = 128 combinations. The floor keeps the test from passing when the probe
    // refuses nearly everything and CheckFormat hardly runs.
    EXPECT_GT(checked, 60);
}

TEST_F(TextureTest, FormatsNotAllowedAreRefusedWithAReason) {
    std::string error;
    // The same object goes through every refused 2-D creation and must still have no GL name at
    // the end.
    Texture2D_OGL none("None");
    TextureDesc desc;
    desc.width = desc.height = 4;
    desc.format = 0;
    EXPECT_FALSE(none.CreateGL(desc, nullptr, &error));
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
    desc.format = 33;
    EXPECT_FALSE(none.CreateGL(desc, nullptr, &error));
    desc.format = 15;  // depth
    Texture3D_OGL volume("Volume");
    desc.depth = 2;
    // Format 15 is accepted for 2-D textures elsewhere in these tests, so the refusal depends on
    // the target and not on the format alone.
    EXPECT_FALSE(volume.CreateGL(desc, nullptr, &error));
    EXPECT_NE(error.find("not a 3-D texture format"), std::string::npos) << error;
    EXPECT_EQ(volume.GetGLName(), 0u);
    // A capability the probe did not find refuses its formats.
    const bool s3tc = s_device->m_hasS3TC;
    // The checks up to the restore are all EXPECTs, which do not leave the test, so the flag
    // cannot stay cleared for later tests.
    s_device->m_hasS3TC = false;
    // Back to a valid 2-D description, so that the missing capability is the one reason left to
    // refuse.
    desc.depth = 1;
    desc.format = 25;
    EXPECT_FALSE(none.CreateGL(desc, nullptr, &error));
    EXPECT_NE(error.find("S3TC"), std::string::npos) << error;
    s_device->m_hasS3TC = s3tc;
    EXPECT_EQ(none.GetGLName(), 0u);
}

TEST_F(TextureTest, HandEncodedDxt1BlockSamplesToItsColours) {
    std::string why;
    if (!IsPixelFormatAllowed(25, GL_TEXTURE_2D, &why)) {
        GTEST_SKIP() << why;
    }
    // colour0 = red (565: 0xF800) above colour1 = blue (0x001F): four-colour mode. Rows 0 and 1
    // use index 0, rows 2 and 3 index 1.
    const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x55, 0x55};
    Texture2D_OGL texture("Dxt1");
    TextureDesc desc;
    desc.width = desc.height = 4;
    desc.format = 25;
    // One 8-byte block covers the whole 4 x 4 texture. In its last four bytes each byte is a row
    // of four 2-bit indices, so 0x55 is 01 four times and selects colour1 across the row.
    ASSERT_TRUE(texture.CreateGL(desc, block, &why)) << why;
    // Fragment coordinates lie on pixel centres, so x = 0 samples at 0.5 / 4 = 0.125, the centre
    // of texel 0. On a 4 x 4 target each pixel therefore shows exactly one texel, and row 0 of the
    // block lands at y = 0.
    const std::string fs = BuildGLSLHeader(GL_FRAGMENT_SHADER).str() +
                           "uniform sampler2D uTex;\nvoid main()\n{\n    gl_FragColor = texture2D(uTex, gl_FragCoord.xy / "
                           "4.0);\n}\n";
    ShaderProgram_OGL program("Sample");
    ASSERT_TRUE(program.CreateFromSource(test::PositionVertexText(), fs, test::PositionAttribute(), 1, 0));
    RenderTargetHandle target = MakeColourTarget(4, 4);
    const DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
    const int32_t location = program.GetUniformLocation(UniformName("uTex"));
    // The program comes before the texture because a GL uniform call acts on the program in use,
    // and the bind is given the location of uTex.
    m_immediate->UseProgram(&program);
    // Point sampling keeps the red and blue rows from mixing where they meet.
    m_immediate->BindTexture(0, &texture, location, &states.m_pointClampSampler);
    test::FullScreenTriangle triangle;
    triangle.Draw(*m_immediate, program.GetProgramName());
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // A five-bit 31 widens to exactly 255, so no tolerance is needed. Alpha is 255 because
            // four-colour mode has no transparent entry.
            const std::array<uint8_t, 4> want =
                y < 2 ? std::array<uint8_t, 4>{255, 0, 0, 255} : std::array<uint8_t, 4>{0, 0, 255, 255};
            EXPECT_EQ(ReadPixel(x, y), want) << x << "," << y;
        }
    }
    // Target and texture are locals; both are taken off the context before they are destroyed.
    m_immediate->BindRenderTarget(nullptr);
    m_immediate->UnbindTexture(texture.GetGLName());
}

// Reads one integer parameter of a texture and leaves the target unbound, so a caller that needs
// the texture bound must bind it afterwards. The starting -1 remains if GL rejects the query, and
// no test expects that value.
GLint TexParam(uint32_t target, uint32_t name, GLenum param) {
    GLint value = -1;
    glBindTexture(target, name);
    glGetTexParameteriv(target, param, &value);
    glBindTexture(target, 0);
    return value;
}

// A creation's level chain as GL holds it: each level's size and pixels.
TEST_F(TextureTest, MipmappedTexturesHaveTheirLevelChain) {
    // Here levels is what the description asks for and wantLevels what GL should end up with. The
    // two differ when the chain is generated, or when multisampling rules it out.
    struct Case {
        const char* what;
        int32_t w, h, levels;
        bool mipmapped;
        int32_t samples;
        int32_t wantLevels;
    };
    // A full chain halves the larger side down to 1: 64 gives 7 levels, 1000 gives 10. Asking for
    // 0 or 1 level with mipmaps on leads to the full chain, while 4 given levels stay 4 although
    // 32 x 16 could have 6. Multisample images have a single level.
    const Case cases[] = {
        {"full chain of 64 x 64", 64, 64, 0, true, 1, 7},
        {"full chain of 1000 x 600", 1000, 600, 1, true, 1, 10},
        {"not mipmapped", 64, 64, 0, false, 1, 1},
        {"four given levels", 32, 16, 4, true, 1, 4},
        {"multisample", 64, 64, 0, true, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextureDesc desc;
        desc.width = c.w;
        desc.height = c.h;
        desc.format = 7;
        desc.levels = c.levels;
        desc.generateMipmaps = c.mipmapped;
        desc.samples = c.samples;
        // A different solid colour per given level: a generated level of a solid image keeps it.
        std::vector<std::vector<uint8_t>> images;
        std::vector<TextureLevelData> data;
        uint64_t total = 0;
        // A level count of 0 still means that one image is supplied.
        for (int32_t level = 0, w = c.w, h = c.h; level < std::max(c.levels, 1); ++level) {
            images.emplace_back(static_cast<size_t>(w) * h * 4);
            for (size_t i = 0; i < images.back().size(); i += 4) {
                // With at most four given levels both channels stay in byte range and differ per
                // level: level 3 has 130 here and 165 in the third channel. A level filled from
                // the wrong image is thus noticed.
                images.back()[i] = static_cast<uint8_t>(40 * level + 10);
                images.back()[i + 1] = 200;
                images.back()[i + 2] = static_cast<uint8_t>(255 - 30 * level);
                images.back()[i + 3] = 255;
            }
            total += images.back().size();
            data.push_back({images.back().data(), 0, false});
            // Sides halve rounding down and stop at 1, as GL's own chain does, so 125 x 75 is
            // followed by 62 x 37.
            w = std::max(w / 2, 1);
            h = std::max(h / 2, 1);
        }
        Texture2D_OGL texture("Mips");
        std::string why;
        // GL has no pixel upload for multisample textures, so that case passes neither data nor a
        // size. The others pass the byte count of all given levels together.
        ASSERT_TRUE(texture.CreateGL(desc, c.samples > 1 ? nullptr : data.data(), c.samples > 1 ? 0 : total, &why))
            << why;
        EXPECT_EQ(texture.GetLevelCount(), c.wantLevels);
        // glGetTexImage cannot read a multisample texture, so this case ends with its target.
        if (c.samples > 1) {
            EXPECT_EQ(texture.GetTarget(), static_cast<uint32_t>(GL_TEXTURE_2D_MULTISAMPLE));
            continue;
        }
        // GL's default maximum is 1000, which would leave a shorter chain incomplete for mipmapped
        // filters. Four levels must therefore give 3.
        EXPECT_EQ(TexParam(GL_TEXTURE_2D, texture.GetGLName(), GL_TEXTURE_MAX_LEVEL), c.wantLevels - 1);
        EXPECT_EQ(TexParam(GL_TEXTURE_2D, texture.GetGLName(), GL_TEXTURE_BASE_LEVEL), 0);
        // Bound after the TexParam calls, since each of those leaves the target unbound.
        glBindTexture(GL_TEXTURE_2D, texture.GetGLName());
        for (int32_t level = 0, w = c.w, h = c.h; level < c.wantLevels; ++level) {
            GLint gw = 0, gh = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &gw);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &gh);
            EXPECT_EQ(gw, w) << "level " << level;
            EXPECT_EQ(gh, h) << "level " << level;
            std::vector<uint8_t> got(static_cast<size_t>(w) * h * 4, 0xEE);
            glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
            // Levels past the given ones are generated from the last given image, so they must
            // show its colour. That image is at least as large as the level, and comparing its
            // first bytes is enough because it is one solid colour: an 8 x 8 level is held against
            // the first 256 bytes.
            const std::vector<uint8_t>& source = images[std::min<size_t>(level, images.size() - 1)];
            EXPECT_TRUE(std::equal(got.begin(), got.end(), source.begin())) << "level " << level;
            w = std::max(w / 2, 1);
            h = std::max(h / 2, 1);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

TEST_F(TextureTest, WithoutMipmapGenerationAFullChainKeepsOneLevel) {
    const bool generate = s_device->m_hasGenerateMipmap;
    s_device->m_hasGenerateMipmap = false;
    TextureDesc desc;
    desc.width = desc.height = 64;
    desc.format = 7;
    desc.generateMipmaps = true;
    Texture2D_OGL texture("NoMips");
    const bool created = texture.CreateGL(desc, nullptr);
    // Restored before the assertion, which would otherwise leave generation switched off for later
    // tests.
    s_device->m_hasGenerateMipmap = generate;
    ASSERT_TRUE(created);
    // With generation the 64 x 64 texture would have 7 levels. The maximum level must follow the
    // count down to 0, or GL would expect levels that do not exist.
    EXPECT_EQ(texture.GetLevelCount(), 1);
    EXPECT_EQ(TexParam(GL_TEXTURE_2D, texture.GetGLName(), GL_TEXTURE_MAX_LEVEL), 0);
}

// Multisample 2-D textures and arrays take immutable storage only where the device has it (GL
// 4.3 or its extension); elsewhere they are allocated with the mutable 3.2 calls.
TEST_F(TextureTest, MultisampleTexturesFallBackToMutableImagesWithoutStorage) {
    const bool probed = s_device->m_hasTextureStorageMultisample;
    struct Case {
        bool array;
        bool storage;
    };
    // The mutable path can run on every device by clearing the flag. The storage cases are added
    // only if the probe found the feature, because its GL entry points may be missing otherwise.
    std::vector<Case> cases = {{false, false}, {true, false}};
    if (probed) {
        cases.push_back({false, true});
        cases.push_back({true, true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.array ? "array" : "2-D") + (c.storage ? " with storage" : " without storage"));
        s_device->m_hasTextureStorageMultisample = c.storage;
        TextureDesc desc;
        desc.width = desc.height = 16;
        desc.depth = c.array ? 3 : 1;
        desc.format = 7;
        desc.samples = 4;
        std::unique_ptr<Texture_OGL> texture;
        bool created = false;
        if (c.array) {
            auto t = std::make_unique<Texture2DArray_OGL>("MultisampleArray");
            created = t->CreateGL(desc, nullptr);
            texture = std::move(t);
        } else {
            auto t = std::make_unique<Texture2D_OGL>("Multisample");
            created = t->CreateGL(desc, nullptr);
            texture = std::move(t);
        }
        // Creation is the one step that should see the forced value; the assertions after this can
        // return early.
        s_device->m_hasTextureStorageMultisample = probed;
        ASSERT_TRUE(created);
        const uint32_t target = c.array ? GL_TEXTURE_2D_MULTISAMPLE_ARRAY : GL_TEXTURE_2D_MULTISAMPLE;
        EXPECT_EQ(texture->GetTarget(), target);
        // This parameter tells the two paths apart: GL sets it for textures made by the storage
        // calls and for no mutable ones.
        EXPECT_EQ(TexParam(target, texture->GetGLName(), GL_TEXTURE_IMMUTABLE_FORMAT), c.storage ? GL_TRUE : GL_FALSE);
        GLint samples = 0, depth = 0;
        glBindTexture(target, texture->GetGLName());
        glGetTexLevelParameteriv(target, 0, GL_TEXTURE_SAMPLES, &samples);
        glGetTexLevelParameteriv(target, 0, GL_TEXTURE_DEPTH, &depth);
        glBindTexture(target, 0);
        EXPECT_EQ(samples, 4);
        // A plain 2-D image reports depth 1, and the array reports its three layers.
        EXPECT_EQ(depth, desc.depth);
        // Picks up an error from the allocation as well as from the queries above.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(TextureTest, GenerateMipmapsRebuildsTheLevelsFromLevelZero) {
    TextureDesc desc;
    desc.width = desc.height = 16;
    desc.format = 7;
    desc.generateMipmaps = true;
    Texture2D_OGL texture("Regenerate");
    ASSERT_TRUE(texture.CreateGL(desc, nullptr));
    ASSERT_EQ(texture.GetLevelCount(), 5);
    // A solid image stays the same under any averaging filter, so the expected value does not
    // depend on how the driver scales down.
    const std::vector<uint8_t> solid(16 * 16 * 4, 0x5A);
    // Writes level 0 alone. The other levels had no pixels at creation, so the value can reach
    // them just through the call that follows.
    texture.UpdateRegion(0, 0, 0, 16, 16, 7, solid.data());
    texture.GenerateMipmaps();
    std::vector<uint8_t> smallest(4, 0);
    glBindTexture(GL_TEXTURE_2D, texture.GetGLName());
    // Level 4 of 16 x 16 is a single pixel, the last in the chain, and holds the colour only if
    // each step down was rebuilt.
    glGetTexImage(GL_TEXTURE_2D, 4, GL_RGBA, GL_UNSIGNED_BYTE, smallest.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(smallest, std::vector<uint8_t>(4, 0x5A));
}

// Anisotropy and the max level it leaves out, wrap R, and the sampler override's end, as GL
// holds them.
TEST_F(TextureTest, SamplerStatesReachGL) {
    TextureDesc desc;
    desc.width = desc.height = 512;  // ten levels
    desc.format = 7;
    desc.generateMipmaps = true;
    Texture2D_OGL texture("Sampled");
    ASSERT_TRUE(texture.CreateGL(desc, nullptr));
    ASSERT_EQ(texture.GetLevelCount(), 10);
    const uint32_t name = texture.GetGLName();
    if (s_device->m_hasAnisotropicFiltering && s_device->m_maxAnisotropy >= 16.0f) {
        struct Case {
            float anisotropy;
            int32_t maxLevel;
        };
        // The highest level is 9. An anisotropy of 8 leaves out one level and 16 leaves out two; 4
        // and below leave out none. The lower values come after 16 so that the maximum is also
        // seen to rise again.
        for (const Case c : {Case{8.0f, 8}, Case{16.0f, 7}, Case{1.0f, 9}, Case{2.0f, 9}, Case{4.0f, 9}}) {
            SamplerState s;
            s.m_anisotropy = c.anisotropy;
            texture.ApplySamplerState(s, false);
            GLfloat got = 0;
            glBindTexture(GL_TEXTURE_2D, name);
            glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &got);
            glBindTexture(GL_TEXTURE_2D, 0);
            EXPECT_EQ(got, c.anisotropy);
            EXPECT_EQ(TexParam(GL_TEXTURE_2D, name, GL_TEXTURE_MAX_LEVEL), c.maxLevel) << c.anisotropy;
        }
    }
    // The override ends when the texture is bound without a sampler.
    const DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
    texture.ApplySamplerState(states.m_defaultSampler, false);
    // The override shows up in the texture's own parameters, which is why TexParam can see it. A
    // location of -1 stands for no sampler uniform here.
    m_immediate->BindTexture(0, &texture, -1, &states.m_pointClampSampler);
    EXPECT_EQ(TexParam(GL_TEXTURE_2D, name, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    // An own state given while overridden waits for the override's end.
    SamplerState own = states.m_defaultSampler;
    own.m_wrapS = GL_REPEAT;
    texture.ApplySamplerState(own, false);
    EXPECT_EQ(TexParam(GL_TEXTURE_2D, name, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    m_immediate->BindTexture(0, &texture, -1, nullptr);
    EXPECT_EQ(TexParam(GL_TEXTURE_2D, name, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    // The filters are those of the default state set first, while the wrap mode below is the one
    // handed in during the override. Ending the override thus applies the latest own state.
    EXPECT_EQ(TexParam(GL_TEXTURE_2D, name, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(TexParam(GL_TEXTURE_2D, name, GL_TEXTURE_WRAP_S), GL_REPEAT);
    m_immediate->UnbindTexture(name);

    // Wrap R on a 3-D texture.
    Texture3D_OGL volume("Volume");
    TextureDesc vdesc;
    vdesc.width = vdesc.height = vdesc.depth = 4;
    vdesc.format = 7;
    ASSERT_TRUE(volume.CreateGL(vdesc, nullptr));
    EXPECT_EQ(TexParam(GL_TEXTURE_3D, volume.GetGLName(), GL_TEXTURE_WRAP_R), GL_CLAMP_TO_EDGE);
    SamplerState wrapR;
    wrapR.m_wrapR = GL_MIRRORED_REPEAT;
    volume.ApplySamplerState(wrapR, false);
    EXPECT_EQ(TexParam(GL_TEXTURE_3D, volume.GetGLName(), GL_TEXTURE_WRAP_R), GL_MIRRORED_REPEAT);
    // A depth texture starts point-clamped.
    Texture2D_OGL depth("Depth");
    TextureDesc ddesc;
    ddesc.width = ddesc.height = 4;
    ddesc.format = 15;
    ASSERT_TRUE(depth.CreateGL(ddesc, nullptr));
    EXPECT_EQ(TexParam(GL_TEXTURE_2D, depth.GetGLName(), GL_TEXTURE_MIN_FILTER), GL_NEAREST);
}

TEST_F(TextureTest, ReleaseDeletesTheNameAndUnbindsItsUnit) {
    TextureDesc desc;
    desc.width = desc.height = 4;
    desc.format = 7;
    auto texture = std::make_unique<Texture2D_OGL>("Released");
    ASSERT_TRUE(texture->CreateGL(desc, nullptr));
    const uint32_t name = texture->GetGLName();
    m_immediate->BindTexture(2, texture.get(), -1, nullptr);  // GL unit 3
    // Texture slot 2 is tracked at index 3, one higher, so the cached state is indexed by GL unit
    // and not by slot.
    ASSERT_EQ(m_immediate->m_state.m_textures[3], name);
    texture.reset();
    EXPECT_FALSE(glIsTexture(name));
    // GL drops its own binding when a bound texture is deleted, but this array is a copy. Left
    // stale, it could make a new texture with the same recycled name look bound already.
    EXPECT_EQ(m_immediate->m_state.m_textures[3], 0u);
    EXPECT_EQ(m_immediate->m_state.m_activeTextureUnit, 3u);
    GLint bound = -1;
    // Asks GL itself on unit 3, so that the cached state and the real one are both known to be
    // empty.
    glActiveTexture(GL_TEXTURE3);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
}

// The storage a texture takes counts every level, layer, face and sample, joins the process's
// total while the texture lives and leaves it on release or re-creation. Expected sizes are
// worked by hand from RGBA8's 4 bytes a texel.
TEST_F(TextureTest, StorageBytesCountEveryLevelLayerFaceAndSample) {
    const auto desc = [](int32_t w, int32_t h, int32_t depth, int32_t levels, bool mips, int32_t samples) {
        TextureDesc d;
        d.width = w;
        d.height = h;
        d.depth = depth;
        d.format = 7;
        d.levels = levels;
        d.generateMipmaps = mips;
        d.samples = samples;
        return d;
    };
    // Other textures may be alive already, so the checks below work with differences from this
    // value.
    const uint64_t before = Texture_OGL::TotalStorageBytes();
    // Owns its texture, which keeps every share in the total until the vector is cleared or the
    // texture is released.
    struct Case {
        const char* what;
        std::unique_ptr<Texture_OGL> texture;
        uint64_t bytes;
    };
    std::vector<Case> cases;
    {
        // 4096 + 1024 + 256 + 64 + 16 + 4 + 1 texels.
        auto t = std::make_unique<Texture2D_OGL>("Chain64");
        ASSERT_TRUE(t->CreateGL(desc(64, 64, 1, 0, true, 1), nullptr));
        cases.push_back({"full chain of 64 x 64", std::move(t), 5461 * 4});
    }
    {
        // 1000x600, 500x300, 250x150, 125x75, 62x37, 31x18, 15x9, 7x4, 3x2, 1x1: 799,897 texels.
        auto t = std::make_unique<Texture2D_OGL>("Chain1000");
        ASSERT_TRUE(t->CreateGL(desc(1000, 600, 1, 1, true, 1), nullptr));
        cases.push_back({"full chain of 1000 x 600", std::move(t), 799897 * 4});
    }
    {
        auto t = std::make_unique<Texture2D_OGL>("Multisample");
        ASSERT_TRUE(t->CreateGL(desc(64, 64, 1, 0, false, 4), nullptr));
        // 64 * 64 texels, four samples each, 4 bytes a sample: 65,536 bytes.
        cases.push_back({"four samples of 64 x 64", std::move(t), 64 * 64 * 4 * 4});
    }
    {
        auto t = std::make_unique<TextureCube_OGL>("Cube");
        ASSERT_TRUE(t->CreateGL(desc(16, 16, 1, 0, false, 1), nullptr));
        cases.push_back({"six faces of 16 x 16", std::move(t), 16 * 16 * 4 * 6});
    }
    {
        auto t = std::make_unique<Texture2DArray_OGL>("Array");
        ASSERT_TRUE(t->CreateGL(desc(8, 8, 3, 0, false, 1)));
        cases.push_back({"three layers of 8 x 8", std::move(t), 8 * 8 * 4 * 3});
    }
    uint64_t sum = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.texture->GetStorageBytes(), c.bytes);
        sum += c.bytes;
    }
    EXPECT_EQ(Texture_OGL::TotalStorageBytes() - before, sum);
    // Made again smaller, the first one's share shrinks to its new size.
    ASSERT_TRUE(static_cast<Texture2D_OGL*>(cases[0].texture.get())->CreateGL(desc(4, 4, 1, 0, false, 1), nullptr));
    // The old 21,844 bytes leave the total and a single 4 x 4 level adds 4 * 4 * 4 = 64. Adding
    // without subtracting first would count the texture twice.
    EXPECT_EQ(Texture_OGL::TotalStorageBytes() - before, sum - 5461 * 4 + 64);
    // Released by hand here and destroyed below. The final comparison fails if its 3,199,588 bytes
    // are taken off twice.
    cases[1].texture->Release();
    EXPECT_EQ(cases[1].texture->GetStorageBytes(), 0u);
    cases.clear();
    EXPECT_EQ(Texture_OGL::TotalStorageBytes(), before);
}

// The atlas texture listens to frames and to the device from its first creation until it goes.
TEST_F(TextureTest, AsyncTextureListensFromCreationUntilDestroyed) {
    const size_t frameListeners = s_device->GetFrameListenerCount();
    {
        AsyncTexture2D texture("Atlas");
        // Construction alone must not register; the first Create does.
        EXPECT_EQ(s_device->GetFrameListenerCount(), frameListeners);
        TextureDesc desc;
        desc.width = desc.height = 4;
        desc.format = 7;
        const std::vector<uint8_t> pixels(64, 0x33);
        TextureLevelData level{pixels.data(), 0, false};
        ASSERT_TRUE(texture.Create(desc, &level, pixels.size()));
        ASSERT_TRUE(texture.Create(desc, &level, pixels.size()));  // a second creation registers nothing more
        EXPECT_EQ(s_device->GetFrameListenerCount(), frameListeners + 1);
        // The qualified call asks for the device listener's registration, which is separate from
        // the frame listener counted above.
        EXPECT_TRUE(texture.IDeviceListener::IsRegistered());
        EXPECT_EQ(texture.GetGroup(), kDeviceGroupDefault);
        std::vector<uint8_t> got(64, 0);
        glBindTexture(GL_TEXTURE_2D, texture.GetGLName());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(got, pixels);
    }
    // The texture has left its scope, so its destructor must have taken the listener off; a
    // leftover entry would refer to a dead object.
    EXPECT_EQ(s_device->GetFrameListenerCount(), frameListeners);
}

}  // namespace
}  // namespace mrv
