/*
 * Fades one set of up to three weighted colour lookup tables into another. SetTarget records the
 * two sets and the time window, and EvaluateAt derives the current set from them, so the result
 * depends on the time passed in and not on how often it is called.
 */
#include "client/renderer/post/PostEffectParams.h"

#include <algorithm>

namespace mrv {

namespace {

constexpr ColourRemapEntry kNoRemap{};

}  // namespace

bool IsEmptyRemapSet(const ColourRemapEntries& entries) {
    return std::all_of(entries.begin(), entries.end(), [](const ColourRemapEntry& e) { return e == kNoRemap; });
}

void ColourRemapBlend::SetTarget(const ColourRemapEntries& entries, int64_t durationMs, uint64_t now) {
    if (durationMs <= 0) {
        current = entries;
        to = entries;
        return;
    }
    if (current == entries) {
        return;
    }
    // The blend starts from the current entries, so a new target set halfway through a blend
    // continues from the mix reached so far.
    from = current;
    startTime = now;
    to = entries;
    endTime = now + static_cast<uint64_t>(durationMs);
    fromEmpty = IsEmptyRemapSet(from);
    toEmpty = IsEmptyRemapSet(to);
}

void ColourRemapBlend::EvaluateAt(uint64_t now) {
    // End time 0: no blend is running (a target set at once), whatever the time.
    if (now > endTime || endTime == 0) {
        current = to;
        return;
    }
    // A zero-length window, or a start after now, counts from its start.
    const uint64_t span = endTime - startTime;
    const float f = (span == 0 || now < startTime)
                        ? 0.0f
                        : static_cast<float>(now - startTime) / static_cast<float>(span);
    // Fading to nothing keeps the old table ids and lowers only their weights; the ids become -1
    // once the end time has passed.
    if (toEmpty) {
        for (size_t i = 0; i < 3; ++i) {
            current[i] = {from[i].tableId, from[i].weight * (1.0f - f)};
        }
        return;
    }
    if (fromEmpty) {
        for (size_t i = 0; i < 3; ++i) {
            current[i] = {to[i].tableId, to[i].weight * f};
        }
        return;
    }
    // Six slots hold the worst case, three old tables and three new ones with no id in common.
    std::array<ColourRemapEntry, 6> list{};
    size_t count = 0;
    for (const ColourRemapEntry& e : from) {
        if (e.tableId >= 0) {
            list[count++] = {e.tableId, e.weight * (1.0f - f)};
        }
    }
    for (const ColourRemapEntry& e : to) {
        if (e.tableId < 0) {
            continue;
        }
        const float w = e.weight * f;
        bool merged = false;
        for (size_t i = 0; i < std::min<size_t>(count, 3); ++i) {
            if (list[i].tableId == e.tableId) {
                // A table in both sets takes one slot: weight 1.0 fading to 0.5 gives 0.5 + 0.25 =
                // 0.75 at the midpoint.
                list[i].weight += w;
                merged = true;
                break;
            }
        }
        if (!merged) {
            list[count++] = {e.tableId, w};
        }
    }
    if (count <= 3) {
        for (size_t i = 0; i < 3; ++i) {
            current[i] = i < count ? list[i] : kNoRemap;
        }
        return;
    }
    float total = 0.0f;
    for (size_t i = 0; i < count; ++i) {
        total += list[i].weight;
    }
    // Heaviest first; on equal weights the earlier entry stays ahead.
    std::stable_sort(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(count),
                     [](const ColourRemapEntry& a, const ColourRemapEntry& b) { return a.weight > b.weight; });
    const float kept = list[0].weight + list[1].weight + list[2].weight;
    // Scales the three kept weights up to the sum of the whole list. Weights 0.4, 0.3, 0.2 and 0.1
    // keep 0.9 of 1.0, so the scale is 1.11 and the result about 0.44, 0.33 and 0.22.
    const float scale = kept > 0.0f ? total / kept : 0.0f;
    for (size_t i = 0; i < 3; ++i) {
        current[i] = {list[i].tableId, list[i].weight * scale};
    }
}

void PostEffectParams::EvaluateAt(uint64_t now) {
    remaps.EvaluateAt(now);
    brightnessThreshold.EvaluateAt(now);
    secondScalar.EvaluateAt(now);
    bloomScale.EvaluateAt(now);
}

}  // namespace mrv
