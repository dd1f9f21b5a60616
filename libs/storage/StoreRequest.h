// One request to a key/value store and the kinds of work a store serves.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mrv {

enum class FolderKind : int { CacheFolder = 0, UserFolder = 1 };

enum class StoreRequestKind : int32_t {
    MovedOut = -1,  // contents were moved elsewhere
    Read = 0,
    Write = 1,
    Delete = 2,
    Clear = 3,
    Unused = 4,
    Begin = 5,
    End = 6,
};

// Error codes carried by a request: the platform's ENOENT and EIO.
inline constexpr int32_t kStoreOk = 0;
inline constexpr int32_t kStoreNothing = 2;
inline constexpr int32_t kStoreFailed = 5;

using StoreBytes = std::vector<uint8_t>;
using StoreClearedFn = std::function<void()>;
using StoreDoneFn = std::function<void(const std::string& name)>;
// The callback may take the array's contents.
using StoreRowFn = std::function<void(const std::string& name, StoreBytes& value)>;
using StoreErrorFn = std::function<void(const std::string& name, int32_t* code, std::string* message)>;

struct StoreRequest {
    StoreRequestKind kind = StoreRequestKind::MovedOut;
    // Table mode: table name and key joined by a separator; cache mode: the key.
    std::string name;
    // Empty means "no data" (stored as SQL NULL).
    StoreBytes data;
    uint8_t flag = 0;
    StoreClearedFn onCleared;
    StoreDoneFn onDone;
    StoreRowFn onRow;
    StoreErrorFn onError;
    int32_t error = kStoreOk;

    StoreRequest() = default;
    StoreRequest(const StoreRequest&) = default;
    StoreRequest& operator=(const StoreRequest&) = default;
    StoreRequest(StoreRequest&& other) noexcept { *this = std::move(other); }
    StoreRequest& operator=(StoreRequest&& other) noexcept {
        if (this != &other) {
            kind = other.kind;
            name = std::move(other.name);
            data = std::move(other.data);
            flag = other.flag;
            onCleared = std::move(other.onCleared);
            onDone = std::move(other.onDone);
            onRow = std::move(other.onRow);
            onError = std::move(other.onError);
            error = other.error;
            other.kind = StoreRequestKind::MovedOut;
        }
        return *this;
    }
};

}  // namespace mrv
