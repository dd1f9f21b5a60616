// The light a model sprite is drawn with, read back on Mesa: the standard box (model file 100)
// drawn with an empty post-processing chain, so that the frame shows the render as it was lit.
// Each fragment is lit on its own, so its faces shade across from corner to corner by where the
// sun stands; model_sprite_expected.py shade works the bounds of every sampled pixel from the
// vertex colours, the turned normals and the sun's direction and intensities: the ambient light
// alone on faces the sun does not reach, at least ambient and diffuse light on the others (their
// specular term is left out of the check).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/renderer/lighting/SHIrradiance.h"
#include "client/renderer/models/Model.h"
#include "client/ui/components/Components.h"
#include "client/ui/components/tests/ModelComponentTestSupport.h"
#include "core/math/Colour.h"

namespace mrv {
namespace {

using test::kBoxModel;

// The script's bounds of a pixel: without and with the largest specular term the sun can add.
struct ShadedPixel {
    int32_t x, y;
    float low[3], high[3];
};

// The script's pixels for the box seen at (pitch, yaw) under a white light whose sunlight
// travels along `sunlight`.
std::vector<ShadedPixel> ScriptShade(int32_t zoom, int32_t pitch, int32_t yaw, const float sunlight[3], float ambient,
                                     float sun)
{
    std::ostringstream arguments;
    arguments << "shade " << kBoxModel << " " << zoom << " " << pitch << " " << yaw << " 0 " << sunlight[0] << " "
              << sunlight[1] << " " << sunlight[2] << " " << ambient << " " << sun;
    // The colour table's entries for the box's colours: its brightness exponent is drawn at
    // random when it is built.
    std::istringstream faces(test::RunModelSpriteScript("face " + std::to_string(kBoxModel) + " 250 0 0 0"));
    std::string line;
    while (std::getline(faces, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word != "colours") continue;
        for (uint32_t colour; words >> colour;) arguments << " " << colour << ":" << HslToRgbLookup(colour);
    }
    std::istringstream in(test::RunModelSpriteScript(arguments.str()));
    std::vector<ShadedPixel> pixels;
    std::string word;
    for (ShadedPixel p{}; in >> word >> p.x >> p.y >> p.low[0] >> p.low[1] >> p.low[2] >> p.high[0] >> p.high[1] >> p.high[2];) {
        pixels.push_back(p);
    }
    return pixels;
}

class ModelSpriteLightingDraw : public test::ModelComponentFixture {
protected:
    void TearDown() override
    {
        ModelSpriteLighting::Reset();
        test::ModelComponentFixture::TearDown();
    }
};

// How the lighting record stands when the box is drawn.
enum class LightingSetup {
    kReset,             // the record reset
    kOwnLighting,       // a lighting of its own set
    kOwnThenComponent,  // the same set, then another model component made
};

// A lighting a script might set: dim ambient and another sun. The sunlight takes the
// record's direction negated and normalised.
ModelSpriteLighting OwnLighting()
{
    ModelSpriteLighting l;
    l.ambientIntensity = 0.75f;
    l.sunIntensity = 1.5f;
    l.lightDirection[0] = 30.0f;
    l.lightDirection[1] = 40.0f;
    l.lightDirection[2] = -20.0f;
    return l;
}

TEST_F(ModelSpriteLightingDraw, TheSunStandsWhereTheRecordPutsItAndANewComponentPutsBackTheReset)
{
    const struct Case {
        const char* what;
        LightingSetup setup;
        float sunlight[3];  // the way the sunlight travels
        float ambient, sun;
    } cases[] = {
        // The reset record's direction (-50, 10, -50) negated: normalise(50, -10, 50).
        {"the reset lighting", LightingSetup::kReset, {50.0f, -10.0f, 50.0f}, 2.0f, 2.5f},
        {"a lighting of its own", LightingSetup::kOwnLighting, {-30.0f, -40.0f, 20.0f}, 0.75f, 1.5f},
        {"a model component made after it", LightingSetup::kOwnThenComponent, {50.0f, -10.0f, 50.0f}, 2.0f, 2.5f},
    };
    const struct View {
        const char* what;
        int32_t pitch, yaw;
    } views[] = {{"front and top", kPitch, 0}, {"two sides and the top", 64, 256}};

    auto model = Component(1, kBoxModel);
    ASSERT_TRUE(DrawnWithin(*model, 30000));
    // A flat irradiance: the ambient colour the same whatever the normal.
    SHIrradianceTerms flat;
    std::memset(flat.terms, 0, sizeof flat.terms);
    for (int channel = 0; channel < 3; ++channel) flat.terms[channel][3] = 1.0f;
    model->drawnModel->irradiance = flat;
    for (const View& view : views) {
        SCOPED_TRACE(view.what);
        model->pitch = view.pitch;
        model->yaw = view.yaw;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ModelSpriteLighting::Reset();
            if (c.setup != LightingSetup::kReset) ModelSpriteLighting::Set(OwnLighting());
            if (c.setup == LightingSetup::kOwnThenComponent) {
                const ModelComponent other(nullptr, 0, nullptr, nullptr);
            }
            DrawFrame(*model);
            const std::vector<test::Pixel> frame = Pixels();
            const std::vector<ShadedPixel> expected = ScriptShade(kZoom, view.pitch, view.yaw, c.sunlight, c.ambient, c.sun);
            ASSERT_GT(expected.size(), 100u);
            // Channels the light leaves short of either end; the others are clamped and tell
            // nothing of the direction. Where the sun does not reach the face both bounds are
            // the ambient light alone.
            int32_t compared = 0, unlit = 0, wrong = 0;
            for (const ShadedPixel& p : expected) {
                const test::Pixel got = At(frame, p.x, p.y);
                for (int ch = 0; ch < 3; ++ch) {
                    if (p.low[ch] < 6.0f || p.high[ch] > 249.0f) continue;
                    ++compared;
                    unlit += p.high[ch] == p.low[ch] ? 1 : 0;
                    // The specular term on lit faces is not modelled: there only the least
                    // light the direction gives is checked.
                    const bool lit = p.high[ch] != p.low[ch];
                    if (float(got[ch]) >= p.low[ch] - 4.0f && (lit || float(got[ch]) <= p.high[ch] + 4.0f)) continue;
                    if (++wrong <= 5) {
                        ADD_FAILURE() << "(" << p.x << ", " << p.y << ") channel " << ch << ": " << int32_t(got[ch])
                                      << ", want " << p.low[ch] << " to " << p.high[ch];
                    }
                }
            }
            EXPECT_GT(unlit, 0) << "some face the sun does not reach";
            EXPECT_GT(compared, 300);
            EXPECT_EQ(wrong, 0) << "of " << compared;
        }
    }
}

}  // namespace
}  // namespace mrv
