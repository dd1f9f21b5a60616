// The standard set's sequence records (archive 20) over the archive store and the loopback
// content server, with a six-thread asset worker pool and a four-thread "TPSingleton": the bed
// of the frame request tests. The frame clock starts at 1000 ms and moves 6 ms a step, so every
// frame set's load is due again at each step.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "client/animation/tests/StandardFrameSets.h"
#include "client/assets/AssetWorkerPool.h"
#include "client/config/ArchiveStoreSource.h"
#include "client/config/NpcTypeList.h"
#include "core/thread/ThreadPool.h"
#include "core/time/FrameClock.h"

namespace mrv::test {

class StandardSequenceTest : public StandardFrameSetTest {
protected:
    void SetUp() override
    {
        StandardFrameSetTest::SetUp();
        FrameClock::Reset();
        FrameClock::UpdateAt(uint64_t(m_nowMs) * 1000000);
        DestroySharedThreadPool();
        CreateSharedThreadPool(4);
        m_source = std::make_unique<ArchiveStoreSource>(Store());
        const ArchiveInfo& sequences = Archive(20);
        ASSERT_TRUE(TickUntil([&] { return m_source->RequestIndex(sequences) == ArchiveStatus::Ready; }));
        const TypeListContext context{nullptr, nullptr, m_source.get(), &sequences};
        m_list = std::make_unique<AnimSequenceTypeList>(context, CachingMode::Cache, nullptr);
        m_pool = std::make_unique<AssetWorkerPool>(&Store(), nullptr, 6, 0, AssetWorkerPool::kNoLimit);
    }
    void TearDown() override
    {
        m_pool.reset();
        m_sequences.clear();
        m_list.reset();
        m_source.reset();
        DestroySharedThreadPool();
        StandardFrameSetTest::TearDown();
    }

    // The record of a sequence id, held by the fixture until the test ends.
    AnimSequenceType& Sequence(int32_t id)
    {
        const ArchiveStatus* status = nullptr;
        std::shared_ptr<AnimSequenceType> sequence;
        EXPECT_TRUE(TickUntil([&] {
            AdvanceClock();
            (void)m_list->Poll();
            sequence = *m_list->Get(id, &status);
            return sequence != nullptr;
        })) << id;
        m_sequences.push_back(sequence);
        return *sequence;
    }

    void AdvanceClock()
    {
        m_nowMs += 6;
        FrameClock::UpdateAt(uint64_t(m_nowMs) * 1000000);
    }

    int64_t m_nowMs = 1000;
    std::unique_ptr<ArchiveStoreSource> m_source;
    std::unique_ptr<AnimSequenceTypeList> m_list;
    std::unique_ptr<AssetWorkerPool> m_pool;
    std::vector<std::shared_ptr<AnimSequenceType>> m_sequences;
};

}  // namespace mrv::test
