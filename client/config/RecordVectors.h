// The vector kinds the record decoders and model getters fill.
#pragma once

#include <cstdint>

#include "client/config/InlineVector.h"
#include "core/container/Packet.h"

namespace mrv {

struct Int3 {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    bool operator==(const Int3&) const = default;
};

// One model slot of a model customisation record; zero by default.
struct ModelSlot {
    int32_t a = 0;
    int32_t b = 0;
    int32_t c = 0;
    bool operator==(const ModelSlot&) const = default;
};

// An (x, y, z) float triple: model offsets, rotations and translations.
struct Float3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    bool operator==(const Float3&) const = default;
};

using IntVector = InlineVector<int32_t>;
// An int vector with room for N values in place (the NPC decoder's lists).
template <size_t N>
using InlineIntVector = InlineVector<int32_t, N>;
using Int3Vector = InlineVector<Int3>;
using IntVectorVector = InlineVector<IntVector>;
using ModelSlotVector = InlineVector<ModelSlot>;
using Float3Vector = InlineVector<Float3>;
using FloatVector = InlineVector<float>;
// One model file per request, each with its read position.
using ModelRequestVector = InlineVector<PacketT>;

}  // namespace mrv
