// What the part and piece merges share: sorted label maps, their reverse by local id, 16-bit
// index rebasing over clamped ranges and the joined material lists of two merge candidates.
#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "client/renderer/materials/MaterialTable.h"
#include "client/renderer/materials/TextureAtlas.h"
#include "client/renderer/models/ModelGeometryTypes.h"
#include "core/log/Logger.h"

namespace mrv {

// Whether the device offers a compressed atlas colour format (S3TC or ETC2).
bool DeviceHasCompressedAtlasFormat();

}  // namespace mrv

namespace mrv::merge {

inline const LabelMapEntry* FindLabel(const std::vector<LabelMapEntry>& map, uint16_t label)
{
    const auto at = std::lower_bound(map.begin(), map.end(), label,
                                     [](const LabelMapEntry& e, uint16_t l) { return e.label < l; });
    return at != map.end() && at->label == label ? &*at : nullptr;
}

// The local id of the label, inserted at its sorted place with the counter's id (the counter
// then counts on) when absent; 0 when the byte counter has no id left.
inline uint8_t LocalIdFor(std::vector<LabelMapEntry>& map, uint8_t& counter, uint16_t label)
{
    const auto at = std::lower_bound(map.begin(), map.end(), label,
                                     [](const LabelMapEntry& e, uint16_t l) { return e.label < l; });
    if (at != map.end() && at->label == label) return uint8_t(at->localId);
    if (counter == 0xFF) return 0;
    map.insert(at, LabelMapEntry{label, counter});
    return counter++;
}

// (local id, label) pairs sorted by local id, one per id: the first map entry of an id wins.
inline std::vector<LabelMapEntry> ReverseMap(const std::vector<LabelMapEntry>& map)
{
    std::vector<LabelMapEntry> out;
    out.reserve(map.size());
    for (const LabelMapEntry& e : map) out.push_back(LabelMapEntry{uint16_t(e.localId & 0xFF), e.label});
    std::stable_sort(out.begin(), out.end(), [](const LabelMapEntry& a, const LabelMapEntry& b) { return a.label < b.label; });
    out.erase(std::unique(out.begin(), out.end(), [](const LabelMapEntry& a, const LabelMapEntry& b) { return a.label == b.label; }),
              out.end());
    return out;  // label field: the local id; localId field: the file label
}

// The file label of a local id through a reverse map; false when the id is not there.
inline bool LabelOfLocal(const std::vector<LabelMapEntry>& reverse, uint16_t localId, uint16_t& label)
{
    const LabelMapEntry* e = FindLabel(reverse, localId);
    if (e == nullptr) return false;
    label = e->localId;
    return true;
}

// Appends from[first, last) (clamped to the list) to `to`, each plus delta in 16 bits.
inline void AppendRebased(std::vector<uint16_t>& to, const std::vector<uint16_t>& from, size_t first, size_t last,
                          uint16_t delta)
{
    last = std::min(last, from.size());
    if (first >= last) return;
    const size_t at = to.size();
    to.resize(at + (last - first));
    uint16_t* out = to.data() + at;
    const uint16_t* in = from.data() + first;
    for (size_t i = 0; i < last - first; ++i) out[i] = uint16_t(in[i] + delta);
}

// Appends source[first, last) (clamped) to `to`.
template <typename T>
void AppendRange(std::vector<T>& to, const std::vector<T>& source, size_t first, size_t last)
{
    last = std::min(last, source.size());
    if (first < last) to.insert(to.end(), source.begin() + std::ptrdiff_t(first), source.begin() + std::ptrdiff_t(last));
}

inline MaterialRefList JoinMaterials(const MaterialRefList& a, const MaterialRefList& b)
{
    MaterialRefList joined;
    for (const MaterialRef& r : a.Refs()) joined.Push(r);
    for (const MaterialRef& r : b.Refs()) joined.Push(r);
    return joined;
}

// 0 when the atlas estimate or a placement (from a fresh scan with freshScan) takes a's and b's
// materials together, else 9.
template <typename T>
int32_t AtlasCode(TextureAtlas& atlas, const T& a, const T& b, bool freshScan)
{
    const MaterialRefList joined = JoinMaterials(a.materials, b.materials);
    if (atlas.EstimateFit(joined)) return 0;
    const bool placed = freshScan ? atlas.PlaceMaterials(joined) : atlas.AllocateMaterials(nullptr, joined);
    return placed ? 0 : 9;
}

// Whether other may be appended to target: not itself, and not one sharing its geometry (logged).
template <typename T>
bool MayAppend(const T& target, const T& other, const char* what)
{
    if (&target == &other) return false;
    if (target.geometry != other.geometry) return true;
    Logger::Instance().Printf("%s: both share one geometry record; nothing appended", what);
    return false;
}

// Group positions by priority ascending, equal priorities in their list order.
inline std::vector<size_t> PriorityOrder(const std::vector<FaceGroup>& groups)
{
    std::vector<size_t> order(groups.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return groups[x].priority < groups[y].priority; });
    return order;
}

// Whether a and b hold different values: an ordered comparison, NaN counting as equal.
inline bool Differs(float a, float b) { return a < b || a > b; }

}  // namespace mrv::merge
