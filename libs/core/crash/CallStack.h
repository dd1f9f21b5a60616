// Raw call stacks, their resolution into module/symbol frames and the readable report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mrv {

class TextBuffer;

inline constexpr int kCallStackCapacity = 100;
inline constexpr size_t kFrameSymbolCapacity = 512;  // 511 characters and the terminating zero
inline constexpr size_t kFrameModuleCapacity = 256;

// A raw call stack, innermost first. count <= 0 means the record holds no call stack.
struct CallStackRecord {
    int32_t count = 0;
    uint64_t addresses[kCallStackCapacity] = {};
};

struct StackFrame {
    uint64_t address = 0;       // module-relative, or raw when no module was found
    char symbol[kFrameSymbolCapacity] = {};
    char module[kFrameModuleCapacity] = {};
    int32_t line = 0;
    uint64_t symbolOffset = 0;  // symbol start, module-relative; 0 when unknown
};

// Fills addresses with up to maxCount return addresses of the calling thread, the innermost
// skip dropped (this function's own frame is the first one captured). Safe in a signal handler.
int32_t CaptureCallStack(int skip, int maxCount, uint64_t* addresses);
// The same into a record; the first address kept is in the caller, extraSkip more dropped.
int32_t CaptureCallStackRecord(CallStackRecord& record, int extraSkip);

// Resolves through the frame cache under the resolver mutex. Addresses are return addresses,
// except the first one when firstFrameExact is set (the faulting instruction of a signal).
void ResolveCallStack(const CallStackRecord& record, std::vector<StackFrame>& frames, bool firstFrameExact = false);
std::vector<StackFrame> ResolveCallStack(const CallStackRecord& record, bool firstFrameExact = false);
// Resolves without cache, lock or allocation into frames (at least kCallStackCapacity of
// them); returns the number kept. For the crash road.
size_t ResolveCallStackUnlocked(const CallStackRecord& record, StackFrame* frames, bool firstFrameExact = false);

// Appends the call-stack report of frames to out.
void FormatCallStack(const StackFrame* frames, size_t count, TextBuffer& out);
std::string FormatCallStack(const std::vector<StackFrame>& frames);

// address minus the load address of its module; address itself when no module contains it.
uint64_t ModuleRelativeAddress(uint64_t address);

// The process entry stores its own address here first thing.
void SetMainFunctionAddress(const void* address);
uint64_t GetMainFunctionAddress();

// Observers see every resolved call stack (frames may be edited in place). Up to 16; false
// when the list is full.
using CallStackObserver = void (*)(StackFrame* frames, size_t count);
bool AddCallStackObserver(CallStackObserver observer);
void ClearCallStackObservers();

// In-place helpers of resolution, exposed for tests.
void SimplifySymbol(char* symbol);
// Cleans path into out (capacity bytes): '\' to '/', the source root removed, known stems
// shortened.
void CleanPath(const char* path, char* out, size_t capacity);
// Number of loader lookups made so far (the cache makes repeats free).
uint64_t GetResolverLookupCount();

}  // namespace mrv
