// Values shared by the content formats: the request classes and content kinds (the shared
// value tables of the product tables), the result codes of group decoding and the size cap
// that bounds every length read from content.
#pragma once

#include <cstdint>

#include "core/config/ProductTables.h"

namespace mrv {

// Priority class 0..3 of a content request (lower is more important), compared by address.
using RequestClass = ContentEnumFour;
// Per-archive content kind 0..4, compared by address; only the image-list kind changes decoding.
using ContentKind = ContentEnumFive;
constexpr uint32_t kContentKindImageList = 3;

// The code of a group result.
enum class ResultCode : uint8_t {
    Success = 0,
    CrcMismatch = 1,
    DigestMismatch = 2,
    DecodeFailed = 5,
    NotSent = 6,  // posted by the worker itself
};

// No length read from content may ask for more than this: containers, decoded groups, split
// groups and image blocks alike.
constexpr uint64_t kMaxContentBytes = uint64_t(256) << 20;

// Group ids and group slot counts travel in 24 bits of the request key.
constexpr uint32_t kGroupIdLimit = 1u << 24;

}  // namespace mrv
