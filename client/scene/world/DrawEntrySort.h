// Draw entries (a 64-bit key, an owned object, a plain pointer) sorted ascending by key, not
// stable: an introsort with insertion sort below 7 entries, the median of three pivots below
// 1,000 entries and the median of five spread samples above, heap sort past the depth limit.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace mrv {

struct DrawEntry {
    uint64_t key = 0;
    std::shared_ptr<void> object;
    void* pointer = nullptr;
};

namespace draw_sort_detail {

template <typename Entry>
void InsertionSort(Entry* first, Entry* last)
{
    for (Entry* i = first + 1; i < last; ++i) {
        Entry value = std::move(*i);
        Entry* j = i;
        for (; j > first && value.key < (j - 1)->key; --j) *j = std::move(*(j - 1));
        *j = std::move(value);
    }
}

template <typename Entry>
void SortTwo(Entry* a, Entry* b)
{
    if (b->key < a->key) std::swap(*a, *b);
}

template <typename Entry>
void MedianOfThree(Entry* a, Entry* b, Entry* c)
{
    SortTwo(a, b);
    SortTwo(b, c);
    SortTwo(a, b);
}

template <typename Entry>
void Introsort(Entry* first, Entry* last, int depth)
{
    while (last - first >= 7) {
        const ptrdiff_t n = last - first;
        if (depth-- == 0) {
            auto less = [](const Entry& a, const Entry& b) { return a.key < b.key; };
            std::make_heap(first, last, less);
            std::sort_heap(first, last, less);
            return;
        }
        Entry* mid = first + n / 2;
        if (n < 1000) {
            MedianOfThree(first, mid, last - 1);
        } else {
            const ptrdiff_t step = n / 4;
            Entry* s[5] = {first, first + step, mid, last - 1 - step, last - 1};
            std::sort(s, s + 5, [](const Entry* a, const Entry* b) { return a->key < b->key; });
            if (s[2] != mid) std::swap(*s[2], *mid);
        }
        const uint64_t pivot = mid->key;
        Entry* lo = first;
        Entry* hi = last - 1;
        while (lo <= hi) {
            while (lo->key < pivot) ++lo;
            while (pivot < hi->key) --hi;
            if (lo <= hi) {
                std::swap(*lo, *hi);
                ++lo;
                --hi;
            }
        }
        // Recurse into the smaller side, loop on the larger.
        if (hi + 1 - first < last - lo) {
            Introsort(first, hi + 1, depth);
            first = lo;
        } else {
            Introsort(lo, last, depth);
            last = hi + 1;
        }
    }
    InsertionSort(first, last);
}

}  // namespace draw_sort_detail

template <typename Entry>
void SortDrawEntries(Entry* entries, size_t count)
{
    if (count < 2) return;
    int depth = 0;
    for (size_t n = count; n > 1; n >>= 1) depth += 2;
    draw_sort_detail::Introsort(entries, entries + count, depth);
}

}  // namespace mrv
