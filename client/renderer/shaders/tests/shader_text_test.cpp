// The stored shader texts as the store hands them out: names, include expansion, the cache and
// the stand-alone stage form.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "client/renderer/shaders/ShaderSourceStore.h"

namespace mrv {
namespace {

// Binary mode keeps the bytes as they are on disk, so the comparisons with the store's texts also
// cover line ends. The stream's state is not tested: a file that cannot be opened yields an empty
// string.
std::string FileText(const std::string& name) {
    std::ifstream in(std::string(MRV_SHADER_TEXTS_DIR) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ShaderSourceStoreTest, NamesDecodeInOrderAndOutsideTheTableNothingIsFound) {
    std::string name;
    ASSERT_TRUE(ShaderSourceStore::DecodeName(name, ShaderSourceStore::GetName(0)));
    EXPECT_EQ(name, "ALUPerf.fs");
    ASSERT_TRUE(ShaderSourceStore::DecodeName(name, ShaderSourceStore::GetName(41)));
    EXPECT_EQ(name, "PackUtils.inc");
    ASSERT_TRUE(ShaderSourceStore::DecodeName(name, ShaderSourceStore::GetName(113)));
    EXPECT_EQ(name, "lighting/brdf/VisFunc.inc");
    EXPECT_STREQ(ShaderSourceStore::GetName(114), "ResourceNotFound");
    EXPECT_STREQ(ShaderSourceStore::GetName(-1), "ResourceNotFound");
    // The start value "x" gives the check its meaning: an empty result shows that Decode replaced
    // the string and did not just leave it alone.
    std::string text = "x";
    ShaderSourceStore::Decode(text, 114);
    EXPECT_EQ(text, "") << "the literal does not inflate";
    EXPECT_FALSE(ShaderSourceStore::DecodeName(name, "!abc"));
}

TEST(ShaderSourceStoreTest, IncludesAreExpandedInPlaceAndTheCacheDecodesAgainAfterClearing) {
    const std::string common = FileText("Common.inc");
    EXPECT_EQ(ShaderSourceStore::GetSource(6), common);
    std::string pack = FileText("PackUtils.inc");
    const std::string directive = "#include\"Common.inc\"";
    ASSERT_NE(pack.find(directive), std::string::npos);
    // One occurrence is replaced and the bytes around it stay, so index 41 must equal its file
    // with Common.inc standing exactly where the directive was, without added line breaks or
    // markers.
    pack.replace(pack.find(directive), directive.size(), common);
    EXPECT_EQ(ShaderSourceStore::GetSource(41), pack);
    const char* first = ShaderSourceStore::GetSource(41);
    // Both sides are char pointers, so this compares addresses, not contents. After ClearCache the
    // saved pointer is not used again, and the text is compared by content because it may lie
    // elsewhere.
    EXPECT_EQ(ShaderSourceStore::GetSource(41), first) << "the cached text itself";
    ShaderSourceStore::ClearCache();
    EXPECT_EQ(std::string(ShaderSourceStore::GetSource(41)), pack);
    // Empty texts stay uncached and decode again each time; a text without includes is its file.
    EXPECT_STREQ(ShaderSourceStore::GetSource(60), "");
    EXPECT_STREQ(ShaderSourceStore::GetSource(61), "");
    EXPECT_EQ(ShaderSourceStore::GetSource(93), FileText("SkyBox.fs"));
    EXPECT_NE(FileText("SkyBox.fs").find("gl_FragColor"), std::string::npos);
}

TEST(ShaderSourceStoreTest, FormatSourceWritesStagesOnlyForStageNames) {
    std::string out = "x";
    ShaderSourceStore::FormatSource(out, 41);
    EXPECT_EQ(out, "") << "an .inc is no stage";
}

}  // namespace
}  // namespace mrv
