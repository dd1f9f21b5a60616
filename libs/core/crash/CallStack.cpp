// Call-stack capture (unwinder), resolution (dynamic loader + demangler, cached) and the
// readable call-stack report.
#include "core/crash/CallStack.h"

#include <dlfcn.h>
#include <unwind.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "core/crash/Demangler.h"
#include "core/text/TextBuffer.h"
#include "core/thread/Thread.h"

#ifndef MRV_SOURCE_ROOT
// Turns the running stack into text in three steps: capture collects the return addresses,
// resolution gives them names and module-relative addresses, and formatting prints them. The
// ordinary resolver works under one mutex and keeps a cache of resolved frames; the unlocked one
// uses neither, for the crash road. Both cut the list at the program's entry function and then
// pass the frames, still writable, to the registered observers. Observers sit in atomic slots so
// that both roads can read them.
#define MRV_SOURCE_ROOT ""
#endif

namespace mrv {

namespace {

// Handed through the unwinder's void pointer to CaptureFrame; count never passes max, the room in
// out.
struct CaptureState {
    uint64_t* out;
    int max;
    int count;
};

// The unwinder calls this for each frame, innermost first. _URC_NO_REASON asks for the next frame;
// the other code ends the walk.
_Unwind_Reason_Code CaptureFrame(struct _Unwind_Context* context, void* arg)
{
    auto* state = static_cast<CaptureState*>(arg);
    const uint64_t ip = _Unwind_GetIP(context);
    // A zero address takes no slot, but the walk goes on.
    if (ip == 0) {
        return _URC_NO_REASON;
    }
    if (state->count >= state->max) {
        return _URC_END_OF_STACK;
    }
    state->out[state->count++] = ip;
    return _URC_NO_REASON;
}

std::atomic<uint64_t> g_mainFunctionAddress{0};
// Counts calls of ResolveFrame, so frames served from the cache do not raise it.
std::atomic<uint64_t> g_lookupCount{0};

// Recursive because observers run while ResolveCallStack holds it: an observer that resolves a
// stack or registers another one on the same thread must not deadlock.
std::recursive_mutex& ResolverMutex()
{
    // Never destroyed: reports may be made by exit handlers that run after static destructors.
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}

// Keyed by the looked-up address, not the return address, and used only under ResolverMutex.
// Entries are stored before observers see the frames, so their edits stay out of the cache.
std::unordered_map<uint64_t, StackFrame>& FrameCache()
{
    static auto* cache = new std::unordered_map<uint64_t, StackFrame>;
    return *cache;
}

// A fixed list, so the crash road can read it without allocating or locking.
constexpr size_t kMaxObservers = 16;
std::atomic<CallStackObserver> g_observers[kMaxObservers] = {};
// Raised only after the slot is filled, so a reader that sees the new count also sees the
// observer.
std::atomic<size_t> g_observerCount{0};

void NotifyObservers(StackFrame* frames, size_t count)
{
    const size_t n = g_observerCount.load(std::memory_order_acquire);
    for (size_t i = 0; i < n && i < kMaxObservers; ++i) {
        // A slot below the count can be null when ClearCallStackObservers runs at the same time.
        if (CallStackObserver observer = g_observers[i].load(std::memory_order_acquire)) {
            observer(frames, count);
        }
    }
}

// Return addresses are looked up one byte back, inside the call instruction: a call that never
// returns may be the last instruction of its function, so its return address is already the
// next function's. An exact address (the faulting instruction of a signal) is looked up as it is.
uint64_t LookupAddress(uint64_t address, bool exact) { return exact ? address : address - 1; }

// Fills the frame from the dynamic loader. When no module holds the address, the frame keeps the
// absolute address and no names.
void ResolveFrame(uint64_t address, bool exact, StackFrame& frame, bool crashRoad)
{
    frame = StackFrame{};
    frame.address = address;
    g_lookupCount.fetch_add(1, std::memory_order_relaxed);
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(LookupAddress(address, exact)), &info) == 0) {
        return;
    }
    const uint64_t base = reinterpret_cast<uint64_t>(info.dli_fbase);
    if (info.dli_sname != nullptr && info.dli_sname[0] != '\0') {
        DemangleSymbol(info.dli_sname, frame.symbol, sizeof(frame.symbol), crashRoad);
        SimplifySymbol(frame.symbol);
    }
    if (info.dli_fname != nullptr && info.dli_fname[0] != '\0') {
        char cut[kFrameModuleCapacity];
        CopyCut(cut, sizeof(cut), info.dli_fname);
        CleanPath(cut, frame.module, sizeof(frame.module));
    }
    // Kept relative to the module like the address, so FormatCallStack can subtract the two. With
    // base 0x400000, a symbol at 0x401200 gives 0x1200.
    if (info.dli_saddr != nullptr) {
        frame.symbolOffset = reinterpret_cast<uint64_t>(info.dli_saddr) - base;
    }
    frame.address = address - base;
}

