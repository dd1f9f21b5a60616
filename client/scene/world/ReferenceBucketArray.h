// Per-range buckets of shared references for the entity pick: each bucket keeps its first 128
// references inline and the rest on the heap; the array of buckets resizes like an Array with
// flags 0 (a different count needs an empty array, the same count empties every bucket).
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "core/container/Array.h"

namespace mrv {

class ReferenceBucket {
public:
    static constexpr size_t kInline = 128;

    void Add(std::shared_ptr<void> reference)
    {
        if (m_inlineCount < kInline) {
            m_inline[m_inlineCount++] = std::move(reference);
        } else {
            m_more.push_back(std::move(reference));
        }
    }
    size_t Size() const { return m_inlineCount + m_more.size(); }
    bool OnHeap() const { return !m_more.empty(); }
    const std::shared_ptr<void>& operator[](size_t i) const
    {
        return i < kInline ? m_inline[i] : m_more[i - kInline];
    }
    // Drops every reference and frees the heap room.
    void Clear()
    {
        for (size_t i = 0; i < m_inlineCount; ++i) m_inline[i].reset();
        m_inlineCount = 0;
        std::vector<std::shared_ptr<void>>().swap(m_more);
    }

private:
    std::array<std::shared_ptr<void>, kInline> m_inline;
    size_t m_inlineCount = 0;
    std::vector<std::shared_ptr<void>> m_more;
};

class ReferenceBucketArray {
public:
    // false when the count could not change (buckets exist and the count differs).
    bool Resize(size_t count)
    {
        if (count == m_buckets.Count()) {
            for (ReferenceBucket& bucket : m_buckets) bucket.Clear();
            return true;
        }
        return m_buckets.Resize(count, 0);
    }
    size_t Count() const { return m_buckets.Count(); }
    ReferenceBucket& operator[](size_t i) { return m_buckets[i]; }
    const ReferenceBucket& operator[](size_t i) const { return m_buckets[i]; }

private:
    Array<ReferenceBucket> m_buckets;
};

}  // namespace mrv
