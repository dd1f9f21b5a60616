// The client error report: its hash, block, query and transfer, and the crash spool.
#include "client/dev/report/ClientErrorReporter.h"

#include <dirent.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "client/dev/report/ClientInfo.h"
#include "client/protocol/Cp1252Text.h"
#include "core/crash/CallStack.h"
#include "core/crash/CrashException.h"
#include "core/hash/Crc32.h"
#include "core/text/Base64.h"
#include "core/thread/Thread.h"
#include "net/http/HttpRequest.h"

namespace mrv {
namespace {

constexpr const char* kSpoolSuffix = ".report";

// Rotates by one byte: 0x11223344 becomes 0x44112233. ReportHash uses it so that the order of the
// frames changes the result.
uint32_t RotateRight8(uint32_t value) { return (value >> 8) | (value << 24); }

// High byte first, whatever the host's byte order; bits above the low sixteen are dropped, so
// 0x12345 is written as 23 45.
void PutU16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

void PutU64(std::vector<uint8_t>& out, uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

// A null stack and a zero or negative count both give 0. The clamp to kCallStackCapacity keeps
// callers' loops inside the record's address array, and the one to 0xFFFF keeps the count within
// the block's two-byte field.
uint16_t FrameCount(const CallStackRecord* stack) {
    if (!stack || stack->count <= 0) return 0;
    return uint16_t(std::min<int32_t>(std::min<int32_t>(stack->count, kCallStackCapacity), 0xFFFF));
}

// What the crash road and the reports off "Main" read, prepared on "Main": the query around its
// time stamp, the block's tail after the stack, the module ranges and the spool folder. A new set
// is published whole; a reader takes whichever set was published last. Sets are never freed.
struct CrashValues {
    // One loaded segment: end is exclusive, and base is the load address of the object it belongs
    // to, which is what CrashRelative subtracts.
    struct Module {
        uint64_t start = 0, end = 0, base = 0;
    };
    // Counts loadable segments, not objects, so one library can take several entries.
    static constexpr size_t kModules = 256;
    // The texts are fixed arrays ending in a zero, so a signal handler can read them without
    // touching the heap. An empty spoolPrefix or urlHead means that part is not available.
    char spoolPrefix[512] = {};  // "<folder>/crash-"
    char urlHead[2048] = {};     // up to and with "timeStamp="
    char urlTail[1024] = {};     // from "&c=" on
    uint8_t blockTail[ClientErrorReporter::kMaxStatusBytes + 4] = {};  // status length, record, client kind
    size_t blockTailLength = 0;
    Module modules[kModules];
    size_t moduleCount = 0;
    uint64_t entryOffset = 0;
};

// Shared by the whole process, not held per reporter, and null until the first Publish. Readers
// load it once and work from that one pointer, so all the values they use come from the same set.
std::atomic<CrashValues*> g_crashValues{nullptr};

// Every set published, kept to the end of the process: a handler may still read an older one.
void Publish(CrashValues* values) {
    // Takes ownership of the set, which must be filled before the call. The release store pairs
    // with the acquire loads in the readers, so whoever sees the pointer also sees the finished
    // contents. The mutex is for writers only; readers never take it.
    static std::mutex lock;
    static std::vector<std::unique_ptr<CrashValues>> kept;
    std::lock_guard<std::mutex> guard(lock);
    kept.emplace_back(values);
    g_crashValues.store(values, std::memory_order_release);
}

// Works from the published table alone because it runs in the signal handler. With an object
// loaded at 0x7f0000000000, the address 0x7f0000001234 becomes 0x1234. An address in no listed
// segment comes back unchanged.
uint64_t CrashRelative(const CrashValues& values, uint64_t address) {
    for (size_t i = 0; i < values.moduleCount; ++i) {
        if (address >= values.modules[i].start && address < values.modules[i].end) {
            return address - values.modules[i].base;
        }
    }
    return address;
}

// Async-signal-safe pieces of the crash road.
void WriteAll(int fd, const void* data, size_t length) {
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t n = ::write(fd, p, length);
        // Gives up on an error or a zero-length write, with no word to the caller; a partial write
        // goes on from where it stopped.
        if (n <= 0) return;
        p += n;
        length -= size_t(n);
    }
}

// Writes no closing zero and returns the digit count, which the caller must use as the length. The
// largest 64-bit value has 20 digits, so a buffer of 24 is enough. The do loop makes 0 come out as
// "0" and not as nothing.
size_t FormatUnsigned(char* out, uint64_t value) {
    char digits[24];
    size_t n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    return n;
}

// Base64 with "*" and "-" for 62 and 63, written out in pieces.
void WriteBase64(int fd, const uint8_t* bytes, size_t count) {
    // With neither "+" nor "/" in the alphabet the text can stand in a form field as it is; a form
    // decoder would read "+" as a space.
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789*-";
    char chunk[256];
    size_t used = 0;
    for (size_t i = 0; i < count; i += 3) {
        const uint32_t b0 = bytes[i];
        const uint32_t b1 = i + 1 < count ? bytes[i + 1] : 0;
        const uint32_t b2 = i + 2 < count ? bytes[i + 2] : 0;
        // Bytes beyond the end count as 0 here and "=" takes the place of their characters below.
        // A single byte FF gives the group FF0000 and the text "-w==".
        const uint32_t group = b0 << 16 | b1 << 8 | b2;
        chunk[used++] = kAlphabet[(group >> 18) & 63];
        chunk[used++] = kAlphabet[(group >> 12) & 63];
        chunk[used++] = i + 1 < count ? kAlphabet[(group >> 6) & 63] : '=';
        chunk[used++] = i + 2 < count ? kAlphabet[group & 63] : '=';
        // Flushes as soon as another four characters would not fit. Since used grows by fours,
        // that is at exactly 256 characters, or 192 input bytes.
        if (used + 4 > sizeof chunk) {
            WriteAll(fd, chunk, used);
            used = 0;
        }
    }
    WriteAll(fd, chunk, used);
}

// The module ranges of the process's loaded objects.
int CollectModule(dl_phdr_info* info, size_t, void* data) {
    auto* values = static_cast<CrashValues*>(data);
    for (int i = 0; i < info->dlpi_phnum && values->moduleCount < CrashValues::kModules; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD) continue;
        CrashValues::Module& module = values->modules[values->moduleCount++];
        module.start = info->dlpi_addr + header.p_vaddr;
        module.end = module.start + header.p_memsz;
        module.base = info->dlpi_addr;
    }
    // A non-zero result would end the walk at this object.
    return 0;
}

// Refuses a text that does not fit rather than cutting it, and then leaves the target untouched.
// The room includes the closing zero: ten characters need eleven bytes.
bool CopyText(char* out, size_t room, const std::string& text) {
    if (text.size() + 1 > room) return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

// One transfer under way on the shared pool.
struct ClientErrorReporter::Transfer {
    HttpRequest request;
    std::string url;
    std::string body;
};

ClientErrorReporter::ClientErrorReporter(const ClientInfo* source) : m_source(source) {}

ClientErrorReporter::~ClientErrorReporter() {
    std::lock_guard<std::mutex> lock(m_lock);
    // All are cancelled before the first is destroyed, so that they wind down side by side and the
    // waits below do not add up one after another.
    for (auto& transfer : m_transfers) transfer->request.m_cancel.store(true);
    m_transfers.clear();  // each waits for its cancelled transfer
}

// Identifies a report for kOncePerRun by text and call stack together. It takes the raw addresses,
// not the module-relative ones that go into the block.
uint32_t ClientErrorReporter::ReportHash(const char* message, const CallStackRecord* stack) {
    const char* text = message != nullptr ? message : "";
    const size_t length = std::strlen(text);
    uint32_t hash = length == 0 ? 0 : Crc32Update(text, length, 0xFFFFFFFFu);
    const uint16_t frames = FrameCount(stack);
    // Only the low 32 bits of an address count. With an empty text and frames 0x12345678 and 0x1,
    // the hash goes from 0 to 0x12345678, then to 0x78123456 ^ 1 = 0x78123457.
    for (uint16_t i = 0; i < frames; ++i) hash = RotateRight8(hash) ^ uint32_t(stack->addresses[i]);
    return hash;
}

// Layout: text, a zero, the frame count, then, only with frames, a byte 8, the entry offset, the
// frames and a zero; last the status length, the status and the client kind. Numbers are high byte
// first. SpoolCrash writes the same layout by hand, so a change here must be made there too.
std::vector<uint8_t> ClientErrorReporter::BuildBlock(const std::string& message, const CallStackRecord* frames,
                                                     uint64_t entryOffset, uint64_t (*relative)(uint64_t),
                                                     const uint8_t* status, size_t statusLength,
                                                     int32_t clientKind) {
    // Invalid or cut UTF-8 and characters beyond U+FFFF become "?", never a 0 inside the text.
    const std::string text = Utf8ToCp1252(message);
    const uint16_t count = FrameCount(frames);
    statusLength = std::min(statusLength, kMaxStatusBytes);
    std::vector<uint8_t> block;
    // With frames the fixed part is 13 bytes: the text's zero, two for the count, the 8, eight for
    // the entry offset and the closing zero. Without frames only the first three remain. The last
    // 4 are the status length and the client kind.
    block.reserve(text.size() + (count ? 8u * count + 13u : 3u) + statusLength + 4);
    block.insert(block.end(), text.begin(), text.end());
    block.push_back(0);
    PutU16(block, count);
    if (count > 0) {
        block.push_back(8);
        PutU64(block, entryOffset);
        // The caller chooses how addresses are made relative; the function is called only when
        // there are frames.
        for (uint16_t i = 0; i < count; ++i) PutU64(block, relative(frames->addresses[i]));
        block.push_back(0);
    }
    PutU16(block, uint32_t(statusLength));
    block.insert(block.end(), status, status + statusLength);
    PutU16(block, uint32_t(clientKind));
    return block;
}

// Works byte by byte on text already converted to Cp1252, so "é" becomes "%E9", not the two
// escapes its UTF-8 form would give. A space becomes "%20", never "+".
std::string ClientErrorReporter::PercentEncode(const std::string& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a negative char would make c >> 4 an index outside kHex.
    for (unsigned char c : bytes) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

namespace {

// The query's pieces around the time stamp, from the application's answers. The client token
// travels only over https.
void QueryParts(const ClientInfo& info, const std::string& base, std::string& head, std::string& tail) {
    // Tests for the prefix at position 0 only, and in lower case. For any other base the parameter
    // stays in the query with an empty value.
    const bool secure = base.rfind("https://", 0) == 0;
    const std::string token = secure ? info.GetClientToken() : std::string();
    head = base + ClientErrorReporter::kErrorPage + "?clientToken=" +
           ClientErrorReporter::PercentEncode(Utf8ToCp1252(token)) + "&timeStamp=";
    tail = "&c=" + std::to_string(ClientErrorReporter::kClientBuild) + "&cs=1&vyn=" +
           ClientErrorReporter::PercentEncode(Utf8ToCp1252(info.GetPlatformName())) +
           "&u=" + ClientErrorReporter::PercentEncode(Utf8ToCp1252(info.GetPlayerName())) +
           "&cid=" + std::to_string(info.GetClientMode()) + "&devbuild=0";
}

std::vector<uint8_t> StatusBytes(const ClientInfo& info) {
    PacketT record(ClientErrorReporter::kMaxStatusBytes);
    info.WriteStatusRecord(record);
    // The record's write position tells how much was filled; the clamp keeps the copy within the
    // size the buffer was made with, and within CrashValues::blockTail later.
    const size_t length = std::min<size_t>(record.position, ClientErrorReporter::kMaxStatusBytes);
    return std::vector<uint8_t>(record.Data(), record.Data() + length);
}

}  // namespace

// Logs the text, decides whether a report may go, gathers the values and sends them. With wait
// set, the call blocks until the transfer ends or times out; otherwise the transfer goes on in the
// background.
void ClientErrorReporter::Report(const char* message, const CallStackRecord* stack, int32_t flags, bool wait) {
    const char* text = message != nullptr ? message : "";
    const uint32_t checksum = Crc32Update(text, std::strlen(text), 0xFFFFFFFFu);
    bool firstInLog = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Keyed by the text alone, so the same message from another call stack is not logged
        // again. The printing is done after the lock is released.
        firstInLog = m_reported.insert(checksum).second;
    }
    if (firstInLog) {
        // Written whether or not the process log is shown: an error report is never silent.
        std::fprintf(stderr, "Client error report %08X (flags %d, %d frames): %s\n", checksum, flags,
                     stack != nullptr ? stack->count : 0, text);
    }
    if (m_source == nullptr) {
        return;
    }
    // Off "Main" the report takes the values "Main" last published: the live ones are "Main"'s
    // to change. Without a published address nothing is sent.
    const bool onMain = IsMainThread();
    // Loaded once, so the address check and the values used further down agree even if "Main"
    // publishes a newer set meanwhile.
    const CrashValues* published = onMain ? nullptr : g_crashValues.load(std::memory_order_acquire);
    const std::string base = onMain ? m_source->GetWebBaseUrl() : std::string();
    const bool addressed = onMain ? !base.empty() : published != nullptr && published->urlHead[0] != '\0';
    // Taken over the stack even when kIncludeStack is not set: the same text from two places
    // counts as two reports.
    const uint32_t hash = ReportHash(text, stack);
    if ((flags & kOncePerRun) != 0) {
        // Looking up and inserting under one lock lets only one of two threads with the same
        // report through. The hash stays recorded whatever becomes of the transfer.
        std::lock_guard<std::mutex> lock(m_lock);
        // Recorded only once a report goes out: one made while there is no address is not lost.
        if (m_sentHashes.count(hash) != 0 || !addressed) return;
        m_sentHashes.insert(hash);
    } else if (!addressed) {
        return;
    }
    std::string head, tail;
    std::vector<uint8_t> status;
    int32_t clientKind = 0;
    if (onMain) {
        QueryParts(*m_source, base, head, tail);
        status = StatusBytes(*m_source);
        clientKind = m_source->GetClientModeCode();
    } else {
        head = published->urlHead;
        tail = published->urlTail;
        // The tail: status length, record, client kind.
        const uint8_t* bytes = published->blockTail;
        const size_t held = published->blockTailLength;
        // For the tail 00 02 AA BB 00 03, held is 6 and length is 2, so the status is AA BB and
        // the client kind is 3. The limit of held - 4 keeps a length field from reaching past the
        // bytes stored.
        const size_t length = held >= 4 ? std::min<size_t>(size_t(bytes[0]) << 8 | bytes[1], held - 4) : 0;
        if (held >= 4 + length) {
            status.assign(bytes + 2, bytes + 2 + length);
            clientKind = int32_t(bytes[2 + length]) << 8 | bytes[3 + length];
        }
    }
    // The time is in milliseconds but moves in whole seconds.
    const std::string url = head + std::to_string(uint64_t(std::time(nullptr)) * 1000ull) + tail;
    const bool withStack = (flags & kIncludeStack) != 0 && FrameCount(stack) > 0;
    const std::vector<uint8_t> block =
        BuildBlock(text, withStack ? stack : nullptr, ModuleRelativeAddress(GetMainFunctionAddress()),
                   &ModuleRelativeAddress, status.data(), status.size(), clientKind);
    std::string body = "data=";
    Base64::Encode(block.data(), block.size(), body, Base64::Alphabet::Alternative);
    Send(url, body, wait);
}

void ClientErrorReporter::Send(const std::string& url, const std::string& body, bool wait) {
    auto transfer = std::make_unique<Transfer>();
    transfer->url = url;
    transfer->body = body;
    // A waiting transfer never enters m_transfers and runs without the lock, so other threads can
    // report meanwhile, and TransfersInFlight does not count it.
    if (wait) {
        transfer->request.m_timeoutSeconds = kFatalWaitSeconds;
        transfer->request.Perform(transfer->url.c_str(), transfer->body.c_str());
        return;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    // Finished transfers are dropped only when someone calls this, so each new background transfer
    // clears out the old ones first.
    ReapTransfers();
    transfer->request.PerformAsync(transfer->url.c_str(), transfer->body.c_str());
    m_transfers.push_back(std::move(transfer));
}

// The caller must hold m_lock. It is not taken here because std::mutex cannot be locked twice by
// the same thread.
void ClientErrorReporter::ReapTransfers() {
    m_transfers.erase(std::remove_if(m_transfers.begin(), m_transfers.end(),
                                     [](const std::unique_ptr<Transfer>& t) {
                                         return t->request.GetState() != HttpRequestState::Running;
                                     }),
                      m_transfers.end());
}

size_t ClientErrorReporter::TransfersInFlight() {
    std::lock_guard<std::mutex> lock(m_lock);
    ReapTransfers();
    return m_transfers.size();
}

// Polls every 5 ms and sleeps without the lock, so other threads can still send. At the limit it
// simply returns: transfers still running are not cancelled, and a limit of 0 returns at once.
void ClientErrorReporter::WaitForTransfers(uint32_t limitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < end) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            ReapTransfers();
            if (m_transfers.empty()) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The signal form goes to the spool file, where text is not used; the report then goes out when a
// later SetSpoolFolder finds the file.
void ClientErrorReporter::ReportRecord(const CrashException& record, const char* text, int32_t flags) {
    if (record.IsSignalForm()) {
        SpoolCrash(record, flags);
        return;
    }
    // The fatal road ends the process after the report: it waits, for a bounded time.
    Report(text != nullptr ? text : record.Message(), &record.CallStack(), flags, true);
}

// Builds a complete new set from the source's live answers. It must be called again when those
// change or when modules are loaded, since the crash road and the reports off "Main" see only what
// was last published.
void ClientErrorReporter::RefreshCrashValues() {
    if (m_source == nullptr) return;
    // Published with or without a spool folder: reports off "Main" read these values too.
    const CrashValues* current = g_crashValues.load(std::memory_order_acquire);
    auto* values = new CrashValues();
    // The new set replaces the old one whole, so the spool folder has to be carried over or
    // crashes would no longer be spooled.
    if (current != nullptr) std::memcpy(values->spoolPrefix, current->spoolPrefix, sizeof values->spoolPrefix);
    dl_iterate_phdr(&CollectModule, values);
    values->entryOffset = ModuleRelativeAddress(GetMainFunctionAddress());
    std::string head, tail;
    const std::string base = m_source->GetWebBaseUrl();
    if (!base.empty()) {
        QueryParts(*m_source, base, head, tail);
        if (!CopyText(values->urlHead, sizeof values->urlHead, head) ||
            !CopyText(values->urlTail, sizeof values->urlTail, tail)) {
            // Head and tail are useful only together. An empty head is the sign by which both
            // Report and SpoolCrash know there is no address.
            values->urlHead[0] = '\0';
        }
    }
    const std::vector<uint8_t> status = StatusBytes(*m_source);
    std::vector<uint8_t> tailBytes;
    PutU16(tailBytes, uint32_t(status.size()));
    tailBytes.insert(tailBytes.end(), status.begin(), status.end());
    PutU16(tailBytes, uint32_t(m_source->GetClientModeCode()));
    // Fits because StatusBytes returns at most kMaxStatusBytes and the two 16-bit fields add the 4
    // bytes the array has on top.
    std::memcpy(values->blockTail, tailBytes.data(), tailBytes.size());
    values->blockTailLength = tailBytes.size();
    Publish(values);
}

void ClientErrorReporter::SetSpoolFolder(const std::string& folder) {
    if (folder.empty()) return;
    ::mkdir(folder.c_str(), 0700);
    auto* values = new CrashValues();
    // The prefix adds seven characters and a zero, so a folder name of up to 504 bytes fits. With
    // a longer one the set published before stays in force and no earlier reports are collected.
    if (!CopyText(values->spoolPrefix, sizeof values->spoolPrefix, folder + "/crash-")) {
        delete values;
        return;
    }
    // Has to come before the refresh, which copies the prefix from the set currently published.
    Publish(values);
    RefreshCrashValues();
    // The reports earlier runs spooled: each taken (deleted) first, so that it goes once.
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    // The names are gathered first, so this loop does not delete files from a directory it is
    // still reading.
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // The suffix is seven characters long; the size test keeps the subtraction from wrapping
        // below zero. A name that matches is "crash-4242-99.report".
        if (name.rfind("crash-", 0) == 0 && name.size() > 7 &&
            name.compare(name.size() - std::strlen(kSpoolSuffix), std::string::npos, kSpoolSuffix) == 0) {
            names.push_back(folder + "/" + name);
        }
    }
    ::closedir(dir);
    for (const std::string& path : names) {
        std::ifstream in(path, std::ios::binary);
        const std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        ::unlink(path.c_str());
        // The first line is the finished URL and the rest is the body, just as SpoolCrash wrote
        // them. The URL carries the time of the crash, not of this sending.
        const size_t newline = contents.find('\n');
        if (newline == std::string::npos || newline == 0) continue;  // cut short by the crash
        Send(contents.substr(0, newline), contents.substr(newline + 1), false);
    }
}

void ClientErrorReporter::SpoolCrash(const CrashException& record, int32_t flags) {
    // Inside the signal handler: no heap, no locks, no transfer; only the published values.
    const CrashValues* values = g_crashValues.load(std::memory_order_acquire);
    if (values == nullptr || values->spoolPrefix[0] == '\0' || values->urlHead[0] == '\0') return;
    // Large enough for the longest case: 511 characters of prefix, two numbers of 20 digits, the
    // dash, and the suffix with its zero make 560.
    char path[600];
    size_t used = 0;
    const size_t prefix = std::strlen(values->spoolPrefix);
    std::memcpy(path, values->spoolPrefix, prefix);
    used = prefix;
    used += FormatUnsigned(path + used, uint64_t(::getpid()));
    path[used++] = '-';
    used += FormatUnsigned(path + used, uint64_t(std::time(nullptr)));
    // The extra byte copies the closing zero that open needs; FormatUnsigned wrote none.
    std::memcpy(path + used, kSpoolSuffix, std::strlen(kSpoolSuffix) + 1);
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    char number[24];
    WriteAll(fd, values->urlHead, std::strlen(values->urlHead));
    // The digits are put into number while the arguments are evaluated, so they are there before
    // WriteAll starts reading.
    WriteAll(fd, number, FormatUnsigned(number, uint64_t(std::time(nullptr)) * 1000ull));
    WriteAll(fd, values->urlTail, std::strlen(values->urlTail));
    WriteAll(fd, "\ndata=", 6);
    // The block, in a buffer of the handler's own stack: text, stack, tail.
    static constexpr size_t kMessageRoom = 512;
    // Beyond text, frames and tail the block needs 12 bytes: two for the count, the 8, eight for
    // the entry offset and the closing zero. The 16 cover them.
    uint8_t block[kMessageRoom + 16 + 8 * kCallStackCapacity + sizeof values->blockTail];
    size_t length = 0;
    const std::string_view text(record.Message());
    // Takes at most 511 converted bytes, which leaves room for the zero; a longer message is cut.
    // The check on position ends the loop if a step consumes nothing.
    for (size_t position = 0; position < text.size() && length < kMessageRoom - 1;) {
        const size_t before = position;
        block[length++] = NextCp1252Byte(text, position);
        if (position == before) break;
    }
    block[length++] = 0;
    const CallStackRecord& stack = record.CallStack();
    const uint16_t count = (flags & kIncludeStack) != 0 ? FrameCount(&stack) : 0;
    block[length++] = uint8_t(count >> 8);
    block[length++] = uint8_t(count);
    auto put64 = [&](uint64_t value) {
        for (int shift = 56; shift >= 0; shift -= 8) block[length++] = uint8_t(value >> shift);
    };
    if (count > 0) {
        block[length++] = 8;
        put64(values->entryOffset);
        // Uses the published module table instead of ModuleRelativeAddress, which the reports
        // outside the handler use.
        for (uint16_t i = 0; i < count; ++i) put64(CrashRelative(*values, stack.addresses[i]));
        block[length++] = 0;
    }
    // The tail was put together by RefreshCrashValues and already begins with the status length,
    // so it is copied as it is.
    std::memcpy(block + length, values->blockTail, values->blockTailLength);
    length += values->blockTailLength;
    WriteBase64(fd, block, length);
    ::close(fd);
}

size_t ClientErrorReporter::ReportedCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_reported.size();
}

// Expects the CRC of the text alone, as Report logs it; the value from ReportHash belongs to
// WasSent.
bool ClientErrorReporter::WasReported(uint32_t checksum) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_reported.count(checksum) != 0;
}

// Only reports made with kOncePerRun leave a hash here, so false does not mean that no such report
// went out.
bool ClientErrorReporter::WasSent(uint32_t hash) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_sentHashes.count(hash) != 0;
}

}  // namespace mrv