bool IsEntrySymbol(const char* symbol)
{
    return std::strcmp(symbol, "main") == 0 || std::strcmp(symbol, "WinMain") == 0 ||
           std::strcmp(symbol, "DllMain") == 0 || std::strcmp(symbol, "_main") == 0;
}

// Returns how many frames to keep: those before the first entry function, which is itself dropped
// along with its callers. Without one, all are kept.
size_t CutAtEntry(const StackFrame* frames, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (IsEntrySymbol(frames[i].symbol)) {
            return i;
        }
    }
    return count;
}

// Only the prefix has its backslashes folded, because CleanPath has already converted the text. A
// text shorter than the prefix fails at its terminator.
bool StartsWithNoCase(const char* text, const char* prefix)
{
    for (; *prefix != '\0'; ++text, ++prefix) {
        char a = *text;
        char b = *prefix == '\\' ? '/' : *prefix;
        if (a >= 'A' && a <= 'Z') {
            a = static_cast<char>(a - 'A' + 'a');
        }
        if (b >= 'A' && b <= 'Z') {
            b = static_cast<char>(b - 'A' + 'a');
        }
        if (a != b) {
            return false;
        }
    }
    return true;
}

struct PathStem {
    const char* stem;
    const char* replacement;
};

// The first entry found in the path wins, so the longer eastl stem must stand before the shorter
// one it begins with.
constexpr PathStem kPathStems[] = {
    {"devplatform/3rdpartylibs/cpp/eastl/include/eastl/", "eastl"},
    {"devplatform/3rdpartylibs/cpp/", ""},
    {"liblibs", ""},
    {"Contents/MacOS", ""},
    {"vyn/bin", ""},
};

}  // namespace

// Not inlined, so that it keeps a frame of its own and the callers' skip counts stay right.
__attribute__((noinline)) int32_t CaptureCallStack(int skip, int maxCount, uint64_t* addresses)
{
    if (addresses == nullptr || maxCount <= 0) {
        return 0;
    }
    CaptureState state{addresses, maxCount, 0};
    _Unwind_Backtrace(CaptureFrame, &state);
    const int n = state.count;
    if (skip < 0) {
        skip = 0;
    }
    // Skipped frames have already used slots: with room for 64 and skip 2, at most 62 remain. The
    // ranges overlap, hence memmove.
    if (skip != 0 && skip < n) {
        std::memmove(addresses, addresses + skip, static_cast<size_t>(n - skip) * sizeof(uint64_t));
    }
    const int count = n - skip;
    // Clears the unused tail, including the old copies the move left behind. With 10 captured and
    // 2 skipped, slots 8 and up become 0.
    for (int i = std::max(count, 0); i < maxCount; ++i) {
        addresses[i] = 0;
    }
    return count;
}

__attribute__((noinline)) int32_t CaptureCallStackRecord(CallStackRecord& record, int extraSkip)
{
    // The 2 drops the frames of CaptureCallStack and of this function; extraSkip drops callers
    // above them.
    record.count = CaptureCallStack(2 + extraSkip, kCallStackCapacity, record.addresses);
    return record.count;
}

// Resolves under the lock, taking known addresses from the cache. firstFrameExact is for a stack
// whose first address is the instruction itself and not a return address.
void ResolveCallStack(const CallStackRecord& record, std::vector<StackFrame>& frames, bool firstFrameExact)
{
    std::lock_guard<std::recursive_mutex> lock(ResolverMutex());
    // A negative count becomes 0, and one above the capacity is cut to it, so the loop stays
    // inside the record.
    const size_t count = record.count > 0 ? static_cast<size_t>(std::min(record.count, kCallStackCapacity)) : 0;
    frames.assign(count, StackFrame{});
    auto& cache = FrameCache();
    for (size_t i = 0; i < count; ++i) {
        const uint64_t address = record.addresses[i];
        if (address == 0) {
            continue;
        }
        const bool exact = firstFrameExact && i == 0;
        const uint64_t key = LookupAddress(address, exact);
        auto it = cache.find(key);
        if (it != cache.end()) {
            frames[i] = it->second;
            // The cache holds the address of the key, and address - key is 1 for a return address
            // and 0 for an exact one. With base 0x400000, return address 0x401235 has key
            // 0x401234: 0x1234 is cached and 0x1235 is given back.
            frames[i].address = it->second.address + (address - key);
            continue;
        }
        ResolveFrame(address, exact, frames[i], false);
        StackFrame cached = frames[i];
        cached.address -= address - key;
        cache.emplace(key, cached);
    }
    // Cutting comes before the observers, so they see only the frames that are reported.
    frames.resize(CutAtEntry(frames.data(), frames.size()));
    NotifyObservers(frames.data(), frames.size());
}

