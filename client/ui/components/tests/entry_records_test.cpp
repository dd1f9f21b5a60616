// The text entry components read from records the record packer wrote (component_records.py:
// rec_entry_list, rec_entry_amount) and driven as read: the list box's rows, wheel and
// selection, and the amount field's mode, mask, limit and line count.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/ui/components/ComponentRecord.h"
#include "client/ui/components/DropDownComponent.h"
#include "client/ui/components/InputFieldComponent.h"
#include "client/ui/components/tests/ComponentTestSupport.h"
#include "client/ui/components/tests/EntryTestSupport.h"

namespace mrv {
namespace {

template <typename T>
std::shared_ptr<T> Read(const std::string& name)
{
    PacketT file = test::LoadRecordFile(name);
    ComponentRecordHeader header;
    EXPECT_TRUE(ReadComponentRecordHeader(file, header)) << name;
    EXPECT_EQ(header.type, T::kType) << name;
    auto component = std::make_shared<T>(nullptr, header.kind);
    component->self = component;
    // Read without a client: the record's style is looked up through the client's styles.
    EXPECT_TRUE(ReadComponentRecordBody(file, header, *component)) << name;
    EXPECT_EQ(file.position, file.Size()) << name;
    component->client = test::EntryClient();
    return component;
}

class EntryRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_services.font = std::make_shared<Font>(nullptr, test::EntryFace(), nullptr);
        test::InstallEntryServices(&m_services);
    }
    void TearDown() override { test::InstallEntryServices(nullptr); }

    test::EntryServices m_services;
};

TEST_F(EntryRecords, ListBoxAsRead)
{
    auto d = Read<DropDownComponent>("rec_entry_list");
    ASSERT_EQ(d->entries.size(), 3u);
    EXPECT_EQ(d->entries[2].text, "th\xC3\xAFrd");
    ASSERT_EQ(d->selection.Size(), 1u);
    EXPECT_EQ(d->selection[0], 1);
    EXPECT_FALSE(d->IsDropDown());
    EXPECT_EQ(d->rowHeight, 12);
    d->width = 80;
    d->height = 40;
    // The frame's top and bottom borders are 2 and 4: a view of 34 over 36 of rows, range 2.
    EXPECT_EQ(d->ScrollRange(), 2);
    // The walk finds the pointer over the list box with nothing covering it.
    ComponentInput wheel;
    wheel.pointerX = 10;
    wheel.pointerY = 10;
    wheel.hovered = true;
    wheel.wheelDelta = 1;
    d->HandleInput(wheel, 0, 0);
    EXPECT_EQ(d->scrollOffset, 2) << "trunc(0.25 x 12) = 3, held to the range";
    // A click on the third row (frame top 2, offset 2): floor((27 - 2 + 2) / 12) = 2.
    ComponentInput press;
    press.hasEvent = true;
    press.eventKind = ComponentInput::kPress;
    press.eventX = press.pointerX = 10;
    press.eventY = press.pointerY = 27;
    press.buttonDown = true;
    press.hovered = true;
    d->HandleInput(press, 0, 0);
    ComponentInput release;
    release.pointerX = 10;
    release.pointerY = 27;
    release.hovered = true;
    d->HandleInput(release, 0, 0);
    ASSERT_EQ(d->events.Size(), 2u);
    EXPECT_EQ(d->events[0], DropDownData::MakeEvent(1, DropDownData::kDeselected));
    EXPECT_EQ(d->events[1], DropDownData::MakeEvent(2, DropDownData::kSelected));
}

TEST_F(EntryRecords, AmountFieldAsRead)
{
    using K = InputFieldComponent;
    auto f = Read<InputFieldComponent>("rec_entry_amount");
    EXPECT_EQ(f->inputMode, 3);
    EXPECT_EQ(f->inputOption, 1);
    EXPECT_EQ(f->maxLength, 255) << "length 0 reads as 255";
    EXPECT_EQ(f->styleId, 7);
    EXPECT_TRUE(f->IsMultiLine()) << "four lines at most";
    f->width = 120;
    f->height = 60;
    ComponentInput idle;
    f->HandleInput(idle, 0, 0);
    f->GainFocus();
    for (char c : std::string("5k")) f->HandleKey(test::Char(c));
    EXPECT_EQ(f->GetText(), "5K");
    EXPECT_EQ(f->cursor, 1);
    EXPECT_EQ(f->CaretX(1), 4) << "masked: the 5 as a 4-pixel *";
    f->HandleKey(test::Key(K::kTab));
    EXPECT_EQ(f->GetText(), "5K") << "a tab is no amount character";
    EXPECT_EQ(f->inputState, K::kRefused);
    f->LoseFocus();
    EXPECT_EQ(f->GetText(), "5K");
    int32_t value = 0;
    EXPECT_TRUE(f->ParseValue(value));
    EXPECT_EQ(value, 5000);
}

}  // namespace
}  // namespace mrv
