// The key/value quicksort over integer arrays.
#include "core/container/Array.h"

#include <climits>
#include <utility>

namespace mrv {

namespace {

void SwapBoth(int32_t* keys, int32_t* values, int64_t a, int64_t b)
{
    std::swap(keys[a], keys[b]);
    std::swap(values[a], values[b]);
}

int64_t Partition(int32_t* keys, int32_t* values, int64_t first, int64_t last)
{
    const int64_t mid = (first + last) / 2;
    const int32_t pivot = keys[mid];
    SwapBoth(keys, values, mid, last);
    int64_t store = first;
    for (int64_t k = first; k < last; ++k) {
        // Keys equal to the pivot go low at odd positions, which keeps runs of equal keys from
        // degrading the sort.
        const int64_t t = pivot != INT32_MAX ? (k % 2) : 0;
        if (static_cast<int64_t>(keys[k]) < static_cast<int64_t>(pivot) + t) {
            SwapBoth(keys, values, k, store);
            ++store;
        }
    }
    SwapBoth(keys, values, store, last);
    return store;
}

}  // namespace

void QuickSortKeysWithValues(Array<int32_t>& keys, Array<int32_t>& values, int32_t first, int32_t last)
{
    if (first >= last) {
        return;
    }
    MRV_CHECK_MSG(first >= 0 && static_cast<size_t>(last) < keys.Count() && static_cast<size_t>(last) < values.Count(),
                  "sort range %d..%d outside arrays of %zu keys and %zu values", first, last, keys.Count(),
                  values.Count());
    int32_t* k = keys.Data();
    int32_t* v = values.Data();
    // The partitions are independent, so sorting the smaller side first gives the same result
    // with a stack depth bounded by log2 of the range.
    struct Range {
        int64_t first;
        int64_t last;
    };
    Range stack[64];
    int depth = 0;
    stack[depth++] = {first, last};
    while (depth > 0) {
        Range r = stack[--depth];
        while (r.first < r.last) {
            const int64_t store = Partition(k, v, r.first, r.last);
            Range low{r.first, store - 1};
            Range high{store + 1, r.last};
            if (low.last - low.first < high.last - high.first) {
                stack[depth++] = high;
                r = low;
            } else {
                stack[depth++] = low;
                r = high;
            }
        }
    }
}

}  // namespace mrv
