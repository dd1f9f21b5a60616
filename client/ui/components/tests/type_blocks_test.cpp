// The property blocks of every type and version, read from record files the record packer
// wrote from the type-block table (tools/recordpack/component_blocks.py holds the values).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "client/ui/components/tests/ComponentTestSupport.h"

namespace mrv {
namespace {

using test::Concrete;

// An empty record is reported by name here, but the check does not stop the test, so the packet is
// returned and decoded all the same.
PacketT LoadRecord(const std::string& name)
{
    PacketT packet = test::LoadRecordFile(name);
    EXPECT_NE(packet.Size(), 0u) << name;
    return packet;
}

// Decodes a record and expects the position at its end.
template <typename T>
std::unique_ptr<T> DecodeRecord(const std::string& name, int32_t version, int type,
                                const std::function<void(Component&)>& prepare = nullptr)
{
    // T must fit the type number, because the component is created from the number alone. A failed
    // check below does not end the call either, so the caller may receive a partly decoded
    // component.
    PacketT packet = LoadRecord(name);
    std::unique_ptr<Component> component = test::MakeDataComponent(uint8_t(type));
    // This has to run before Decode, since what a model block holds depends on modes already set
    // in the component.
    if (prepare) prepare(*component);
    EXPECT_TRUE(component->Decode(packet, version)) << name;
    // Ending exactly at the size catches a field read too wide, too narrow or not at all, even
    // when the values happen to look right.
    EXPECT_EQ(packet.position, packet.Size()) << name;
    EXPECT_FALSE(packet.Failed()) << name;
    // The downcast is unchecked. Ownership passes straight from the released pointer to the new
    // one.
    return std::unique_ptr<T>(static_cast<T*>(component.release()));
}

// With both size modes set, a model block also supplies the reference width and height; decoded
// without them, as edge_model_plain is below, the reference width stays 0.
void ModelModes(Component& c)
{
    c.widthMode = 1;
    c.heightMode = 2;
}

TEST(TypeBlocks, EveryTypeAndVersionEndsAtItsEnd)
{
    const int types[] = {0, 3, 4, 5, 6, 9, 10, 11, 12, 13, 15, 16};
    const int versions[] = {-1, 0, 2, 3, 6, 7};
    // Twelve types at six versions give 72 records. Version -1 is spelled m1 in the names, as in
    // block_t4_vm1.
    for (int version : versions) {
        for (int type : types) {
            const std::string name =
                "block_t" + std::to_string(type) + "_v" + (version < 0 ? "m1" : std::to_string(version));
            SCOPED_TRACE(name);
            auto component = DecodeRecord<Component>(name, version, type, type == 6 ? ModelModes : nullptr);
            ASSERT_NE(component, nullptr);
            EXPECT_EQ(component->type, type);
        }
    }
}

TEST(TypeBlocks, SubBlocksByVersion)
{
    for (int version : {-1, 0, 2, 3, 6, 7}) {
        const std::string v = version < 0 ? "m1" : std::to_string(version);
        SCOPED_TRACE(version);
        auto text = DecodeRecord<TextData>("block_t4_v" + v, version, 4);
        EXPECT_EQ(text->textStyle.fontId, 300);
        // The expected text is UTF-8, where the accented letter takes the two bytes C3 A9.
        EXPECT_EQ(text->textStyle.text, "Caf\xc3\xa9 text");
        EXPECT_EQ(text->textStyle.lineHeight, 12);
        EXPECT_EQ(text->textStyle.alignX, 2);
        EXPECT_EQ(text->textStyle.alignY, 3);
        EXPECT_TRUE(text->textStyle.shadow);
        // The line limit is part of the block from version 0 on; at -1 the field keeps 0.
        EXPECT_EQ(text->textStyle.maxLines, version >= 0 ? 4 : 0);
        EXPECT_EQ(text->colour, 0x112233u);
        // The file stores transparency, so 0x20 becomes an alpha of 255 - 32 = 223.
        EXPECT_EQ(text->alpha, 255 - 0x20);

        auto graphic = DecodeRecord<GraphicData>("block_t5_v" + v, version, 5);
        const SpriteRef& s = graphic->sprite;
        EXPECT_EQ(s.spriteId, 1234);
        EXPECT_EQ(s.rotation, 512);
        EXPECT_TRUE(s.Has(SpriteRef::kTiled));
        EXPECT_TRUE(s.Has(SpriteRef::kKeyFlag));
        EXPECT_TRUE(s.Has(SpriteRef::kFlipVertical));
        EXPECT_FALSE(s.Has(SpriteRef::kFlipHorizontal));
        // Read at versions 3, 6 and 7; at the older ones the flag must stay clear, not pick up a
        // bit of the next field.
        EXPECT_EQ(s.Has(SpriteRef::kFlag4), version >= 3);
        EXPECT_EQ(s.alpha, 255 - 0x40);
        EXPECT_EQ(s.outline, 1);
        EXPECT_EQ(s.shadowColour, 0x000102u);
        EXPECT_EQ(s.borderBottom, version >= 6 ? 4 : 0);
        // Decoding sets the sprite but requests no texture, so there is no key yet.
        EXPECT_EQ(s.key, SpriteRef::kNoKey);
        EXPECT_EQ(graphic->colour, 0x445566u);
        // One stored transparency of 0x40 sets both the sprite's alpha and the component's, each
        // 191.
        EXPECT_EQ(graphic->alpha, 255 - 0x40);

        auto input = DecodeRecord<InputFieldData>("block_t13_v" + v, version, 13);
        // The length is capped at 2500 while decoding.
        EXPECT_EQ(input->maxLength, 2500);  // 3000 in the file
        EXPECT_EQ(input->inputMode, 2);
        EXPECT_EQ(input->inputOption, 3);
        EXPECT_EQ(input->ignoreArrowKeys, version >= 7 ? 1 : 0);
        EXPECT_TRUE(input->scrollBar.Has(ScrollBar::kEnabled));
        EXPECT_FALSE(input->scrollBar.Has(ScrollBar::kAutoHide));
        EXPECT_EQ(input->scrollBar.thickness, 14);
        EXPECT_EQ(input->scrollBar.arrowLength, 9);
        EXPECT_EQ(input->scrollBar.track.spriteId, 11);
        EXPECT_EQ(input->scrollBar.thumb.spriteId, 13);
    }
}

TEST(TypeBlocks, FieldEncodings)
{
    // The record names give the raw value. 0x7FFF in the short form means no font and becomes -1,
    // while 0x7FFE is still an ordinary id, 32766.
    EXPECT_EQ(DecodeRecord<TextData>("edge_font_7fff", -1, 4)->textStyle.fontId, -1);
    EXPECT_EQ(DecodeRecord<TextData>("edge_font_7ffe", -1, 4)->textStyle.fontId, 32766);
    // The top bit marks the long form and is removed from the value: 0x80000100 leaves 0x100,
    // which is 256.
    EXPECT_EQ(DecodeRecord<TextData>("edge_font_80000100", -1, 4)->textStyle.fontId, 256);

    auto rect = DecodeRecord<RectangleComponent>("edge_rect_bool2", 7, 3);
    // A flag byte of 2 reads as false, so a plain test for nonzero would be wrong here. The alpha
    // after it shows that the rest of the block still lines up.
    EXPECT_FALSE(rect->filled);
    EXPECT_EQ(rect->alpha, 255 - 0x10);
    EXPECT_TRUE(DecodeRecord<RectangleComponent>("block_t3_v7", 7, 3)->filled);

    // A stored length of 0 is replaced by 255, not kept as a limit of no characters.
    EXPECT_EQ(DecodeRecord<InputFieldData>("edge_input_len0", 7, 13)->maxLength, 255);
}

TEST(TypeBlocks, ContainerBlockSizes)
{
    struct Case {
        const char* name;
        int32_t version;
        size_t size;
    };
    // The two scroll sizes fill 4 bytes, which is the whole block at version 7. Version 6 adds 8
    // bytes with the margins, and version -1 adds 1 byte for the hover stop.
    for (const Case& c : {Case{"block_t0_v6", 6, 12}, Case{"block_t0_v7", 7, 4}, Case{"block_t0_vm1", -1, 5}}) {
        EXPECT_EQ(LoadRecord(c.name).Size(), c.size) << c.name;
        auto box = DecodeRecord<ContainerData>(c.name, c.version, 0);
        EXPECT_EQ(box->scrollWidth, 400);
        EXPECT_EQ(box->scrollHeight, 500);
        EXPECT_EQ(box->margins[3], c.version == 6 ? 4 : 0);
        EXPECT_EQ(box->stopsHoverBelow, c.version == -1 ? 1 : 0);
    }
}

TEST(TypeBlocks, OtherTypes)
{
    auto model = DecodeRecord<ModelData>("block_t6_v6", 6, 6, ModelModes);  // flags 1
    EXPECT_EQ(model->modelKind, 1);
    // 70000 does not fit in 16 bits, so a narrow read of the id would show up here.
    EXPECT_EQ(model->modelId, 70000);
    EXPECT_EQ(model->offsetX, -5);
    // Read as a signed 16-bit number, the same bytes would give 40000 - 65536 = -25536.
    EXPECT_EQ(model->zoom, 40000);  // unsigned in this form
    EXPECT_EQ(model->animationId, -1);
    EXPECT_EQ(model->referenceWidth, 64);
    EXPECT_EQ(model->referenceHeight, 48);
    auto placed = DecodeRecord<ModelData>("block_t6_v7", 7, 6, ModelModes);  // flags 2
    EXPECT_TRUE(placed->placement3d);
    EXPECT_EQ(placed->offsetZ, -7);
    EXPECT_EQ(placed->zoom, -400);  // signed in this form
    auto plain = DecodeRecord<ModelData>("edge_model_plain", 7, 6);
    EXPECT_EQ(plain->modelId, 12);
    EXPECT_EQ(plain->animationId, 300);
    EXPECT_EQ(plain->referenceWidth, 0);

    auto button = DecodeRecord<ButtonData>("block_t10_v7", 7, 10);
    EXPECT_TRUE(button->toggleMode);
    EXPECT_EQ(button->pressMode, 2);
    EXPECT_FALSE(button->nameTextFlag);
    EXPECT_EQ(button->insets[2], 3);
    EXPECT_EQ(button->alpha, 255 - 0x30);
    EXPECT_EQ(button->colour, 0x778899u);
    EXPECT_EQ(button->textStyle.alignX, 2);  // the block replaces the centred default

    auto box = DecodeRecord<CheckBoxData>("block_t12_v7", 7, 12);
    EXPECT_TRUE(box->checked);
    EXPECT_EQ(box->boxSide, -3);
    EXPECT_EQ(box->boxSize, 12);

    auto line = DecodeRecord<LineComponent>("block_t9_v7", 7, 9);
    EXPECT_EQ(line->lineWidth, 3);
    EXPECT_TRUE(line->mirrored);

    auto grid = DecodeRecord<GridLayoutData>("block_t15_v7", 7, 15);
    EXPECT_EQ(grid->gridWidth, 3);
    EXPECT_EQ(grid->gridHeight, 5);
    EXPECT_TRUE(grid->fixedCellSize);
    auto stack = DecodeRecord<StackLayoutData>("block_t11_v7", 7, 11);
    EXPECT_FALSE(stack->vertical);
    EXPECT_EQ(stack->spacing, 5);
}

TEST(TypeBlocks, DropDownIdsAndSelections)
{
    auto table = DecodeRecord<DropDownData>("block_t16_v7", 7, 16);
    // A fatal check, because entries[2] is indexed next.
    ASSERT_EQ(table->entries.size(), 3u);
    EXPECT_EQ(table->entries[2].text, "th\xc3\xafrd");
    const std::vector<std::pair<int32_t, uint16_t>> pairs = {{5, 0}, {6, 1}, {7, 2}};
    // Each pair maps an entry's id to its slot in the list.
    EXPECT_EQ(table->idTable, pairs);
    ASSERT_EQ(table->selection.Size(), 1u);
    // The selection holds slots, while IsEntrySelected takes an id: id 7 is found in slot 2.
    EXPECT_EQ(table->selection[0], 2);
    EXPECT_TRUE(table->IsEntrySelected(7));
    EXPECT_EQ(table->maxSelections, 2);
    EXPECT_EQ(table->rowHeight, 12);
    EXPECT_EQ(table->listFrameSprite.spriteId, 23);

    auto plain = DecodeRecord<DropDownData>("edge_drop_ids012", 7, 16);
    // Ids that equal their slots need no table; FindSlot then takes the id itself as the slot.
    EXPECT_TRUE(plain->idTable.empty());
    EXPECT_EQ(plain->FindSlot(1), 1);

    auto single = DecodeRecord<DropDownData>("edge_drop_single", 7, 16);
    ASSERT_EQ(single->selection.Size(), 1u);
    EXPECT_EQ(single->selection[0], 0);
    // A selected slot is recorded twice, in the selection and as a flag on the entry, and the two
    // must agree.
    EXPECT_NE(single->entries[0].flags & DropDownEntry::kSelected, 0);

    // Slot 9 is consumed and ignored; slot 1 is taken.
    auto bad = DecodeRecord<DropDownData>("edge_drop_badslot", 7, 16);
    ASSERT_EQ(bad->selection.Size(), 1u);
    EXPECT_EQ(bad->selection[0], 1);

    // A second block replaces the first list whole.
    PacketT second = LoadRecord("edge_drop_idcount");
    // The same component is decoded again. Its old ids, its selection and the selected flag on
    // slot 2 must all be gone, or id 7 would still count as selected.
    EXPECT_TRUE(table->Decode(second, 7));
    EXPECT_TRUE(table->idTable.empty());
    EXPECT_TRUE(table->selection.Empty());
    EXPECT_EQ(table->entries[2].flags, 0);

    // The block ends at the id count: nothing after it is read.
    auto cut = DecodeRecord<DropDownData>("edge_drop_idcount", 7, 16);
    EXPECT_EQ(cut->entries.size(), 3u);
    EXPECT_TRUE(cut->selection.Empty());
    // Fields that come after the id count keep their defaults, here an alpha of 255.
    EXPECT_EQ(cut->alpha, 255);
    EXPECT_EQ(cut->FindSlot(2), 2);
}

TEST(TypeBlocks, BlockPastTheEndFails)
{
    PacketT packet = LoadRecord("edge_button_cut");
    Concrete<ButtonData> button(nullptr, 0);
    EXPECT_FALSE(button.Decode(packet, 7));
    EXPECT_TRUE(packet.Failed());
    // A failed read must not leave the position beyond the data.
    EXPECT_LE(packet.position, packet.Size());

    // Every cut of a full block fails at each version.
    for (int version : {-1, 7}) {
        const PacketT full = LoadRecord(std::string("block_t16_v") + (version < 0 ? "m1" : "7"));
        // The full length is left out because it decodes. Each cut gets a new component, so
        // nothing carries over from the one before.
        for (size_t cut = 0; cut < full.Size(); ++cut) {
            PacketT part(cut);
            // With a cut of 0 there is nothing to copy, and memcpy must not be given a null
            // pointer even for zero bytes.
            if (cut > 0) std::memcpy(part.Data(), full.Data(), cut);
            Concrete<DropDownData> drop(nullptr, 0);
            EXPECT_FALSE(drop.Decode(part, version)) << cut;
        }
    }
}

}  // namespace
}  // namespace mrv
