// What the lobby or world server answers a login, read step by step from the connection: the
// authentication phase, the reply codes with their messages, waits and addresses, the initial
// variables, the player block, the token block and the login reply record.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "client/login/AccountTokenClient.h"
#include "client/login/LoginModule.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/ServerConnection.h"
#include "core/log/Logger.h"
#include "core/text/TextConvert.h"

namespace mrv {

namespace {

// Carries a login forward in phases numbered by m_step: a step method takes one whole piece from
// the connection through ReadPiece, acts on it and sets the next phase. While a piece is
// incomplete the method returns with m_step unchanged and nothing consumed, so the same phase can
// be tried again. m_pieceLength carries an announced length to the step that reads the block, and
// m_rawCode carries the reply code to StepActOnCode, which chooses the branch. Several branches
// lead back to phase 90 for another code. A full login ends in ApplyReplyRecord, which swaps in
// the new records and calls FinishLogin.
constexpr int32_t kLobbyState = 20;
constexpr int32_t kInWorld = 30;
constexpr int32_t kReconnecting = 35;
constexpr int32_t kReloggedIn = 36;
constexpr int32_t kEnvironmentQa = 2;
constexpr int32_t kEnvironmentLocal = 4;
constexpr int32_t kRecordTokenWaitSeconds = 10;

// a - b - c, held at the int64 limits: the operands come from the server and from our own clock.
int64_t ClampedDifference(int64_t a, int64_t b, int64_t c = 0)
{
    // Two subtractions of int64 values fit easily in 128 bits, so the range test sees the exact
    // result. INT64_MIN - 1 comes out as INT64_MIN, where plain int64 arithmetic would be
    // undefined.
    const __int128 exact = static_cast<__int128>(a) - b - c;
    if (exact > INT64_MAX) return INT64_MAX;
    if (exact < INT64_MIN) return INT64_MIN;
    return static_cast<int64_t>(exact);
}

// A plain string: Windows-1252 up to a 0 byte, as UTF-8. False when no 0 byte comes.
bool ReadPlainString(PacketT& in, std::string& out)
{
    // The search for the 0 byte is bounded by the bytes left. With 41 42 00 43, count is 2, out
    // becomes "AB" and three bytes are skipped, so the next read starts at 43. Without a
    // terminator out is not written.
    const uint8_t* start = in.Data() + in.position;
    const size_t left = in.Remaining();
    const void* end = left ? std::memchr(start, 0, left) : nullptr;
    if (end == nullptr) {
        in.Skip(left + 1);  // sets the failure flag
        return false;
    }
    const size_t count = size_t(static_cast<const uint8_t*>(end) - start);
    DecodeCp1252ToUtf8(start, count, out);
    in.Skip(count + 1);
    return true;
}

// A marker byte, then a plain string when it is 0.
bool ReadOptionalString(PacketT& in, std::string& out)
{
    out.clear();
    // A nonzero marker means that no string follows: the result is true with an empty out,
    // provided the marker itself could be read.
    if (in.ReadU8() != 0) {
        return !in.Failed();
    }
    return ReadPlainString(in, out);
}

// An unsigned big-endian number of count bytes (at most 8).
uint64_t ReadUnsigned(PacketT& in, size_t count)
{
    // count must not exceed 8, the size of the buffer. A short read gives 0, which looks the same
    // as a real 0, so the value alone does not show a failure.
    uint8_t bytes[8] = {};
    if (!in.ReadBytes(bytes, count)) {
        return 0;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < count; ++i) {
        // The first byte ends up highest: 01 02 03 gives 0x010203, which is 66051.
        v = (v << 8) | bytes[i];
    }
    return v;
}

// Three bytes as a two's complement number: 0x7FFFFF stays 8388607, 0x800000 becomes -8388608 and
// 0xFFFFFF becomes 16777215 - 16777216 = -1.
int32_t ReadSigned24(PacketT& in)
{
    const uint32_t v = uint32_t(ReadUnsigned(in, 3));
    return v > 0x7FFFFF ? int32_t(v) - 0x1000000 : int32_t(v);
}

}  // namespace

// Reading ----------------------------------------------------------------------------------------

bool LoginModule::ReadPiece(size_t n, PacketT& piece)
{
    // All or nothing: until n bytes are there, the connection is left untouched. False can also
    // mean that Fail has already run, so callers just return and must not set m_step afterwards.
    if (m_connection->GetAvailableBytes() < n) {
        return false;
    }
    piece = PacketT(n);
    // A block announced with length 0 counts as read, so its step goes on with an empty piece
    // instead of waiting.
    if (n == 0) {
        return true;
    }
    PacketT& in = m_connection->ReadInbound(n);
    if (in.position != 0) {
        Fail(kReplyConnectionLost);  // fewer bytes than the socket announced
        return false;
    }
    // The piece is a copy, so callers that decipher or overwrite it in place do not change the
    // connection's buffer.
    std::memcpy(piece.Data(), in.Data(), n);
    return true;
}

// While the two bytes are missing, length keeps its old value. StepPlayerBlock depends on that:
// its -1 goes on meaning that no length has been read. A length above kReadBufferBytes ends the
// login before a block of that size is requested.
bool LoginModule::ReadLength16(int32_t& length)
{
    PacketT piece;
    if (!ReadPiece(2, piece)) {
        return false;
    }
    length = int32_t(piece.ReadU16());
    if (size_t(length) > kReadBufferBytes) {
        Logger::Instance().Printf("Login: announced length %d at step %d is over the read buffer", length, m_step);
        Fail(kReplyConnectionLost);
        return false;
    }
    return true;
}

// Each call with a cipher uses up one value of its sequence, so it must run exactly once per
// enciphered byte and in the order received; one call too many or too few garbles every later
// byte. The subtraction wraps: received 0x05 with key byte 0x0A gives 0xFB. Without a cipher the
// byte passes unchanged.
uint8_t LoginModule::NextCipherByte(uint8_t received)
{
    IsaacRandom* cipher = m_connection ? m_connection->InCipher() : nullptr;
    return cipher ? uint8_t(received - uint8_t(cipher->Next())) : received;
}

// Goes by the identity of the connection, not by m_kind; a missing dispatcher or connection gives
// false.
bool LoginModule::WorldConnection() const
{
    PacketDispatcher* dispatcher = m_host.LoginDispatcher();
    return dispatcher != nullptr && m_connection && m_connection == dispatcher->World();
}

// Tells whether a message length and text follow a reply code, which happens only in environments
// 2 and 4 on the world connection. A wrong answer would make the next step read message bytes as
// something else. The exempt codes depend on m_step: at 130, the second code, only 2 has no
// message, so a 15 there has one while a 15 as first code has none. Callers must therefore ask
// before they change m_step.
bool LoginModule::ConsoleRule(int32_t code) const
{
    const int32_t environment = m_host.GetEnvironment();
    if (environment != kEnvironmentLocal && environment != kEnvironmentQa) {
        return false;
    }
    if (!WorldConnection()) {
        return false;
    }
    if (m_step == 130) {
        return code != 2;
    }
    return code != 2 && code != 15 && code != 42 && code != 52;
}

// Authentication phase -----------------------------------------------------------------------------

void LoginModule::StepAuthLength()
{
    if (ReadLength16(m_pieceLength)) {
        m_step = 50;
    }
}

void LoginModule::StepAuthAddress()
{
    PacketT block;
    if (!ReadPiece(size_t(m_pieceLength), block)) {
        return;
    }
    // The whole block has to be deciphered before the marker byte and the string in it mean
    // anything.
    XteaDecipherRange(block.Data(), m_sessionKey, 0, block.Size());
    std::string address;
    // The conditions run in order: a 0 marker, no read failure, then a terminated string. The host
    // gets the address only if all three hold, and a refusal by the host also ends the login.
    const bool given = block.ReadU8() == 0 && !block.Failed() && ReadPlainString(block, address);
    if (!given || !m_host.OpenLoginUrl(address)) {
        Fail(kReplyConnectionLost);
        return;
    }
    m_step = 60;
}

void LoginModule::StepAuthWait()
{
    PacketT piece;
    // Takes single bytes and drops those other than 1. It stops right at the 1, so that the bytes
    // behind it stay in the connection for the next phase.
    while (ReadPiece(1, piece)) {
        if (piece.ReadU8() == 1) {
            m_step = 70;
            return;
        }
    }
}

void LoginModule::StepAuthSession()
{
    PacketT piece;
    if (!ReadPiece(16, piece)) {
        return;
    }
    // The 16 bytes are two XTEA blocks of 8, one for each value read below. The sign of the first
    // tells the outcome: negative is a refusal, zero or more is stored as the session value.
    XteaDecipherRange(piece.Data(), m_sessionKey, 0, 16);
    const int64_t session = piece.ReadI64();
    const uint64_t second = piece.ReadU64();
    if (session < 0) {
        // Refused; the connection stays open.
        m_step = kIdle;
        SetReplyCode(kReplyRefused);
        m_keepWorld = false;
        return;
    }
    m_sessionValue = session;
    m_secondSessionValue = second;
    m_step = 80;
}

// Reply codes ---------------------------------------------------------------------------------------

void LoginModule::StepReplyCode()
{
    PacketT piece;
    if (!ReadPiece(1, piece)) {
        return;
    }
    m_rawCode = piece.ReadU8();
    // -1 stands for no length read yet; a real length is never negative.
    m_pieceLength = -1;
    m_step = ConsoleRule(m_rawCode) ? 92 : 96;
}

// Serves four phases: 92 and 132 read the length byte, then adding 2 leads to 94 and 134, which
// read the text. A second code thus goes 132, 134, 136 and a first code 92, 94, 96.
void LoginModule::StepMessage()
{
    const bool second = m_step == 132 || m_step == 134;
    PacketT piece;
    if (m_step == 92 || m_step == 132) {
        if (!ReadPiece(1, piece)) {
            return;
        }
        m_pieceLength = piece.ReadU8();
        m_step += 2;
        return;
    }
    if (!ReadPiece(size_t(m_pieceLength), piece)) {
        return;
    }
    std::string message;
    DecodeCp1252ToUtf8(piece.Data(), piece.Size(), message);
    // The text has at most 255 bytes, but a Windows-1252 character can take three bytes in UTF-8,
    // so snprintf cuts a long line to 511 bytes and the terminator.
    char line[512];
    std::snprintf(line, sizeof line, "Login Result: %d (%s)", second ? m_rawSecondCode : m_rawCode, message.c_str());
    m_host.ConsoleLine(second ? 2 : 3, line);
    m_pieceLength = -1;
    m_step = second ? 136 : 96;
}

// The order of the branches matters. Codes 1, 2, 15, 21 and 52 act the same way during a
// reconnect, while the branch for states 35 and 36 catches all others and returns to the login
// screen. Moving the retry or fallback branches above it would let them run during a reconnect.
void LoginModule::StepActOnCode()
{
    const int32_t code = m_rawCode;
    const int32_t state = m_host.LoginMainState();
    const bool world = m_kind == kWorldKind;
    if (code == 1) {
        m_step = kLobbyWaiting;
        SetReplyCode(1);
    } else if (code == 2 && world) {
        if (state == kReconnecting) {
            m_host.SetLoginMainState(kReloggedIn);
        }
        // Cleared here and not at phase 250, because StepApplyVariables returns to 250 for each
        // further block and would otherwise lose the variables already applied.
        m_host.ClearLoginVariables();
        m_pieceLength = -1;
        m_step = 250;
    } else if (code == 2) {
        m_step = 140;
    } else if (code == 15) {
        m_pieceLength = -1;
        m_step = 200;
    } else if (code == 21) {
        m_step = 120;
    } else if (code == 52) {
        m_secondaryCode = 52;
        m_pieceLength = -1;
        m_step = 220;
    } else if (state == kReconnecting || state == kReloggedIn) {
        if (m_connection) {
            m_connection->Close();
        }
        ReturnToLoginScreen(code);
    } else if (code == 42) {
        m_step = 210;
        SetReplyCode(42);
    } else if (code == 23 && m_retryCount < 3) {
        // Starts over from phase 10 while m_retryCount is 0, 1 or 2. Once it is 3, code 23 falls
        // through to the last branch and fails the login.
        m_tickCounter = 0;
        ++m_retryCount;
        m_step = 10;
        if (m_connection) {
            m_connection->Close();
        }
    } else if (code == 49 && !world && state != kInWorld) {
        // Handled again next tick until the time limit ends the attempt.
        if (m_lobbyReplyCode != 52) {
            // A 52 left by StepAddress is not overwritten, and m_step deliberately stays as it is.
            m_lobbyReplyCode = 49;
        }
    } else if (code == kReplyRefused && m_sessionLogin && m_loginType != 1 && m_providerType != -1) {
        // Setting the type to 1 makes this branch's own condition false, so the switch to the
        // other login type cannot repeat endlessly on further refusals.
        m_loginType = 1;
        m_tickCounter = 0;
        m_step = 10;
        if (m_connection) {
            m_connection->Close();
        }
    } else if (code == 64 || code == 65) {
        m_tokens->ResetAndRevoke();
        m_step = kIdle;
        SetReplyCode(code);
    } else if (code == 63) {
        m_pieceLength = -1;
        m_step = 300;
    } else if (code == 53) {
        m_step = 240;
    } else {
        Fail(code);
    }
}

void LoginModule::StepWaitTime()
{
    PacketT piece;
    if (!ReadPiece(1, piece)) {
        return;
    }
    // The byte counts seconds and is stored as ticks: 5 at 50 ticks per second gives 250.
    m_waitTime = int32_t(piece.ReadU8()) * m_host.GetTicksPerSecond();
    Fail(21);
}

void LoginModule::StepSecondCode()
{
    PacketT piece;
    if (!ReadPiece(1, piece)) {
        return;
    }
    m_rawSecondCode = piece.ReadU8();
    m_pieceLength = -1;
    m_step = ConsoleRule(m_rawSecondCode) ? 132 : 136;
}

void LoginModule::FailSecondCode(int32_t code)
{
    Fail(code);
    if (m_host.LoginMainState() == kLobbyState) {
        Logout(true);
        // Written after Logout so that the code of this failure is the one that remains.
        m_worldReplyCode = code;
    }
}

void LoginModule::StepActOnSecondCode()
{
    const int32_t code = m_rawSecondCode;
    if (code == 2) {
        m_step = 140;
    } else if (code == 29 || code == 45) {
        m_secondaryCode = code;
        m_step = 190;
    } else {
        FailSecondCode(code);
    }
}

// Shared by codes 29 and 45. Both begin with the same byte, and 45 adds a 16-bit value. All three
// bytes of a 45 are awaited together, so the first is never consumed alone.
void LoginModule::StepReply45()
{
    PacketT piece;
    if (!ReadPiece(m_secondaryCode == 45 ? 3 : 1, piece)) {
        return;
    }
    m_reply29Value = piece.ReadU8();
    if (m_secondaryCode == 45) {
        m_reply45Value = piece.ReadU16();
    }
    FailSecondCode(m_secondaryCode);
}

void LoginModule::StepQueuePosition()
{
    PacketT piece;
    if (!ReadPiece(2, piece)) {
        return;
    }
    m_queuePosition = piece.ReadU16();
    // Back to reading a reply code, so the server can send a new position any number of times
    // before its final answer.
    m_step = 90;
}

void LoginModule::StepReply53()
{
    PacketT piece;
    if (!ReadPiece(4, piece)) {
        return;
    }
    m_reply53Value = piece.ReadI32();
    Fail(53);
}

// Address block (52) ---------------------------------------------------------------------------------

void LoginModule::StepAddressLength()
{
    if (ReadLength16(m_pieceLength)) {
        m_step = 230;
    }
}

bool LoginModule::ApplyAddressBlock(PacketT& block)
{
    std::string address;
    while (block.Remaining() > 0) {
        // The cipher advances once per byte up to and including the 0. Bytes behind the terminator
        // do not pass through it, unlike in ApplyTokenBlock, which deciphers its block to the end.
        const uint8_t b = NextCipherByte(block.ReadU8());
        if (b == 0) {
            break;
        }
        // Windows-1252 differs from Unicode's first 256 code points only in 0x80 to 0x9F: 0x80
        // becomes U+20AC, while 0xE9 is already U+00E9.
        const uint32_t c = b >= 0x80 && b <= 0x9F ? Cp1252CodePoint(b) : b;
        AppendUtf8CodePoint(c, address);
    }
    // An address that does not open is only logged; the login goes on as StepAddress decides.
    if (!m_host.OpenLoginUrl(address)) {
        Logger::Instance().Printf("Login: the server's address could not be opened");
    }
    return true;
}

void LoginModule::StepAddress()
{
    PacketT block;
    if (!ReadPiece(size_t(m_pieceLength), block)) {
        return;
    }
    ApplyAddressBlock(block);
    // A lobby login outside the world keeps its connection and waits for another reply code. In
    // the other cases 52 is the final result and the connection is closed.
    if (m_kind == kLobbyKind && m_host.LoginMainState() != kInWorld) {
        m_lobbyReplyCode = 52;
        m_step = 90;
        return;
    }
    SetReplyCode(52);
    m_step = kIdle;
    if (m_connection) {
        m_connection->Close();
    }
    m_keepWorld = false;
}

// Initial variables ----------------------------------------------------------------------------------

void LoginModule::StepVariableLength()
{
    if (ReadLength16(m_pieceLength)) {
        m_step = 260;
    }
}

void LoginModule::StepVariableBlock()
{
    PacketT block;
    if (!ReadPiece(size_t(m_pieceLength), block)) {
        return;
    }
    // Kept in a member because the block is applied in a later phase, when the local piece is
    // gone.
    m_variableBlock.assign(block.Data(), block.Data() + block.Size());
    m_step = 270;
}

bool LoginModule::ApplyVariableBlock(PacketT& block)
{
    block.ReadU8();  // the last-block mark
    while (!block.Failed() && block.Remaining() > 0) {
        const int32_t id = block.ReadU16();
        // The failure test comes first, so an id cut off at the end of the block is not passed to
        // the host.
        if (block.Failed() || !m_host.ReadLoginVariable(id, block)) {
            // The value's width is unknown: the rest of the block cannot be read.
            Logger::Instance().Printf("Login: initial variable %d unreadable; rest of its block dropped", id);
            return false;
        }
    }
    return !block.Failed();
}

void LoginModule::StepApplyVariables()
{
    PacketT block(m_variableBlock.size());
    if (!m_variableBlock.empty()) {
        std::memcpy(block.Data(), m_variableBlock.data(), m_variableBlock.size());
    }
    // Only a first byte of 1 marks the last block; an empty block counts as not last and leads
    // back to 250. An unreadable variable does not stop the login either, since the mark is taken
    // from the raw bytes.
    const bool last = !m_variableBlock.empty() && m_variableBlock[0] == 1;
    ApplyVariableBlock(block);
    m_variableBlock.clear();
    m_pieceLength = -1;
    if (!last) {
        m_step = 250;
        return;
    }
    // Sent only after the last block has been applied. The server's second code is then read at
    // phase 130.
    m_connection->QueuePacket(CreateLoginPacket(26));
    if (!m_connection->FlushSendQueue()) {
        Fail(kReplyConnectionLost);
        return;
    }
    m_step = 130;
}

// Player block (15) -----------------------------------------------------------------------------------

void LoginModule::StepPlayerBlock()
{
    // Length and block share one phase. The -1 set by StepActOnCode makes the length be read once;
    // if the block is late, the next try finds it in m_pieceLength and does not take two bytes of
    // the block for a new length.
    if (m_pieceLength < 0) {
        if (!ReadLength16(m_pieceLength)) {
            return;
        }
    }
    PacketT block;
    if (!ReadPiece(size_t(m_pieceLength), block)) {
        return;
    }
    // The login is closed and the main state is set to in world before the host reads the player's
    // start from the block.
    m_worldReplyCode = 15;
    m_step = kIdle;
    m_keepWorld = false;
    if (m_host.LoginMainState() != kInWorld) {
        m_host.SetLoginMainState(kInWorld);
    }
    m_replyRecord->enteredWorld = true;
    m_host.ReadLocalPlayerStart(block);
}

// Token block (63) ------------------------------------------------------------------------------------

void LoginModule::StepTokenLength()
{
    PacketT piece;
    if (!ReadPiece(1, piece)) {
        return;
    }
    m_pieceLength = piece.ReadU8();
    m_step = 310;
}

// Enciphered like the address block, but deciphered whole first, so the cipher advances by the
// full block size whatever the strings in it look like. All five strings must be complete before
// the first is used; a block cut short requests no token and saves no name.
bool LoginModule::ApplyTokenBlock(PacketT& block)
{
    for (size_t i = 0; i < block.Size(); ++i) {
        block.Data()[i] = NextCipherByte(block.Data()[i]);
    }
    std::string strings[5];
    for (std::string& s : strings) {
        if (!ReadPlainString(block, s)) {
            return false;
        }
    }
    m_tokens->RequestToken(strings[0], strings[1], strings[2], strings[3]);
    SaveDisplayName(strings[4]);
    for (std::string& s : strings) {
        std::fill(s.begin(), s.end(), '\0');
    }
    std::fill(block.Data(), block.Data() + block.Size(), 0);
    return true;
}

void LoginModule::StepTokenBlock()
{
    PacketT block;
    if (!ReadPiece(size_t(m_pieceLength), block)) {
        return;
    }
    if (!ApplyTokenBlock(block)) {
        Logger::Instance().Printf("Login: token block cut short");
        Fail(kReplyConnectionLost);
        return;
    }
    // The login goes on while the token request runs; StepRecord holds the reply record back until
    // the exchange has ended.
    m_step = 90;
}

// Login reply record ----------------------------------------------------------------------------------

void LoginModule::StepRecordLength()
{
    PacketT piece;
    if (!ReadPiece(1, piece)) {
        return;
    }
    m_pieceLength = piece.ReadU8();
    // StepRecord measures its wait for the token from here.
    m_tickCounter = 0;
    m_step = 150;
}

// Fills new records and leaves the current ones in place until the input has been decoded
// completely. The fields have no tags, so order and width of the reads are the format itself: one
// changed read shifts everything after it.
bool LoginModule::ApplyReplyRecord(PacketT& in)
{
    // clientWideValue is carried over from the previous record; the other fields start from their
    // defaults.
    auto reply = std::make_shared<LoginReplyRecord>(&m_host, m_replyRecord ? m_replyRecord->clientWideValue : 0);
    auto flags = std::make_shared<LoginFlagsRecord>(&m_host);
    const bool world = m_kind == kWorldKind;

    const bool hasTrust = in.ReadU8() == 1;
    uint32_t trust = 0;
    if (hasTrust) {
        // Read byte by byte because each one has to pass through the cipher, highest first.
        // Without the leading 1 the cipher does not move.
        for (int i = 0; i < 4; ++i) {
            trust = (trust << 8) | NextCipherByte(in.ReadU8());
        }
    }
    std::string text22;
    uint64_t serverTime = 0;
    LoginDefaultWorld defaultWorld;
    if (world) {
        reply->replyByte1 = in.ReadU8();
        reply->replyByte2 = in.ReadU8();
        reply->m_phraseChatOnly = in.ReadU8() == 1;
        reply->m_typedChatAllowed = in.ReadU8() == 1;
        reply->replyFlag3 = in.ReadU8() == 1;
        flags->m_typedChatOff = in.ReadU8() == 1;
        reply->m_playerIndex = in.ReadU16();
        reply->lobbyBit0 = in.ReadU8() == 1;
        reply->signed24 = ReadSigned24(in);
        flags->m_contentFlag = in.ReadU8() == 1;
        if (!ReadPlainString(in, text22)) {
            return false;
        }
        serverTime = ReadUnsigned(in, 6);
    } else {
        reply->replyByte1 = in.ReadU8();
        reply->replyByte2 = in.ReadU8();
        reply->m_phraseChatOnly = in.ReadU8() == 1;
        reply->signed24 = ReadSigned24(in);
        reply->signedByte = in.ReadI8();
        reply->m_typedChatAllowed = in.ReadU8() == 1;
        reply->replyFlag3 = in.ReadU8() == 1;
        reply->lobbyTimeValue = in.ReadU64();
        serverTime = ReadUnsigned(in, 5);
        const uint8_t bits = in.ReadU8();
        reply->lobbyBit0 = (bits & 1) != 0;
        reply->lobbyBit1 = (bits & 2) != 0;
        reply->m_trackedValueA = in.ReadI32();
        reply->m_trackedValueB = in.ReadI32();
        reply->lobbyValue2 = in.ReadU16();
        reply->lobbyValue3 = in.ReadU16();
        reply->lobbyValue6 = in.ReadU16();
        reply->ipAddress = in.ReadU32();
        reply->lobbyValue5 = in.ReadU8();
        reply->lobbyValue4 = in.ReadU16();
        reply->lobbyValue9 = in.ReadU16();
        reply->replyFlag4 = in.ReadU8() == 1;
        if (!ReadOptionalString(in, reply->lobbyText)) {
            return false;
        }
        reply->lobbyValue12 = in.ReadU8();
        reply->lobbyValue13 = in.ReadI32();
        const uint16_t node = in.ReadU16();
        // Node 0xFFFF becomes -1, the value the tests below use for no default world.
        defaultWorld.nodeId = node == 0xFFFF ? -1 : int32_t(node);
        if (!ReadOptionalString(in, defaultWorld.host)) {
            return false;
        }
        defaultWorld.port = in.ReadU16();
        defaultWorld.securePort = in.ReadU16();
    }
    // One test covers the fixed-width reads above; until it passes, none of the values may be
    // used.
    if (in.Failed()) {
        return false;
    }

    // Decoded whole: now the client changes.
    const int64_t now = m_host.MonotonicMs();
    if (hasTrust) {
        // Stored as a signed number with the same bits: 0xFFFFFFFF is kept as -1.
        m_totpTable.SetInt(std::to_string(m_accountKey), int32_t(trust));
    }
    if (world) {
        // A server time of 1000000 with a local clock of 400000 gives an offset of 600000, which
        // added to the local clock yields server time.
        reply->serverTimeOffset = ClampedDifference(int64_t(serverTime), now);
        if (flags->m_contentFlag != m_host.GetContentFlag()) {
            m_host.SetContentFlag(flags->m_contentFlag);
        }
        m_host.SetLaunchText(22, text22);
    } else {
        // The lobby sends its time in two parts, so both are combined before the clock is taken
        // off: 1000000 - 2000 - 400000 gives 598000.
        reply->serverTimeOffset = ClampedDifference(int64_t(reply->lobbyTimeValue), int64_t(serverTime), now);
        m_host.SetDefaultWorld(defaultWorld);
        const int32_t environment = m_host.GetEnvironment();
        if (m_launchConfigurationParsed) {
            if (defaultWorld.nodeId != -1) {
                m_host.RestoreDefaultWorld();
            }
        } else if (m_autoWorldSelectOff) {
            m_host.UseLaunchWorldAsDefault();
            // Asks the host, not defaultWorld, because the launch world has just been made the
            // default.
            if (m_host.DefaultWorldNodeId() != -1) {
                m_host.RestoreDefaultWorld();
            }
        } else if (!(environment == kEnvironmentLocal || (environment == kEnvironmentQa && reply->replyByte1 > 1))) {
            // Reached in environments other than 2 and 4, and in 2 when replyByte1 is at most 1.
            // Only a client still on its launch world is moved to the lobby's default.
            if (m_host.CurrentWorldIsLaunchWorld() && defaultWorld.nodeId != -1) {
                m_host.RestoreDefaultWorld();
            }
        }
    }
    // Both members must be replaced before FinishLogin, which hands them to the host.
    m_replyRecord = reply;
    m_flagsRecord = flags;
    FinishLogin();
    return true;
}

// The records are applied and the reply code is set before the main state changes, so whatever
// reacts to the new state finds the login complete. The state is set only if it differs, so a
// repeated login in the lobby or world causes no new transition.
void LoginModule::FinishLogin()
{
    const bool world = m_kind == kWorldKind;
    m_host.ApplyLoginRecords(m_kind, m_replyRecord, m_flagsRecord);
    m_host.HideLauncherMenuBar();
    if (PacketDispatcher* dispatcher = m_host.LoginDispatcher()) {
        (world ? dispatcher->m_worldKeepAliveTicks : dispatcher->m_lobbyKeepAliveTicks) = 0;
    }
    m_successTick = m_host.LoginTickCount();
    m_step = kIdle;
    SetReplyCode(2);
    Logger::Instance().Printf("Login complete: kind %d", m_kind);
    if (world) {
        if (m_host.LoginMainState() != kInWorld) {
            m_host.SetLoginMainState(kInWorld);
        }
        m_host.ResetOptionMenuTable();
    } else if (m_host.LoginMainState() != kLobbyState) {
        m_host.SetLoginMainState(kLobbyState);
    }
}

void LoginModule::StepRecord()
{
    if (m_tokens->IsExchanging()) {
        // The record stays unread in the connection while a token exchange runs. At 50 ticks per
        // second the login times out once the counter passes 500.
        if (m_tickCounter > kRecordTokenWaitSeconds * m_host.GetTicksPerSecond()) {
            Fail(kReplyTimedOut);
        }
        return;
    }
    PacketT record;
    if (!ReadPiece(size_t(m_pieceLength), record)) {
        return;
    }
    if (!ApplyReplyRecord(record)) {
        Logger::Instance().Printf("Login: reply record cut short");
        Fail(kReplyConnectionLost);
    }
}

}  // namespace mrv
