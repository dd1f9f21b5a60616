// The command list's visits: every command once and in order, the batched form's question asked
// once a batch, and the commands left after a "no" handed to the second visitor.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hal/render/OGL/device/DeferredCommandBuffer.h"

namespace mrv {
namespace {

// A 16-byte capture: each record is 32 bytes, so a batch holds kBatchBytes / 32 of them.
struct Numbered {
    int64_t number;
    int64_t unused;
    void operator()(DeferredRenderContext_OGL&) const {}
};
constexpr size_t kRecordBytes = RenderCommand::kHeaderSize + sizeof(Numbered);
constexpr size_t kPerBatch = CommandList::kBatchBytes / kRecordBytes;
static_assert(kPerBatch >= 2 && CommandList::kBatchBytes % kRecordBytes == 0);

void Fill(CommandList& list, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        list.Emplace(3, 1, Numbered{i, 0});
    }
}

int64_t NumberOf(RenderCommand& c) { return static_cast<const Numbered*>(c.Storage())->number; }

TEST(CommandListTest, BatchesAskOnceABatchAndVisitEveryCommandInOrder) {
    CommandList list;
    constexpr int64_t kCount = 1000;
    Fill(list, kCount);
    std::vector<int64_t> visited;
    std::vector<int64_t> askedBefore;  // the number of the next command at each question
    list.ForEachInBatches(
        [&](RenderCommand& c) {
            EXPECT_EQ(c.size, kRecordBytes);
            visited.push_back(NumberOf(c));
            return true;
        },
        [&] {
            askedBefore.push_back(static_cast<int64_t>(visited.size()));
            return true;
        },
        [&](RenderCommand&) {
            ADD_FAILURE() << "a command went to the second visitor";
            return true;
        });
    ASSERT_EQ(visited.size(), static_cast<size_t>(kCount));
    for (int64_t i = 0; i < kCount; ++i) {
        EXPECT_EQ(visited[i], i);
    }
    ASSERT_EQ(askedBefore.size(), (kCount + kPerBatch - 1) / kPerBatch);
    for (size_t b = 0; b < askedBefore.size(); ++b) {
        EXPECT_EQ(askedBefore[b], static_cast<int64_t>(b * kPerBatch));
    }
}

TEST(CommandListTest, AfterANoTheRestGoesToTheSecondVisitorAndNothingIsAskedAgain) {
    CommandList list;
    constexpr int64_t kCount = 100;
    Fill(list, kCount);
    std::vector<int64_t> first, rest;
    int asked = 0;
    list.ForEachInBatches(
        [&](RenderCommand& c) {
            first.push_back(NumberOf(c));
            return true;
        },
        [&] { return ++asked < 3; },
        [&](RenderCommand& c) {
            rest.push_back(NumberOf(c));
            return true;
        });
    EXPECT_EQ(asked, 3);
    ASSERT_EQ(first.size(), 2 * kPerBatch);
    ASSERT_EQ(first.size() + rest.size(), static_cast<size_t>(kCount));
    for (size_t i = 0; i < rest.size(); ++i) {
        EXPECT_EQ(rest[i], static_cast<int64_t>(first.size() + i));
    }
}

TEST(CommandListTest, AVisitorsFalseEndsTheVisitInEitherForm) {
    CommandList list;
    Fill(list, 100);
    int64_t last = -1;
    size_t rests = 0;
    list.ForEachInBatches(
        [&](RenderCommand& c) {
            last = NumberOf(c);
            return last < 40;
        },
        [] { return true; },
        [&](RenderCommand&) {
            ++rests;
            return true;
        });
    EXPECT_EQ(last, 40);
    EXPECT_EQ(rests, 0u);

    last = -1;
    list.ForEachInBatches([](RenderCommand&) { return true; }, [] { return false; },
                          [&](RenderCommand& c) {
                              last = NumberOf(c);
                              return last < 7;
                          });
    EXPECT_EQ(last, 7);

    last = -1;
    list.ForEach([&](RenderCommand& c) {
        last = NumberOf(c);
        return last < 9;
    });
    EXPECT_EQ(last, 9);
}

// Past one chunk: a batch never runs into the next chunk, and a "no" given in the first chunk
// hands every later chunk's commands to the second visitor.
TEST(CommandListTest, BatchesRestartAtEachChunkAndTheRestCrossesChunks) {
    CommandList list;
    const int64_t perChunk = static_cast<int64_t>(CommandList::kChunkSize / kRecordBytes);
    const int64_t count = 2 * perChunk + 5;
    Fill(list, count);
    ASSERT_GE(list.ReservedBytes(), 3 * CommandList::kChunkSize);
    int64_t next = 0, asked = 0;
    list.ForEachInBatches(
        [&](RenderCommand& c) {
            EXPECT_EQ(NumberOf(c), next);
            ++next;
            return true;
        },
        [&] {
            ++asked;
            return true;
        },
        [&](RenderCommand&) { return true; });
    EXPECT_EQ(next, count);
    EXPECT_EQ(asked, 2 * ((perChunk + kPerBatch - 1) / kPerBatch) + 1);

    // The answer would be yes again after the no: it is not asked.
    next = 0;
    asked = 0;
    int64_t inRest = 0;
    list.ForEachInBatches(
        [&](RenderCommand& c) {
            EXPECT_EQ(NumberOf(c), next);
            ++next;
            return true;
        },
        [&] { return ++asked != 2; },
        [&](RenderCommand& c) {
            EXPECT_EQ(NumberOf(c), next + inRest);
            ++inRest;
            return true;
        });
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(next, static_cast<int64_t>(kPerBatch));
    EXPECT_EQ(next + inRest, count);
}

}  // namespace
}  // namespace mrv
