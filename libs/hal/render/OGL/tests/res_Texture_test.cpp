// Textures on real GL: every pixel format the probe allows is created and updated by region,
// byte-exact on read-back, as 2-D, 3-D, cube and array textures; formats it does not allow are
// refused with a reason; a hand-encoded DXT1 block samples to its colours.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ResTestSupport.h"
#include "hal/render/OGL/PixelFormat.h"
#include "hal/render/OGL/TextureKinds_OGL.h"

namespace mrv {
namespace {

constexpr int32_t kSize = 8;    // texture side
constexpr int32_t kLayers = 2;  // 3-D depth and array layers

// Pixels every driver stores unchanged: finite floats and halves, packed floats with real
// exponents, and depth values that survive 24-bit storage.
std::vector<uint8_t> Pattern(PixelFormat f, uint32_t bytes) {
    std::vector<uint8_t> out(bytes);
    const auto put32 = [&](size_t i, uint32_t v) { std::memcpy(&out[i * 4], &v, 4); };
    switch (f) {
        case 1: case 2: case 5: case 11: case 10:
            for (size_t i = 0; i < bytes / 4; ++i) {
                const float v = static_cast<float>(i % 64) / 64.0f;
                std::memcpy(&out[i * 4], &v, 4);
            }
            break;
        case 3: case 4: case 9: case 21:
            for (size_t i = 0; i < bytes / 2; ++i) {
                const uint16_t v = static_cast<uint16_t>(0x3C00 + (i * 7) % 512);
                std::memcpy(&out[i * 2], &v, 2);
            }
            break;
        case 6:
            for (size_t i = 0; i < bytes / 4; ++i) {
                const uint32_t r = ((i % 29 + 1) << 6) | (i & 63), g = ((i % 27 + 2) << 6) | ((i * 3) & 63),
                               b = ((i % 25 + 3) << 5) | (i & 31);
                put32(i, r | (g << 11) | (b << 22));
            }
            break;
        case 12: case 15:
            for (size_t i = 0; i < bytes / 4; ++i) {
                put32(i, (i % 3) ? 0xFFFFFFFFu : 0u);
            }
            break;
        case 14:
            for (size_t i = 0; i < bytes / 4; ++i) {
                put32(i, ((static_cast<uint32_t>(i) * 2654435761u) & 0xFFFFFF00u) | (i & 0xFF));
            }
            break;
        default:
            for (size_t i = 0; i < bytes; ++i) {
                out[i] = static_cast<uint8_t>(i * 37 + 11);
            }
    }
    return out;
}

enum class Kind { Tex2D, Tex3D, Cube, Array };
const char* KindName(Kind k) {
    switch (k) {
        case Kind::Tex2D: return "2-D";
        case Kind::Tex3D: return "3-D";
        case Kind::Cube: return "cube";
        default: return "array";
    }
}
uint32_t KindTarget(Kind k) {
    switch (k) {
        case Kind::Tex2D: return GL_TEXTURE_2D;
        case Kind::Tex3D: return GL_TEXTURE_3D;
        case Kind::Cube: return GL_TEXTURE_CUBE_MAP;
        default: return GL_TEXTURE_2D_ARRAY;
    }
}

class TextureTest : public test::ResourceTest {
protected:
    // Level 0 of one image (a face, or every layer) as the driver holds it.
    static std::vector<uint8_t> ReadImage(uint32_t bindTarget, uint32_t imageTarget, uint32_t name, PixelFormat f,
                                          size_t bytes) {
        const PixelFormatInfo* info = GetPixelFormatInfo(f);
        std::vector<uint8_t> out(bytes + 64, 0xEE);
        glBindTexture(bindTarget, name);
        if (info->compressed) {
            glGetCompressedTexImage(imageTarget, 0, out.data());
        } else {
            glGetTexImage(imageTarget, 0, info->format, info->type, out.data());
        }
        glBindTexture(bindTarget, 0);
        EXPECT_EQ(out[bytes], 0xEE) << "the driver wrote past the image";
        out.resize(bytes);
        return out;
    }

