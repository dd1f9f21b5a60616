// Image helpers of the effect tests: post_expected.py's image blocks, textures made from them
// or from float texels, and comparisons of read-back pixels within a tolerance.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PostChainFixture.h"

namespace mrv::test {

// Every image block of a post_expected.py output, in order.
inline std::vector<ExpectedImage> ExpectedImages(const std::string& args) {
    std::istringstream in(PostExpected(args));
    std::vector<ExpectedImage> images;
    ExpectedImage image;
    while (ReadImage(in, image)) {
        images.push_back(image);
    }
    return images;
}

// A 2-D texture of `format` made on the render thread from level-0 texels (bottom row first).
inline std::unique_ptr<Texture2D_OGL> MakeTexture(DeferredRenderContext_OGL& c, int32_t w, int32_t h,
                                                  int32_t format, const void* texels, const char* name = "TestImage") {
    auto texture = std::make_unique<Texture2D_OGL>(name);
    TextureDesc desc;
    desc.width = w;
    desc.height = h;
    desc.format = format;
    EXPECT_TRUE(c.ExecuteAndWait([&](DeferredRenderContext_OGL&) { EXPECT_TRUE(texture->CreateGL(desc, texels)); })
                    .value);
    return texture;
}

inline std::unique_ptr<Texture2D_OGL> MakeTexture(DeferredRenderContext_OGL& c, const ExpectedImage& image) {
    return MakeTexture(c, image.width, image.height, 7, image.pixels.data());
}

// A flat RGBA32F (format 1) texture.
inline std::unique_ptr<Texture2D_OGL> MakeFlatFloatTexture(DeferredRenderContext_OGL& c, int32_t w, int32_t h,
                                                           float r, float g, float b, float a) {
    std::vector<float> texels;
    for (int32_t i = 0; i < w * h; ++i) {
        texels.insert(texels.end(), {r, g, b, a});
    }
    return MakeTexture(c, w, h, 1, texels.data(), "FlatScene");
}

// Counts texels off by more than `tolerance` in any channel and reports the first few.
inline int32_t CountMismatches(const std::vector<Pixel>& got, const ExpectedImage& want, int32_t tolerance,
                               const std::string& label) {
    EXPECT_EQ(got.size(), want.pixels.size()) << label;
    int32_t bad = 0;
    for (size_t i = 0; i < std::min(got.size(), want.pixels.size()); ++i) {
        for (int ch = 0; ch < 4; ++ch) {
            if (std::abs(int(got[i][ch]) - int(want.pixels[i][ch])) > tolerance) {
                if (bad < 4) {
                    ADD_FAILURE() << label << ": texel (" << i % size_t(want.width) << ", " << i / size_t(want.width)
                                  << ") channel " << ch << " is " << int(got[i][ch]) << ", want "
                                  << int(want.pixels[i][ch]);
                }
                ++bad;
                break;
            }
        }
    }
    return bad;
}

}  // namespace mrv::test