std::vector<StackFrame> ResolveCallStack(const CallStackRecord& record, bool firstFrameExact)
{
    std::vector<StackFrame> frames;
    ResolveCallStack(record, frames, firstFrameExact);
    return frames;
}

// Takes no lock, since the crashed thread may have stopped while holding it, and leaves the cache
// alone, since another thread may be changing it. The caller's array needs room for every captured
// frame, because the cut at the entry function comes after resolving.
size_t ResolveCallStackUnlocked(const CallStackRecord& record, StackFrame* frames, bool firstFrameExact)
{
    const size_t count = record.count > 0 ? static_cast<size_t>(std::min(record.count, kCallStackCapacity)) : 0;
    for (size_t i = 0; i < count; ++i) {
        if (record.addresses[i] == 0) {
            frames[i] = StackFrame{};
        } else {
            ResolveFrame(record.addresses[i], firstFrameExact && i == 0, frames[i], true);
        }
    }
    const size_t kept = CutAtEntry(frames, count);
    NotifyObservers(frames, kept);
    return kept;
}

void FormatCallStack(const StackFrame* frames, size_t count, TextBuffer& out)
{
    InlineText<256> header;
    header.Append(",-- callstack (Thread: ");
    header.AppendUnsigned(GetCurrentThreadId());
    header.AppendChar(' ');
    header.Append(GetCurrentThreadName());
    header.Append(") (Main function: ");
    header.AppendUnsigned(ModuleRelativeAddress(GetMainFunctionAddress()), 16);
    header.Append(") --");
    // The sizes are unsigned, so a header already longer than 79 must skip the subtraction. The
    // closing line is 79 wide too: one backquote and 78 dashes.
    if (header.size() < 79) {
        header.AppendRepeated('-', 79 - header.size());
    }
    out.Append(header.c_str(), header.size());
    out.AppendChar('\n');
    for (size_t i = 0; i < count; ++i) {
        const StackFrame& frame = frames[i];
        out.Append("| ");
        out.AppendUnsigned(frame.address, 16, 12);
        if (frame.module[0] != '\0') {
            out.Append(", ");
            out.Append(frame.module);
            // ResolveFrame sets no line, so one appears only if something later, such as an
            // observer, filled it in.
            if (frame.line != 0) {
                out.AppendChar('(');
                out.AppendSigned(frame.line);
                out.AppendChar(')');
            }
        }
        if (frame.symbol[0] != '\0') {
            out.Append(": ");
            out.Append(frame.symbol);
        }
        // Prints the distance into the function in decimal: address 0x1235 in a symbol at 0x1200
        // gives " + 53".
        if (frame.symbolOffset != 0 && frame.address > frame.symbolOffset) {
            out.Append(" + ");
            out.AppendSigned(static_cast<int32_t>(frame.address - frame.symbolOffset));
        }
        out.AppendChar('\n');
    }
    out.AppendChar('`');
    out.AppendRepeated('-', 78);
}

std::string FormatCallStack(const std::vector<StackFrame>& frames)
{
    InlineText<8192> report;
    FormatCallStack(frames.data(), frames.size(), report);
    return std::string(report.c_str(), report.size());
}

// An address that belongs to no loaded module, or 0, comes back unchanged.
uint64_t ModuleRelativeAddress(uint64_t address)
{
    Dl_info info;
    if (address == 0 || dladdr(reinterpret_cast<void*>(address), &info) == 0 || info.dli_fbase == nullptr) {
        return address;
    }
    return address - reinterpret_cast<uint64_t>(info.dli_fbase);
}

void SetMainFunctionAddress(const void* address)
{
    g_mainFunctionAddress.store(reinterpret_cast<uint64_t>(address), std::memory_order_relaxed);
}

uint64_t GetMainFunctionAddress() { return g_mainFunctionAddress.load(std::memory_order_relaxed); }

// Returns false once all 16 slots are taken. The same observer added twice is called twice.
bool AddCallStackObserver(CallStackObserver observer)
{
    std::lock_guard<std::recursive_mutex> lock(ResolverMutex());
    // Relaxed is enough, as the count changes only under this lock.
    const size_t n = g_observerCount.load(std::memory_order_relaxed);
    if (n >= kMaxObservers) {
        return false;
    }
    g_observers[n].store(observer, std::memory_order_release);
    g_observerCount.store(n + 1, std::memory_order_release);
    return true;
}