    // Creates the kind in the format, clears it, writes one 4 x 4 region and compares.
    void CheckFormat(Kind kind, PixelFormat f) {
        const PixelFormatInfo* info = GetPixelFormatInfo(f);
        const uint32_t image = GetImageDataSize(kSize, kSize, f);
        const uint32_t region = GetImageDataSize(4, 4, f);
        const std::vector<uint8_t> zeros(image * kLayers, 0);
        const std::vector<uint8_t> pattern = Pattern(f, region);
        TextureDesc desc;
        desc.width = desc.height = kSize;
        desc.depth = kind == Kind::Tex3D || kind == Kind::Array ? kLayers : 1;
        desc.format = static_cast<int32_t>(f);
        std::string error;
        std::unique_ptr<Texture_OGL> texture;
        bool created = false;
        switch (kind) {
            case Kind::Tex2D: {
                auto t = std::make_unique<Texture2D_OGL>("Res2D");
                created = CreateTexture2D(*t, desc, zeros.data(), &error);
                texture = std::move(t);
                break;
            }
            case Kind::Tex3D: {
                auto t = std::make_unique<Texture3D_OGL>("Res3D");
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
                    UpdateTextureBoxGL(*t, 0, 0, 0, 0, kSize, kSize, kLayers, f, zeros.data());
                }
                texture = std::move(t);
                break;
            }
        }
        ASSERT_TRUE(created) << info->name << " " << KindName(kind) << ": " << error;
        const uint32_t name = texture->GetGLName();
        std::vector<uint8_t> expected(image * static_cast<uint32_t>(desc.depth), 0);
        // Where the 4 x 4 region at (4, 4) lands in a level: rows of pixels, or the fourth block.
        const auto place = [&](size_t base) {
            if (info->compressed) {
                std::memcpy(&expected[base + 3 * region], pattern.data(), region);
                return;
            }
            const size_t bpp = info->size, row = kSize * bpp;
            for (int y = 0; y < 4; ++y) {
                std::memcpy(&expected[base + (4 + y) * row + 4 * bpp], &pattern[y * 4 * bpp], 4 * bpp);
            }
        };
        switch (kind) {
            case Kind::Tex2D:
                UpdateTextureRegion(*texture, 0, 4, 4, 4, 4, f, pattern.data());
                place(0);
                EXPECT_EQ(ReadImage(GL_TEXTURE_2D, GL_TEXTURE_2D, name, f, image), expected) << info->name;
                break;
            case Kind::Tex3D:
            case Kind::Array:
                UpdateTextureBoxGL(*texture, 0, 4, 4, 1, 4, 4, 1, f, pattern.data());
                place(image);
                EXPECT_EQ(ReadImage(KindTarget(kind), KindTarget(kind), name, f, image * kLayers), expected)
                    << info->name << " " << KindName(kind);
                break;
            case Kind::Cube: {
                UpdateCubeFaceGL(static_cast<TextureCube_OGL&>(*texture), GL_TEXTURE_CUBE_MAP_POSITIVE_Y, 0, 4, 4, 4,
                                 4, f, pattern.data());
                const std::vector<uint8_t> blank(image, 0);
                for (uint32_t face = 0; face < 6; ++face) {
                    std::vector<uint8_t> want = blank;
                    if (face == 2) {
                        expected.assign(image, 0);
                        place(0);
                        want = expected;
                    }
                    EXPECT_EQ(ReadImage(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, name, f, image), want)
                        << info->name << " cube face " << face;
                }
                break;
            }
        }
        // Creating it again gives the old GL name back.
        if (kind == Kind::Array) {
            ASSERT_TRUE(static_cast<Texture2DArray_OGL&>(*texture).CreateGL(desc, &error));
            EXPECT_TRUE(texture->GetGLName() == name || !glIsTexture(name)) << "old name leaked";
        }
    }
};

TEST_F(TextureTest, EveryAllowedFormatUploadsByteExactByRegion) {
    int checked = 0;
    for (Kind kind : {Kind::Tex2D, Kind::Tex3D, Kind::Cube, Kind::Array}) {
        for (PixelFormat f = 1; f <= 32; ++f) {
            std::string why;
            if (!IsPixelFormatAllowed(f, KindTarget(kind), &why)) {
                EXPECT_FALSE(why.empty());
                continue;
            }
            CheckFormat(kind, f);
            ++checked;
        }
    }
    EXPECT_GT(checked, 60);
}

TEST_F(TextureTest, FormatsNotAllowedAreRefusedWithAReason) {
    std::string error;
    Texture2D_OGL none("None");
    TextureDesc desc;
    desc.width = desc.height = 4;
    desc.format = 0;
    EXPECT_FALSE(CreateTexture2D(none, desc, nullptr, &error));
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
    desc.format = 33;
    EXPECT_FALSE(CreateTexture2D(none, desc, nullptr, &error));
    desc.format = 15;  // depth
    Texture3D_OGL volume("Volume");
    desc.depth = 2;
    EXPECT_FALSE(volume.CreateGL(desc, nullptr, &error));
    EXPECT_NE(error.find("not a 3-D texture format"), std::string::npos) << error;
    EXPECT_EQ(volume.GetGLName(), 0u);
    // A capability the probe did not find refuses its formats.
    const bool s3tc = s_device->m_hasS3TC;
    s_device->m_hasS3TC = false;
    desc.depth = 1;
    desc.format = 25;
    EXPECT_FALSE(CreateTexture2D(none, desc, nullptr, &error));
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
    ASSERT_TRUE(CreateTexture2D(texture, desc, block, &why)) << why;
    const std::string fs = BuildGLSLHeader(GL_FRAGMENT_SHADER).str() +
                           "uniform sampler2D uTex;\nvoid main()\n{\n    gl_FragColor = texture2D(uTex, gl_FragCoord.xy / "
                           "4.0);\n}\n";
    ShaderProgram_OGL program("Sample");
    ASSERT_TRUE(program.CreateFromSource(test::PositionVertexText(), fs, test::PositionAttribute(), 1, 0));
    RenderTargetHandle target = MakeColourTarget(4, 4);
    const DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
    const int32_t location = program.GetUniformLocation(UniformName("uTex"));
    m_immediate->BindTexture(0, &texture, location, &states.m_pointClampSampler);
    glUseProgram(program.GetProgramName());
    glUniform1i(location, 1);  // binding unit 0 is GL unit 1
    test::FullScreenTriangle triangle;
    triangle.Draw(*m_immediate, program.GetProgramName());
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const std::array<uint8_t, 4> want =
                y < 2 ? std::array<uint8_t, 4>{255, 0, 0, 255} : std::array<uint8_t, 4>{0, 0, 255, 255};
            EXPECT_EQ(ReadPixel(x, y), want) << x << "," << y;
        }
    }
    m_immediate->BindRenderTarget(nullptr);
    m_immediate->UnbindTexture(texture.GetGLName());
}

TEST_F(TextureTest, LevelCounts) {
    TextureDesc desc;
    desc.width = 1000;
    desc.height = 600;
    desc.format = 7;
    desc.generateMipmaps = true;
    desc.levels = 0;
    EXPECT_EQ(TextureLevelCount(desc), 10);
    desc.format = 25;
    desc.levels = 3;
    EXPECT_EQ(TextureLevelCount(desc), 3);
    desc.samples = 4;
    EXPECT_EQ(TextureLevelCount(desc), 1);
}

}  // namespace
}  // namespace mrv
