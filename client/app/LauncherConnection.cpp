// The launcher connection's messages and states.
#include "client/app/LauncherConnection.h"

#include <algorithm>
#include <cstring>

#include "core/thread/Thread.h"
#include "core/time/SteadyClock.h"

namespace mrv {

namespace {

// The zero byte marks the end of the text, so a text holding one itself would be read as ending
// there.
void WriteText(PacketT& packet, const std::string& text) {
    packet.WriteBytes(text.data(), text.size());
    packet.WriteU8(0);
}

// A text that ends with a zero byte inside the packet; false (position kept) otherwise.
bool ReadText(PacketT& packet, std::string& out) {
    const uint8_t* begin = packet.Data() + packet.position;
    const size_t remaining = packet.Remaining();
    // The search is limited to the bytes left, so a text without its zero cannot lead the read
    // past the packet.
    const void* end = remaining > 0 ? std::memchr(begin, 0, remaining) : nullptr;
    if (end == nullptr) {
        return false;
    }
    const size_t length = size_t(static_cast<const uint8_t*>(end) - begin);
    out.assign(reinterpret_cast<const char*>(begin), length);
    // Steps over the zero as well: for "ab", a zero and "cd", the length is 2, the position moves
    // by 3 and the next read starts at "cd".
    packet.Skip(length + 1);
    return true;
}

}  // namespace

// Real time for WaitForConnection, which takes both its clock and its sleep from here; another
// WaitClock can drive the wait without real delays.
LauncherConnection::WaitClock LauncherConnection::WaitClock::Steady() {
    return {[] { return SteadyNowMs(); }, [] { SleepMs(1); }};
}

// m_self is a shared handle to this object, of which tasks and menu callbacks keep weak copies, so
// they can tell whether the connection still exists. The error notice is built here in full
// because a signal handler must not allocate memory to build it later.
LauncherConnection::LauncherConnection(ILauncherConnectionOwner* owner, uint64_t launcherId)
    : LauncherChannel(LauncherChannelName(launcherId).c_str(), false),
      m_owner(owner),
      m_self(std::make_shared<LauncherConnection*>(this)),
      m_moveObserver(std::make_unique<FileMoveObserver>(this)) {
    PacketT notice = BeginMessage(24, kMessageVersion, 1);
    notice.WriteU8(1);
    const size_t size = notice.position;
    // The frame begins with the message size, low byte first. Opcode, version and one payload byte
    // make 5, so the prefix is 05 00 and the message follows at offset 2.
    m_errorNoticeFrame[0] = uint8_t(size);
    m_errorNoticeFrame[1] = uint8_t(size >> 8);
    std::memcpy(m_errorNoticeFrame.data() + 2, notice.Data(), std::min(size, m_errorNoticeFrame.size() - 2));
}

LauncherConnection::~LauncherConnection() {
    // The move and store threads find the reporter under its lock: once this returns none of
    // them can reach the connection.
    m_moveObserver.reset();
    // From here on the weak copies held by queued tasks and menu callbacks no longer lock, so
    // those do nothing when they run.
    m_self.reset();
    Shutdown();
}

// Polls the state until it is connected, failed or closed, or until kWaitMs has passed. The window
// settings of the hello reply are handed to the owner here, on the waiting thread, and not where
// the message is read.
bool LauncherConnection::WaitForConnection(const WaitClock& clock) {
    const uint64_t start = clock.nowMs();
    for (;;) {
        const int32_t state = m_state.load(std::memory_order_acquire);
        if (state == kConnected) {
            // The settings are applied once; a later call on a connected channel just returns
            // true. Reading them is sound because the acquire load above saw kConnected, which is
            // stored after they are filled in.
            if (!m_helloWindowTaken) {
                m_helloWindowTaken = true;
                if (m_helloWindow.hasTitle) {
                    m_owner->SetWindowTitle(m_helloWindow.title);
                }
                if (m_helloWindow.hasSizes) {
                    const uint16_t* v = m_helloWindow.sizes;
                    m_owner->SetWindowGeometry(v[0], v[1], v[2], v[3], v[4], v[5]);
                }
                if (m_helloWindow.hasPlacement) {
                    m_owner->SetWindowPacket(m_helloWindow.placement);
                }
            }
            return true;
        }
        if (state == kFailed || m_closed.load()) {
            return false;
        }
        if (clock.nowMs() - start >= kWaitMs) {
            // A reply that landed right at the deadline still counts.
            if (m_state.load(std::memory_order_acquire) == kConnected) {
                // Goes round again instead of returning, so that the window settings are still
                // applied.
                continue;
            }
            return false;
        }
        clock.sleepOneMs();
    }
}

// Every message starts with these four bytes, opcode then version; payloadCapacity counts only
// what the caller adds after them.
PacketT LauncherConnection::BeginMessage(uint16_t opcode, uint16_t version, size_t payloadCapacity) {
    PacketT message(4 + payloadCapacity);
    message.WriteU16(opcode);
    message.WriteU16(version);
    return message;
}

bool LauncherConnection::Send(const PacketT& message) { return m_output.Write(message); }

bool LauncherConnection::SendSimple(uint16_t opcode) { return Send(BeginMessage(opcode, kMessageVersion, 0)); }

bool LauncherConnection::SendLauncherMessage(const uint8_t* payload, size_t size) {
    // Joins the first two bytes high byte first: 00 11 gives 17, the start of a move. This path
    // does the counting for ready-made payloads. A message from BeginFileMove was counted when it
    // was built and must go through Send, or it would count twice.
    if (size >= 2 && (uint16_t(payload[0] << 8) | payload[1]) == FileMoveObserver::kMoveStartedOpcode) {
        m_movesStarted.fetch_add(1);
    }
    return m_output.Write(payload, size);
}

PacketT LauncherConnection::BeginFileMove(const std::string& source, const std::string& destination) {
    // The 2 extra bytes hold the zero that ends each of the two texts.
    PacketT message = BeginMessage(FileMoveObserver::kMoveStartedOpcode, kMessageVersion, source.size() + destination.size() + 2);
    WriteText(message, source);
    WriteText(message, destination);
    // Counts when the message is built, whether or not it is then sent.
    m_movesStarted.fetch_add(1);
    return message;
}

PacketT LauncherConnection::EndFileMove(int result, const std::string& source, const std::string& destination) {
    PacketT message =
        BeginMessage(FileMoveObserver::kMoveFinishedOpcode, kMessageVersion, source.size() + destination.size() + 4);
    // Only the low 16 bits travel: -1 arrives as 65535. With the two closing zeros this makes the
    // 4 extra bytes reserved above.
    message.WriteU16(uint16_t(result));
    WriteText(message, source);
    WriteText(message, destination);
    return message;
}

void LauncherConnection::OnConnected() {
    // Set before the hello goes out, because OnMessage accepts the reply only in this state; a
    // quick answer would otherwise be dropped.
    m_state.store(kHelloSent, std::memory_order_release);
    PacketT hello = BeginMessage(0, kProtocolVersion, 2);
    hello.WriteU16(3);
    Send(hello);
}

void LauncherConnection::OnClosed() {
    m_state.store(kNotConnected, std::memory_order_release);
    // Needed beside the state: kNotConnected alone would keep WaitForConnection polling until its
    // deadline.
    m_closed.store(true);
    m_owner->StopFromLauncher();
}

void LauncherConnection::OnConnectFailed() {
    LauncherChannel::OnConnectFailed();
    OnError();
}

void LauncherConnection::OnError() {
    // The stop is requested before kFailed is published, so once a waiter sees the failure the
    // owner has already been told.
    m_owner->StopFromLauncher();
    m_state.store(kFailed, std::memory_order_release);
}

void LauncherConnection::OnMessage(PacketT& message) {
    // Reads from the start of the packet, wherever its position was left. A message too short for
    // opcode and version is dropped.
    message.position = 0;
    const uint16_t opcode = message.ReadU16();
    const uint16_t version = message.ReadU16();
    if (message.Failed()) {
        return;
    }
    const int32_t state = m_state.load(std::memory_order_acquire);
    // Until the hello is answered only opcode 1 is accepted, and anything else ends the
    // connection. In every state other than this and kConnected, messages are ignored.
    if (state == kHelloSent) {
        if (opcode == 1) {
            HandleHelloReply(message, version);
        } else {
            Refuse(false);
        }
        return;
    }
    if (state != kConnected) {
        return;
    }
    switch (opcode) {
        case 10:
            break;  // two bytes nobody reads
        case 11:
            m_owner->StopFromLauncher();
            break;
        case 14:
            HandleFolders(message);
            break;
        case 20: {
            // Start at 0, so the reply carries defined numbers even for a value the owner leaves
            // alone.
            uint64_t cacheBytes = 0, userBytes = 0;
            m_owner->GetDiskUsage(cacheBytes, userBytes);
            PacketT reply = BeginMessage(21, kMessageVersion, 16);
            reply.WriteU64(cacheBytes);
            reply.WriteU64(userBytes);
            Send(reply);
            break;
        }
        case 28:
            HandleMenuTexts(message);
            break;
        case 31:
            // The reader never touches the window itself.
            m_owner->RunOnGameThread([owner = m_owner] { owner->BringWindowToFront(); });
            break;
        default:
            break;
    }
}

// Reads a refusal value, two folder texts, the launcher version, a flag and a window block, in
// that order; the later parts are optional. Everything goes into locals first and reaches the
// members only at the end.
void LauncherConnection::HandleHelloReply(PacketT& message, uint16_t version) {
    const uint64_t refusal = message.ReadU64();
    if (message.Failed()) {
        return;  // cut short: ignored whole
    }
    // Any value but 0 is a refusal, and the rest of the message is then not looked at.
    if (refusal != 0) {
        Refuse(true);
        return;
    }
    // Everything is read first; a reply with a text or field cut short changes nothing.
    bool hasFolders = false;
    std::string cacheFolder, userFolder;
    if (message.Remaining() > 0) {
        if (!ReadText(message, cacheFolder) || !ReadText(message, userFolder)) {
            return;
        }
        hasFolders = true;
    }
    // Stands for a reply that ends after the folders; being below 4, it also means that no window
    // block is read.
    uint16_t launcherVersion = 1;
    if (message.Remaining() > 0) {
        launcherVersion = message.ReadU16();
    }
    bool preferenceFlag = false;
    // This is the version from the message header, not the launcherVersion read from the payload
    // just above.
    if (version > 1) {
        preferenceFlag = message.ReadU8() == 1;
    }
    HelloWindowSettings window;
    if (launcherVersion > 3) {
        // Each bit announces one part, and the parts follow in bit order. Flags of 5 mean a title
        // and then a placement, with no sizes between them.
        const uint16_t flags = message.ReadU16();
        if ((flags & 1) != 0) {
            if (!ReadText(message, window.title)) {
                return;
            }
            window.hasTitle = true;
        }
        if ((flags & 2) != 0) {
            for (uint16_t& size : window.sizes) {
                size = message.ReadU16();
            }
            window.hasSizes = true;
        }
        if ((flags & 4) != 0) {
            const uint16_t length = message.ReadU16();
            // The buffer gets the announced length only if that many bytes are left: 60000
            // announced with 10 remaining makes an empty packet. A failed read then drops the
            // reply.
            window.placement = PacketT(length <= message.Remaining() ? length : 0);
            if (!message.ReadBytes(window.placement.Data(), length)) {
                return;
            }
            window.hasPlacement = true;
        }
    }
    // One test covers the fixed-size reads above, which do not check for themselves.
    if (message.Failed()) {
        return;
    }
    if (hasFolders) {
        ApplyFolders(cacheFolder, userFolder, true);
    }
    m_launcherVersion.store(launcherVersion);
    m_preferenceFlag.store(preferenceFlag);
    m_helloWindow = std::move(window);
    // Stored last and with release, so a thread that sees kConnected also finds the folders,
    // version, flag and window settings in place.
    m_state.store(kConnected, std::memory_order_release);
}

// With a value, the launcher is sent progress 100 and message 12 before the pipes close, and later
// calls of RequestQuit stop the owner directly. Without one, after an unexpected message, it only
// disconnects.
void LauncherConnection::Refuse(bool withValue) {
    if (withValue) {
        m_refused.store(true);
        PacketT progress = BeginMessage(13, kMessageVersion, 4);
        const float hundred = 100.0f;
        uint32_t bits;
        // The float travels as its bit pattern in a u32; 100.0 becomes 0x42C80000.
        std::memcpy(&bits, &hundred, sizeof bits);
        progress.WriteU32(bits);
        Send(progress);
        SendSimple(12);
    }
    Disconnect();  // both pipes closed, then the closed handling
}

void LauncherConnection::ApplyFolders(const std::string& cacheFolder, const std::string& userFolder, bool fromHello) {
    // Reset before the owner gets the folders, so that moves begun by that change are counted from
    // 0.
    m_movesStarted.store(0);
    // A change by message 14 is framed by messages 16 and 19, before and after the owner's work.
    // Folders from the hello are applied without them, while the state is not yet kConnected.
    if (!fromHello) {
        SendSimple(16);
    }
    m_owner->SetLauncherFolders(cacheFolder, userFolder);
    if (!fromHello) {
        SendSimple(19);
    }
}

void LauncherConnection::HandleFolders(PacketT& message) {
    if (message.Remaining() == 0) {
        return;
    }
    std::string cacheFolder, userFolder;
    if (!ReadText(message, cacheFolder) || !ReadText(message, userFolder)) {
        return;
    }
    ApplyFolders(cacheFolder, userFolder, false);
}

void LauncherConnection::HandleMenuTexts(PacketT& message) {
    // Filled completely before the lock is taken, so a message that lacks a text leaves the former
    // set whole, and the lock covers just the move.
    std::array<std::string, kMenuTextCount> texts;
    for (std::string& text : texts) {
        if (!ReadText(message, text)) {
            return;
        }
    }
    std::lock_guard<std::mutex> lock(m_menuMutex);
    m_menuTexts = std::move(texts);
}

std::array<std::string, LauncherConnection::kMenuTextCount> LauncherConnection::MenuTexts() const {
    std::lock_guard<std::mutex> lock(m_menuMutex);
    // Returns a copy made under the lock, so the caller can use the texts while a new set arrives.
    return m_menuTexts;
}

void LauncherConnection::SetProgress(float percent) {
    // Only a change is sent. The value is remembered before sending and the result of Send is not
    // looked at, so a failed message is not repeated for the same value.
    if (percent == m_lastProgress) {
        return;
    }
    m_lastProgress = percent;
    uint32_t bits;
    std::memcpy(&bits, &percent, sizeof bits);
    PacketT message = BeginMessage(13, kMessageVersion, 4);
    message.WriteU32(bits);
    Send(message);
}

void LauncherConnection::SendShutdownStep(int32_t step) {
    if (step == m_lastShutdownStep) {
        return;
    }
    m_lastShutdownStep = step;
    PacketT message = BeginMessage(22, kMessageVersion, 4);
    // Only the low 8 bits of the step are sent, while the comparison above uses the whole number.
    message.WriteU8(uint8_t(step));
    Send(message);
}

void LauncherConnection::SendErrorReport(uint8_t withValues) {
    PacketT message = BeginMessage(24, kMessageVersion, 1);
    message.WriteU8(withValues);
    Send(message);
}

void LauncherConnection::SendErrorNoticeFromSignal() {
    (void)m_output.WriteFromSignal(m_errorNoticeFrame.data(), m_errorNoticeFrame.size());
}

void LauncherConnection::SendWindowPlacement(const PacketT& placement, int32_t centreX, int32_t centreY) {
    // The length field has 16 bits, so a placement is cut at 65535 bytes. The three u16 fields
    // before it make up the 6 in the capacity.
    const size_t length = std::min<size_t>(placement.Size(), 0xFFFF);
    PacketT message = BeginMessage(26, kMessageVersion, 6 + length);
    // A negative coordinate keeps its two's complement bits: -1 is sent as 65535.
    message.WriteU16(uint16_t(centreX));
    message.WriteU16(uint16_t(centreY));
    message.WriteU16(uint16_t(length));
    message.WriteBytes(placement.Data(), length);
    Send(message);
}

void LauncherConnection::SetMenuBarHidden(bool hidden) {
    SendSimple(hidden ? 4 : 5);
    // The window is changed on the game thread. The task holds the owner and not this connection,
    // so the owner has to outlive it.
    m_owner->RunOnGameThread([owner = m_owner, hidden] { owner->SetMenuBarVisible(!hidden); });
}

void LauncherConnection::SendMenuItems() {
    if (m_menuSent) {
        return;
    }
    // Set before the texts are looked at, so the first call is the only one that counts. The texts
    // of message 28 must have arrived by then for a menu to be installed.
    m_menuSent = true;
    SendSimple(3);
    const std::array<std::string, kMenuTextCount> texts = MenuTexts();
    if (texts[kMenuTitle].empty()) {
        return;
    }
    // The task may run after this connection is gone; the weak copy lets it notice and leave the
    // menu out.
    std::weak_ptr<LauncherConnection*> self = m_self;
    m_owner->RunOnGameThread([owner = m_owner, texts, self] {
        if (!owner->HasLauncherWindow()) {
            return;
        }
        if (auto connection = self.lock()) {
            (*connection)->InstallMenu(texts);
        }
    });
}

void LauncherConnection::InstallMenu(const std::array<std::string, kMenuTextCount>& texts) {
    std::weak_ptr<LauncherConnection*> self = m_self;
    // Makes the callback for one menu item. It keeps a weak copy because the installed menu can
    // outlive the connection, and a click then sends nothing.
    const auto sender = [self](uint16_t opcode) {
        return [self, opcode] {
            if (auto connection = self.lock()) {
                (*connection)->SendSimple(opcode);
            }
        };
    };
    MenuItem itemA{{}, 0, texts[kItemA], sender(27), false};
    MenuItem itemB{{}, 0, texts[kItemB], sender(29), false};
    MenuItem itemC{{}, 0, texts[kItemC], sender(30), false};
    // Works through the owner and needs no connection, unlike the three items above.
    MenuItem quit{{}, 0, texts[kQuitItem], [owner = m_owner] { owner->StopFromLauncher(); }, false};
    MenuItem menu;
    menu.title = texts[kMenuTitle];
    // The order here is the order in the menu, with an empty MenuItem after the first entry and
    // another before the quit entry.
    menu.children = {itemA, MenuItem{}, itemB, itemC, MenuItem{}, quit};
    MenuItem root;
    root.children = {std::move(menu)};
    m_owner->InstallLauncherMenu(std::move(root));
}

void LauncherConnection::RequestQuit() {
    // After a refusal the owner is stopped at once. Otherwise only message 32 goes out and nothing
    // stops here; the stop comes with the launcher's message 11 or with the closing of the
    // channel.
    if (m_refused.load()) {
        m_owner->StopFromLauncher();
        return;
    }
    SendSimple(32);
}

void LauncherConnection::Close() {
    // Has to go out before Disconnect, which closes the pipe it is written to.
    SendSimple(12);
    Disconnect();
}

}  // namespace mrv