void ClearCallStackObservers()
{
    std::lock_guard<std::recursive_mutex> lock(ResolverMutex());
    // The count drops first to stop new readers; emptying the slots then covers readers that
    // loaded the old count.
    g_observerCount.store(0, std::memory_order_release);
    for (auto& slot : g_observers) {
        slot.store(nullptr, std::memory_order_release);
    }
}

uint64_t GetResolverLookupCount() { return g_lookupCount.load(std::memory_order_relaxed); }

// Shortens a symbol in place by removing later repeats of its leading qualifier:
// "mrv::Foo::Bar(mrv::Foo)" has the qualifier "mrv" and becomes "mrv::Foo::Bar(Foo)".
void SimplifySymbol(char* symbol)
{
    const size_t length = std::strlen(symbol);
    const char* space = std::strchr(symbol, ' ');
    // Text up to the first space is taken as a return type and passed over; without a space, q is
    // -1 and the search starts at 0.
    const long q = space != nullptr ? space - symbol : -1;
    const size_t from = static_cast<size_t>(q + 1);
    // The qualifier ends at the first "::" followed by an upper-case letter, else at the last "::".
    long cut = -1;
    for (size_t i = from; i + 1 < length; ++i) {
        if (symbol[i] == ':' && symbol[i + 1] == ':') {
            cut = static_cast<long>(i);
            if (symbol[i + 2] >= 'A' && symbol[i + 2] <= 'Z') {
                break;
            }
        }
    }
    if (cut < 0 || static_cast<size_t>(cut) <= from) {
        return;
    }
    char prefix[kFrameSymbolCapacity];
    const size_t prefixLength = static_cast<size_t>(cut) - from;
    if (prefixLength >= sizeof(prefix)) {
        return;
    }
    std::memcpy(prefix, symbol + from, prefixLength);
    prefix[prefixLength] = '\0';
    size_t size = length;
    // Starts one character into the qualifier, so its first occurrence is never matched and stays.
    const size_t searchFrom = static_cast<size_t>(q + 2);
    for (;;) {
        if (searchFrom >= size) {
            return;
        }
        char* hit = std::strstr(symbol + searchFrom, prefix);
        if (hit == nullptr) {
            return;
        }
        const size_t at = static_cast<size_t>(hit - symbol);
        size_t remove = prefixLength;
        if (hit[prefixLength] == ':') {
            remove = std::min(prefixLength + 2, size - at);
        }
        // The extra 1 moves the terminator along. The next search starts from the same place, and
        // each removal shortens the text, so the loop ends.
        std::memmove(hit, hit + remove, size - at - remove + 1);
        size -= remove;
    }
}

// Writes a short form of the path: relative to the source root when it lies there, or in angle
// brackets when it contains a known stem.
void CleanPath(const char* path, char* out, size_t capacity)
{
    if (capacity == 0) {
        return;
    }
    char work[1024];
    size_t n = 0;
    for (; path[n] != '\0' && n + 1 < sizeof(work); ++n) {
        work[n] = path[n] == '\\' ? '/' : path[n];
    }
    work[n] = '\0';
    const char* text = work;
    const char* root = MRV_SOURCE_ROOT;
    if (root[0] != '\0' && StartsWithNoCase(text, root)) {
        text += std::strlen(root);
        if (*text == '/') {
            ++text;
        }
    }
    for (const PathStem& stem : kPathStems) {
        const char* hit = std::strstr(text, stem.stem);
        if (hit == nullptr) {
            continue;
        }
        // Everything before the stem is dropped: "/x/devplatform/3rdpartylibs/cpp/fmt/a.h" becomes
        // "<fmt/a.h>", and a path under the eastl stem becomes "<eastl/vector.h>".
        const char* rest = hit + std::strlen(stem.stem);
        while (*rest == '/') {
            ++rest;
        }
        char shortened[1024];
        size_t k = 0;
        auto put = [&](const char* s) {
            // Stops one short of the buffer, keeping room for the terminator.
            for (; *s != '\0' && k + 1 < sizeof(shortened); ++s) {
                shortened[k++] = *s;
            }
        };
        put("<");
        put(stem.replacement);
        if (stem.replacement[0] != '\0' && rest[0] != '\0') {
            put("/");
        }
        put(rest);
        put(">");
        shortened[k] = '\0';
        CopyCut(out, capacity, shortened);
        return;
    }
    CopyCut(out, capacity, text);
}

}  // namespace mrv
