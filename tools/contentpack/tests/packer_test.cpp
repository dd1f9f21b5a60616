// The packer's own encoders where a wrong byte would still decode: smart values, name hashes,
// hex text; and the standard fixture's manifest file against the manifest the packer builds.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include <filesystem>
#include <fstream>

#include "Bytes.h"
#include "Manifest.h"
#include "StandardSet.h"

namespace mrv::contentpack {
namespace {

TEST(ContentPackBytes, SmartValuesTakeTwoOrFourBytes)
{
    struct Case {
        uint32_t value;
        Bytes bytes;
    };
    const Case cases[] = {
        {0, {0x00, 0x00}},
        {0x7FFF, {0x7F, 0xFF}},
        {0x8000, {0x80, 0x00, 0x80, 0x00}},
        {40000, {0x80, 0x00, 0x9C, 0x40}},
        {0x7FFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        Bytes out;
        PutSmart(out, c.value);
        EXPECT_EQ(out, c.bytes) << c.value;
    }
    Bytes out;
    EXPECT_THROW(PutSmart(out, 0x80000000u), PackError);
}

TEST(ContentPackBytes, NameHashAndHexText)
{
    EXPECT_EQ(NameHash("main"), 3343801);
    EXPECT_EQ(NameHash(""), 0);
    EXPECT_EQ(FromHex("0aFf 10"), (Bytes{0x0A, 0xFF, 0x10}));
    for (const char* bad : {"0", "0g", "a b", "abc"}) {
        EXPECT_THROW(FromHex(bad), PackError) << bad;
    }
}

TEST(ContentPackStandard, WrittenManifestIsTheOnePacked)
{
    std::filesystem::path dir(MRV_CONTENT_STANDARD_DIR);
    std::ifstream in(dir / "manifest.json");
    ASSERT_TRUE(in) << dir;
    Json::Value written;
    std::string errors;
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &written, &errors)) << errors;
    // Compared as text: a parsed number is signed where the builder made it unsigned.
    Json::StreamWriterBuilder writer;
    Json::Value description;
    std::ifstream described(dir / "description" / "description.json");
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), described, &description, &errors)) << errors;
    EXPECT_EQ(Json::writeString(writer, written), Json::writeString(writer, StandardManifest(1, description)));

    Manifest manifest = LoadManifest((dir / "manifest.json").string());
    EXPECT_EQ(manifest.archiveCount, 61u);
    // Count byte, 80 bytes per archive, a 512-byte signature, behind the 5-byte header.
    EXPECT_EQ(std::filesystem::file_size(dir / "master.bin"), 5u + 1 + 61 * 80 + 512);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(MRV_CONTENT_KEYS_DIR) / "keys"));
}

}  // namespace
}  // namespace mrv::contentpack
