// Component records of every version range and conditional field, read from files the record
// packer wrote from the component-record table (tools/recordpack/component_records.py).
#include <gtest/gtest.h>

#include <string>

#include "client/ui/components/ComponentRecord.h"
#include "client/ui/components/tests/ComponentTestSupport.h"
#include "client/values/ValueKind.h"

namespace mrv {
namespace {

// Reads component records from files and compares each decoded field with the value the file is
// known to hold. Read takes the header first, because its type and kind decide which component is
// created, and then fills that component from the body. It also requires the packet position to
// end at the file size, so a field read with the wrong width is noticed even when its value looks
// right. The last test cuts a good record at each length and expects the header or the body to
// refuse it.
PacketT LoadRecord(const std::string& name)
{
    PacketT packet = test::LoadRecordFile(name);
    EXPECT_NE(packet.Size(), 0u) << name;
    return packet;
}

// Takes the owner first, while the helper it calls takes the type first. The result is a data
// component, made without the factory or a client.
std::shared_ptr<Component> Create(void* owner, uint8_t type, uint16_t kind)
{
    return test::MakeDataComponent(type, owner, kind);
}

// Reads a whole record and expects it to end exactly at the file's end.
std::shared_ptr<Component> Read(const std::string& name, ComponentRecordHeader* headerOut = nullptr)
{
    PacketT file = LoadRecord(name);
    ComponentRecordHeader header;
    EXPECT_TRUE(ReadComponentRecordHeader(file, header)) << name;
    std::shared_ptr<Component> component = Create(nullptr, header.type, header.kind);
    EXPECT_NE(component, nullptr) << name;
    // An ASSERT cannot be used in a function that returns a value, so the null case is reported
    // above and left here by hand; the caller receives null.
    if (component == nullptr) return nullptr;
    EXPECT_TRUE(ReadComponentRecordBody(file, header, *component)) << name;
    EXPECT_EQ(file.position, file.Size()) << name;
    if (headerOut != nullptr) *headerOut = header;
    return component;
}

TEST(ComponentRecord, VersionRanges)
{
    // Reused by the reads below; each one overwrites it, so it has to be checked before the next
    // Read.
    ComponentRecordHeader header;
    auto legacy = Read("rec_legacy", &header);
    EXPECT_EQ(header.version, -1);
    EXPECT_EQ(legacy->type, 0);
    EXPECT_EQ(legacy->settings, 0x12345u);  // three bytes
    EXPECT_EQ(legacy->styleId, -1);
    EXPECT_EQ(legacy->hidden, 1);
    EXPECT_EQ(legacy->stopsHoverBelow, 1);  // from the container block, not from flag bit 1
    EXPECT_EQ(legacy->hoverCursor, 0xFFFF);
    EXPECT_EQ(legacy->params, nullptr);
    ASSERT_NE(legacy->hooks, nullptr);
    // The set of hooks grows with the version: the legacy record has neither 39 nor 50, version 5
    // has 39 but not 51, and rec_v6 has both 50 and 52.
    EXPECT_EQ(legacy->hooks->Find(39), nullptr);
    EXPECT_EQ(legacy->hooks->Find(50), nullptr);
    // The script ids in these files are 1000 plus the hook number, so hooks read in the wrong
    // order give a wrong id: hook 36 must give 1036.
    EXPECT_EQ(legacy->hooks->Find(36)->scriptId, 1036);
    EXPECT_EQ(legacy->hooks->Find(22)->scriptId, 1022);
    EXPECT_EQ(static_cast<ContainerData&>(*legacy).scrollHeight, 500);

    auto v5 = Read("rec_v5", &header);
    EXPECT_EQ(header.version, 5);
    EXPECT_EQ(header.kind, 1337);
    // The name comes back as UTF-8, where the accented letter takes the two bytes C3 A9.
    EXPECT_EQ(v5->name, "Caf\xc3\xa9 box");
    EXPECT_EQ(v5->kind, 1337);
    EXPECT_EQ(v5->settings, 0x7FFFFFu);
    EXPECT_EQ(v5->styleId, -1);
    EXPECT_EQ(v5->hoverCursor, 77);
    ASSERT_NE(v5->params, nullptr);
    EXPECT_EQ(v5->params->Find(0x10)->AsInt(), -5);
    EXPECT_EQ(v5->params->Find(3)->AsInt(), 9);
    EXPECT_EQ(v5->params->Find(0xABCDEF)->AsString(), "t\xc3\xa9xt");
    EXPECT_EQ(v5->hooks->Find(39)->scriptId, 1039);
    EXPECT_EQ(v5->hooks->Find(51), nullptr);
    EXPECT_EQ(v5->baseX, -4);
    EXPECT_EQ(v5->baseHeight, 70);

    auto v6 = Read("rec_v6", &header);
    EXPECT_EQ(v6->styleId, 12);
    // The highest bit is set, which three bytes could not carry, so reading the older width would
    // lose it.
    EXPECT_EQ(v6->settings, 0x80000001u);  // four bytes
    EXPECT_EQ(v6->stopsHoverBelow, 1);    // flag bit 1 from version 0 on
    EXPECT_EQ(v6->hooks->Find(50)->scriptId, 1050);
    EXPECT_EQ(v6->hooks->Find(52)->scriptId, 1052);
    EXPECT_TRUE(v6->name.empty());  // no name bit: the kind follows the type byte
}

TEST(ComponentRecord, LayoutAndOptions)
{
    auto aspect = Read("rec_ratio");
    EXPECT_EQ(aspect->widthMode, 4);
    EXPECT_EQ(aspect->heightMode, 0);
    EXPECT_EQ(aspect->xMode, 1);
    EXPECT_EQ(aspect->yMode, 2);
    EXPECT_EQ(aspect->aspectWidth, 16);
    EXPECT_EQ(aspect->aspectHeight, 9);
    // A record without an aspect width mode keeps the default of 1.
    EXPECT_EQ(Read("rec_v6")->aspectWidth, 1);

    auto three = Read("rec_ops_23");
    EXPECT_EQ(three->opBase, "Use");
    EXPECT_EQ(three->opTexts, (std::vector<std::string>{"Open", "Close", "Drop"}));
    // 65535 and -1 are different results: the first is a stored value that must not be turned into
    // the second.
    EXPECT_EQ(three->opCursors, (std::vector<int32_t>{65535, -1, 100}));
    EXPECT_EQ(three->bit0OpText, "Examine");
    EXPECT_EQ(three->dragThreshold, 1);
    EXPECT_EQ(three->dragDrawMode, 3);

    auto one = Read("rec_ops_10");
    EXPECT_TRUE(one->opTexts.empty());
    // The list is only as long as its highest index needs. Index 4 is set here, so there are five
    // entries and the four before it are filled with -1.
    EXPECT_EQ(one->opCursors, (std::vector<int32_t>{-1, -1, -1, -1, 5}));
    auto five = Read("rec_ops_05");
    EXPECT_EQ(five->opTexts.size(), 5u);
    EXPECT_TRUE(five->opCursors.empty());
    auto grow = Read("rec_ops_grow");
    // Entries 1 and 5 are set, so the list grows to six and the gap between them is filled with
    // -1.
    EXPECT_EQ(grow->opCursors, (std::vector<int32_t>{-1, 7, -1, -1, -1, 9}));

    auto target = Read("rec_target");
    EXPECT_EQ(target->targetParam, -1);
    EXPECT_EQ(target->targetOptionCursor, 33);
    EXPECT_EQ(target->targetModeCursor, 44);
    auto param = Read("rec_target_param");
    EXPECT_EQ(param->targetParam, 12);
    auto none = Read("rec_no_target");
    EXPECT_EQ(none->targetParam, -1);
    // Without a target block the cursor is 0xFFFF, not the -1 that targetParam uses.
    EXPECT_EQ(none->targetOptionCursor, 0xFFFF);

    auto marker = Read("rec_marker");
    EXPECT_EQ(marker->params->Find(5)->AsString(), "");
    EXPECT_EQ(marker->params->Find(6)->AsString(), "x");

    // A key listed again replaces its value, the string list after the integer one.
    auto twice = Read("rec_params_twice");
    ASSERT_NE(twice->params, nullptr);
    // Keys 7, 8 and 9 count once each, however often they are listed.
    EXPECT_EQ(twice->params->Size(), 3u);
    ASSERT_NE(twice->params->Find(7), nullptr);
    EXPECT_EQ(twice->params->Find(7)->Kind(), GetIntValueKind());
    EXPECT_EQ(twice->params->Find(7)->AsInt(), 2);
    ASSERT_NE(twice->params->Find(8), nullptr);
    EXPECT_EQ(twice->params->Find(8)->Kind(), GetStringValueKind());
    EXPECT_EQ(twice->params->Find(8)->AsString(), "x");
    ASSERT_NE(twice->params->Find(9), nullptr);
    EXPECT_EQ(twice->params->Find(9)->AsString(), "b");

    auto child = Read("rec_child");
    EXPECT_EQ(child->parentIndex, 0);
    EXPECT_EQ(child->hidden, 1);
}

TEST(ComponentRecord, HooksAndKeys)
{
    auto hooks = Read("rec_hooks");
    ASSERT_NE(hooks->hooks, nullptr);
    const ComponentHook* four = hooks->hooks->Find(4);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->scriptId, 40);
    EXPECT_TRUE(four->arguments.Empty());
    const ComponentHook* six = hooks->hooks->Find(6);
    ASSERT_NE(six, nullptr);
    ASSERT_EQ(six->arguments.Size(), 2u);
    EXPECT_EQ(six->arguments[0].AsInt(), -9);
    EXPECT_FALSE(six->arguments[1].HasValue());
    EXPECT_EQ(hooks->hooks->Find(38), nullptr);  // script -2: kept but absent
    // Hooks 4, 6 and 38 are stored; the record of 38 is counted although Find does not return it.
    EXPECT_EQ(hooks->hooks->records.Size(), 3u);
    EXPECT_EQ(hooks->hooks->triggerLists[1].Size(), 2u);
    EXPECT_EQ(hooks->hooks->triggerLists[4][0], 4);
    EXPECT_TRUE(hooks->hooks->triggerLists[5].Empty());

