// The standard content's menu defaults, written by the content description's record packer and
// decoded by the defaults records: the click conditions drive the build (a left press runs the
// default entry, a right press opens the box), the menu font and the trailing icon slot.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "client/config/records/DefaultsRecords.h"
#include "client/ui/menu/tests/MenuTestSupport.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

std::string RunCommand(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

PacketT Record(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PacketT packet(bytes.size());
    std::copy(bytes.begin(), bytes.end(), packet.Data());
    return packet;
}

class StandardMenuDefaults : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new std::string(test::MakeTempDirRemovedAtExit("mrv_menu_defaults"));
        RunCommand(std::string("/usr/bin/python3 -B " MRV_STANDARD_BUILD " ") + *s_dir + " > /dev/null");
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static std::string* s_dir;
};
std::string* StandardMenuDefaults::s_dir = nullptr;

TEST_F(StandardMenuDefaults, TheConditionsSelectOnALeftPressAndOpenOnARightOne)
{
    auto conditions = std::make_unique<TaggedValueDefaults>();
    PacketT group7 = Record(*s_dir + "/records/a28_g7_f0.dat");
    RecordDecodeError error;
    ASSERT_TRUE(conditions->Decode(group7, &error)) << error.Text();

    test::MenuFont font;
    ASSERT_TRUE(font.Load());
    test::MenuTestHost host;
    host.font = font.font;
    host.conditions = std::move(conditions);
    Minimenu menu(nullptr, &host);
    menu.OnMainStateChange(0, 30);
    auto file = [&] {
        menu.Clear(false);
        menu.AddEntry("Walk here", "", -1, GetMinimenuAction(23), nullptr, 0, 0, 1, 1, true, false, -1, false, false,
                      nullptr, false, 3);
        menu.AddEntry("Face here", "", -1, GetMinimenuAction(60), nullptr, 0, 0, 1, 1, true, false, -1, false, false,
                      nullptr, false, 3);
    };
    host.Press(2, 100, 100);
    file();
    menu.Build();
    EXPECT_TRUE(menu.IsOpen()) << "a right press opens";
    // A left press inside the box on the top row chooses it.
    host.Press(0, float(menu.MainBox().x + 2), float(menu.MainBox().y + font.ascent + 6 + 1));
    menu.Build();
    EXPECT_FALSE(menu.IsOpen());
    EXPECT_EQ(menu.CrossKind(), 1) << "face here ran";
    // A left press with the box closed runs the default entry.
    host.Press(0, 30, 40);
    file();
    menu.Build();
    EXPECT_FALSE(menu.IsOpen());
    EXPECT_EQ(menu.CrossX(), 30);
}

TEST_F(StandardMenuDefaults, TheMenuFontAndTheTrailingIconSlot)
{
    const std::string wanted = RunCommand("cd " MRV_CONTENT_STANDARD_SOURCE " && /usr/bin/python3 -B -c "
                                   "'import content; print(content.MENU_FONT, content.TRAILING_ICON_SPRITE)'");
    std::istringstream in(wanted);
    int32_t menuFont = -2, trailingIcon = -2;
    ASSERT_TRUE(in >> menuFont >> trailingIcon) << wanted;
    ClientDefaults defaults;
    PacketT group3 = Record(*s_dir + "/records/a28_g3_f0.dat");
    RecordDecodeError error;
    ASSERT_TRUE(defaults.Decode(group3, &error)) << error.Text();
    EXPECT_EQ(defaults.op24Value, menuFont);
    EXPECT_EQ(defaults.op22MoreIds[3], trailingIcon) << "opcode 22 id 9";
    EXPECT_TRUE(defaults.menuShowsSingleEntry);
}

}  // namespace
}  // namespace mrv
