// Runs the probe program and compares its driver texts with glxinfo's core-profile lines.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "GlxInfo.h"

namespace mrv {
namespace {

// The probe's "name = value" lines.
std::map<std::string, std::string> ProbeValues(const std::string& output) {
    std::map<std::string, std::string> values;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(": ");
        const size_t equals = line.find(" = ");
        if (line.rfind("description ", 0) == 0 && colon != std::string::npos) {
            values[line.substr(0, colon)] = line.substr(colon + 2);
        } else if (equals != std::string::npos) {
            values[line.substr(0, equals)] = line.substr(equals + 3);
        }
    }
    return values;
}

// The device started on a driver made to report another GL_VENDOR text (Mesa's force_gl_vendor):
// the vendor code the started device holds for it.
TEST(ProbeProgramTest, TheStartedDeviceTakesItsVendorCodeFromTheVendorText) {
    struct Case {
        const char* text;
        const char* code;
    } cases[] = {
        {"Apple", "0"}, {"Innotek GmbH", "1"}, {"NVIDIA Corporation", "2"}, {"Imagination Technologies", "3"},
        {"Intel with ARM inside", "5"}, {"Mesa Intel", "-1"},
    };
    for (const Case& c : cases) {
        const std::string output =
            test::RunCommand(std::string("force_gl_vendor='") + c.text + "' " + HAL_PROBE_PATH + " 2>&1");
        std::map<std::string, std::string> values = ProbeValues(output);
        ASSERT_EQ(values["description 2"], c.text) << output;
        EXPECT_EQ(values["gpu vendor code"], c.code) << c.text;
    }
}

// A driver that offers no 3.2 core profile (Mesa held at 3.0): the device does not start, and
// standard error carries the driver's reason, whatever it is; a driver that offers it says none.
TEST(ProbeProgramTest, AContextTheDriverRefusesIsReportedWithItsReason) {
    struct Case {
        const char* environment;
        bool refused;
    } cases[] = {{"MESA_GL_VERSION_OVERRIDE=3.0 ", true}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment);
        const std::string output = test::RunCommand(std::string(c.environment) + HAL_PROBE_PATH + " 2>&1");
        const size_t at = output.find("Failed to init GL context");
        EXPECT_EQ(at != std::string::npos, c.refused) << output;
        if (c.refused && at != std::string::npos) {
            const std::string line = output.substr(at, output.find('\n', at) - at);
            EXPECT_GT(line.size(), std::string("Failed to init GL context: ").size()) << line;
        }
    }
}

TEST(ProbeProgramTest, DescriptionsAgreeWithGlxinfo) {
    const test::GlxInfo glx = test::ReadGlxInfo();
    ASSERT_TRUE(glx.ok) << "glxinfo gave no core-profile lines";
    const std::string output = test::RunCommand(std::string(HAL_PROBE_PATH) + " 2>&1");
    std::map<std::string, std::string> values = ProbeValues(output);
    ASSERT_TRUE(values.count("description 5")) << output;
    EXPECT_EQ(values["description 0"], "OpenGL  (CGL)");
    EXPECT_EQ(values["description 2"], glx.vendor);
    EXPECT_EQ(values["description 3"], glx.renderer);
    EXPECT_EQ(values["description 1"], glx.coreVersion);
    EXPECT_EQ(values["description 4"], glx.coreVersion);
    std::set<std::string> extensions;
    std::istringstream words(values["description 5"]);
    std::string word;
    while (words >> word) {
        extensions.insert(word);
    }
    EXPECT_EQ(extensions, glx.coreExtensions);
    EXPECT_EQ(values["m_glslVersionString"], glx.coreGlslVersion);
    EXPECT_EQ(values["deferred"], "1");
    EXPECT_EQ(values["m_gpuVendor"], "Other") << "Mesa/X.org is none of the named vendors";
    EXPECT_EQ(values["m_hasSyncObjects"], "1");
    EXPECT_EQ(values["m_renderableFormat24"], "1");
}

}  // namespace
}  // namespace mrv