    EXPECT_EQ(Read("rec_keys_zero")->opKeys, nullptr);
    EXPECT_EQ(Read("rec_no_hooks")->hooks, nullptr);

    auto keys = Read("rec_keys");
    ASSERT_NE(keys->opKeys, nullptr);
    const OpKeyTable& table = *keys->opKeys;
    EXPECT_EQ(table.retained, 1);
    EXPECT_EQ(table.keyCodes[0], (std::vector<int32_t>{65, 66}));
    // Codes and masks are paired by position: key 65 goes with mask 1 and key 66 with mask 2.
    EXPECT_EQ(table.modifierMasks[0], (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(table.repeatInterval[0], -1);  // the last record's 0xFFF
    EXPECT_EQ(table.keyCodes[10], std::vector<int32_t>{9});
    EXPECT_EQ(table.repeatInterval[10], 7);
    // Only slots 0 and 10 have keys; those between them must stay empty, which shows that slot
    // numbers are not packed together.
    for (int slot = 1; slot < 10; ++slot) EXPECT_TRUE(table.keyCodes[slot].empty()) << slot;
}

TEST(ComponentRecord, RecordsThatEndEarlyAreRefused)
{
    PacketT file = LoadRecord("rec_cut_end");
    ComponentRecordHeader header;
    ASSERT_TRUE(ReadComponentRecordHeader(file, header));
    auto component = Create(nullptr, header.type, header.kind);
    EXPECT_FALSE(ReadComponentRecordBody(file, header, *component));

    // Every cut of a full record is refused, and no read passes the end.
    const PacketT full = LoadRecord("rec_v5");
    for (size_t cut = 0; cut < full.Size(); ++cut) {
        // The buffer is exactly as long as the cut, so the position check below is made against
        // the shortened size.
        PacketT part(cut);
        // At cut 0 there is nothing to copy, and the data pointers may not be valid arguments for
        // memcpy.
        if (cut > 0) std::memcpy(part.Data(), full.Data(), cut);
        ComponentRecordHeader h;
        // A cut inside the header is already refused here, which counts as a pass; there is no
        // type to create a component from.
        if (!ReadComponentRecordHeader(part, h)) continue;
        auto c = Create(nullptr, h.type, h.kind);
        ASSERT_NE(c, nullptr);
        EXPECT_FALSE(ReadComponentRecordBody(part, h, *c)) << cut;
        EXPECT_LE(part.position, part.Size());
    }
}

}  // namespace
}  // namespace mrv
