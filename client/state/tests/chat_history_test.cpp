// The chat history: ids and their arrival-order links, the 100 messages a type keeps, reading
// by type and position, clearing on the login screen, the message time's text, the chat stamp
// and the node storage that 128 messages of 31 types fit in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "client/state/ChangeTracker.h"
#include "client/state/ChatHistory.h"
#include "client/values/tests/AllocationRecorder.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

class ChatHistoryTest : public ::testing::Test {
protected:
    void Add(int32_t type, const std::string& text)
    {
        history->AddMessage(type, 3, "n1", "n2", "n3", text, 12, "n4", 8);
    }
    uint64_t ticks = 41;
    ChangeTracker changes;
    std::unique_ptr<ChatHistory> history = std::make_unique<ChatHistory>(&ticks, &changes);
};

TEST_F(ChatHistoryTest, FirstMessageAndItsFields)
{
    EXPECT_EQ(history->NewestId(), -1);
    changes.UpdateTick(77);
    const std::time_t before = std::time(nullptr);
    Add(4, "hello");
    EXPECT_EQ(history->NewestId(), 0);
    const ChatMessage* m = history->FindMessage(0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->previousId, -1);
    EXPECT_EQ(m->nextId, -1);
    EXPECT_EQ(m->tick, 41);
    EXPECT_GE(m->time, int64_t(before));
    EXPECT_LE(m->time, int64_t(std::time(nullptr)));
    EXPECT_EQ(m->type, 4);
    EXPECT_EQ(m->value, 3);
    EXPECT_EQ(m->name1 + m->name2 + m->name3 + m->name4, "n1n2n3n4");
    EXPECT_EQ(m->value2, 8);
    EXPECT_EQ(m->text, "hello");
    EXPECT_EQ(m->iconEntry, 12);
    EXPECT_EQ(changes.GetStamp(ChatHistory::kChatStamp).tick, 77u) << "each message marks the chat stamp";
    changes.UpdateTick(78);
    Add(4, "again");
    EXPECT_EQ(changes.GetStamp(ChatHistory::kChatStamp).tick, 78u);
    EXPECT_EQ(history->NextId(0), 1);
    EXPECT_EQ(history->PreviousId(1), 0);
    EXPECT_EQ(history->NextId(9), -1);
    EXPECT_EQ(history->PreviousId(9), -1);
    EXPECT_EQ(history->FindMessage(9), nullptr);
}

TEST_F(ChatHistoryTest, TheHundredAndFirstOfATypeDropsItsOldestOnly)
{
    Add(2, "other first");   // 0
    Add(1, "oldest");        // 1
    Add(2, "other second");  // 2
    for (int i = 0; i < 99; ++i) Add(1, "m" + std::to_string(i));  // 3 .. 101
    EXPECT_EQ(history->ChannelCount(1), 100);
    EXPECT_NE(history->FindMessage(1), nullptr);
    Add(1, "newest");  // 102
    EXPECT_EQ(history->ChannelCount(1), 100);
    EXPECT_EQ(history->FindMessage(1), nullptr);
    EXPECT_EQ(history->NextId(0), 2) << "the neighbours point at each other";
    EXPECT_EQ(history->PreviousId(2), 0);
    EXPECT_EQ(history->ChannelCount(2), 2);
    EXPECT_EQ(history->FindMessage(0)->text, "other first");
    EXPECT_EQ(history->FindMessage(2)->text, "other second");

    ASSERT_NE(history->ChannelMessage(1, 0), nullptr);
    EXPECT_EQ(history->ChannelMessage(1, 0)->text, "newest");
    EXPECT_EQ(history->ChannelMessage(1, 99)->text, "m0");
    EXPECT_EQ(history->ChannelMessage(1, 100), nullptr);
    EXPECT_EQ(history->ChannelMessage(1, -1), nullptr);
    EXPECT_EQ(history->ChannelMessage(7, 0), nullptr);
    EXPECT_EQ(history->ChannelCount(7), 0);

    // Dropping the oldest message of all: the next oldest starts the chain.
    ChatHistory lone(&ticks, nullptr);
    for (int i = 0; i < 101; ++i) lone.AddMessage(1, 0, "", "", "", "x", -1, "", -1);
    EXPECT_EQ(lone.FindMessage(0), nullptr);
    EXPECT_EQ(lone.PreviousId(1), -1);
    // Walking back from the newest visits every kept message.
    int visited = 0;
    for (int32_t id = lone.NewestId(); id != -1; id = lone.PreviousId(id)) ++visited;
    EXPECT_EQ(visited, 100);
}

TEST_F(ChatHistoryTest, TheLoginScreenClearsAndOtherStatesKeep)
{
    history->filterSettingA = 5;
    history->filterSettingB = 6;
    Add(1, "a");
    Add(2, "b");
    history->OnMainStateChange(30, 40);
    EXPECT_EQ(history->NewestId(), 1);
    EXPECT_EQ(history->ChannelCount(2), 1);
    history->OnMainStateChange(30, 10);
    EXPECT_EQ(history->NewestId(), -1);
    EXPECT_EQ(history->ChannelCount(1), 0);
    EXPECT_EQ(history->FindMessage(0), nullptr);
    EXPECT_EQ(history->filterSettingA, 5);
    EXPECT_EQ(history->filterSettingB, 6);
    Add(3, "c");
    EXPECT_EQ(history->NewestId(), 0) << "ids start again";
    EXPECT_EQ(history->PreviousId(0), -1);
}

TEST(ChatHistoryTime, FormattedInLocalTimeLikeDate)
{
    const char* old = std::getenv("TZ");
    const std::string saved = old != nullptr ? old : "";
    setenv("TZ", "UTC", 1);
    tzset();
    for (int64_t when : {int64_t(0), int64_t(86400 + 3661), int64_t(1767225599)}) {
        ChatMessage m;
        m.time = when;
        const std::string expected = test::RunCommand("TZ=UTC date -d @" + std::to_string(when) + " +%H:%M:%S");
        EXPECT_EQ(ChatHistory::FormatTime(m) + "\n", expected) << when;
    }
    if (old != nullptr) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST_F(ChatHistoryTest, HundredTwentyEightMessagesOfThirtyOneTypesTakeNoNodeFromTheHeap)
{
    Add(0, "warm");  // the first time lookup may set up the time zone
    history->Clear();
    test::AllocationRecorder recorder;
    MRV_START_RECORDER(recorder);
    for (int32_t i = 0; i < 128; ++i) history->AddMessage(i % 31, i, "a", "b", "c", "short", -1, "d", -1);
    recorder.Stop();
    EXPECT_TRUE(recorder.blocks.empty()) << recorder.blocks.size() << " blocks, the first of " << (recorder.blocks.empty() ? 0 : recorder.blocks[0].size) << " bytes";
    EXPECT_EQ(history->NewestId(), 127);
    EXPECT_EQ(history->ChannelCount(30), 4);
}

}  // namespace
}  // namespace mrv
