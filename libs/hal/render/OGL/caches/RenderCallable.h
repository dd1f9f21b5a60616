// The callable of a HAL command: an invoke function and up to 128 bytes of captured values kept
// in place (never on the heap), with copy and destroy functions for non-trivial captures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace mrv {

class DeferredRenderContext_OGL;

inline constexpr size_t kRenderCallableStorage = 128;

struct RenderCallable {
    using InvokeFn = void (*)(void* storage, DeferredRenderContext_OGL& context);
    using CopyFn = void (*)(const void* source, void* destination);
    using DestroyFn = void (*)(void* storage);

    InvokeFn invoke = nullptr;  // null: empty
    alignas(16) unsigned char storage[kRenderCallableStorage];
    CopyFn copy = nullptr;        // null: the capture is copied bytewise
    DestroyFn destroy = nullptr;  // null: nothing to destroy

    RenderCallable() = default;

    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, RenderCallable>>>
    RenderCallable(F&& function) {  // NOLINT: implicit on purpose, lambdas convert
        Emplace(storage, invoke, copy, destroy, std::forward<F>(function));
    }

    RenderCallable(const RenderCallable& other) { CopyFrom(other); }
    RenderCallable& operator=(const RenderCallable& other) {
        if (this != &other) {
            Reset();
            CopyFrom(other);
        }
        return *this;
    }
    ~RenderCallable() { Reset(); }

    bool Empty() const { return invoke == nullptr; }
    void operator()(DeferredRenderContext_OGL& context) { invoke(storage, context); }

    void Reset() {
        if (invoke && destroy) {
            destroy(storage);
        }
        invoke = nullptr;
        copy = nullptr;
        destroy = nullptr;
    }

    // Builds a capture of `function` in `where` and fills the three functions.
    template <typename F>
    static void Emplace(void* where, InvokeFn& inv, CopyFn& cp, DestroyFn& ds, F&& function) {
        using Fn = std::decay_t<F>;
        static_assert(sizeof(Fn) <= kRenderCallableStorage, "capture larger than 128 bytes: use command memory");
        static_assert(alignof(Fn) <= 16, "capture alignment above 16");
        static_assert(std::is_copy_constructible_v<Fn>, "captures are copied into the command list");
        ::new (where) Fn(std::forward<F>(function));
        inv = [](void* s, DeferredRenderContext_OGL& c) { (*static_cast<Fn*>(s))(c); };
        if constexpr (std::is_trivially_copyable_v<Fn> && std::is_trivially_destructible_v<Fn>) {
            cp = nullptr;
            ds = nullptr;
        } else {
            cp = [](const void* src, void* dst) { ::new (dst) Fn(*static_cast<const Fn*>(src)); };
            ds = [](void* s) { static_cast<Fn*>(s)->~Fn(); };
        }
    }

    // Copies a capture between two storages with the given copy function.
    static void CopyStorage(CopyFn cp, const void* source, void* destination) {
        if (cp) {
            cp(source, destination);
        } else {
            std::memcpy(destination, source, kRenderCallableStorage);
        }
    }

private:
    void CopyFrom(const RenderCallable& other) {
        if (other.invoke) {
            CopyStorage(other.copy, other.storage, storage);
        }
        invoke = other.invoke;
        copy = other.copy;
        destroy = other.destroy;
    }
};

}  // namespace mrv
