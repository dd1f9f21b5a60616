#include "client/login/AccountSessions.h"

#include <algorithm>

#include "client/login/AccountBytes.h"
#include "client/login/LoginHost.h"
#include "client/protocol/Cp1252Text.h"
#include "client/protocol/OutgoingPacket.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/PacketTables.h"
#include "client/protocol/ServerConnection.h"
#include "core/crypto/PublicKeyFile.h"
#include "core/log/Logger.h"
#include "core/math/Noise.h"
#include "core/random/RandomSource.h"
#include "core/text/TextConvert.h"

namespace mrv {

namespace {

constexpr int32_t kLoginScreen = 10;
constexpr int32_t kAccountCreation = 23;
constexpr int32_t kLobbyKind = 1;
constexpr int32_t kOpeningPacket = 28;
constexpr int32_t kTextCheckAPacket = 12;
constexpr int32_t kTextRequestPacket = 13;
constexpr int32_t kCreatePacket = 31;
constexpr int32_t kTextCheckBPacket = 71;
constexpr int32_t kChoicePacket = 103;
constexpr uint8_t kBlockLead = 10;
// Bytes after the sealed data: the rest of its last block and beyond, up to this many.
constexpr size_t kSealTail = 7;

void PutText(std::vector<uint8_t>& out, const std::string& utf8)
{
    const std::string bytes = Utf8ToCp1252(utf8);
    out.insert(out.end(), bytes.begin(), bytes.end());
    out.push_back(0);
}

// One draw of the shared 30-bit generator scaled to 0..65533.
uint32_t NextGeneratorValue()
{
    return (uint32_t(GameRandom::Next()) * 65535u) >> 15;
}

bool OneOf(int32_t code, std::initializer_list<int32_t> codes)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

void AppendU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(uint8_t(value >> shift));
    }
}

AccountCreationSession::AccountCreationSession(LoginHost& login, AccountSessionHost& host)
    : m_login(login), m_host(host)
{
    RandomFile::EnsureCreated();
}

AccountCreationSession::~AccountCreationSession() = default;

void AccountCreationSession::OnMainStateChange(int32_t, int32_t newState)
{
    if (newState == kLoginScreen) {
        m_connectStep = kIdle;
    } else if (newState == kAccountCreation) {
        m_connectTicks = 0;
        m_connectAttempts = 0;
        m_connectStep = kConnect;
        m_connectResult = kWaiting;
        m_createResult = kNothingAsked;
        m_checkResultA = kNothingAsked;
        m_checkResultB = kNothingAsked;
        m_textResult = kNothingAsked;
    }
}

void AccountCreationSession::Begin()
{
    if (m_login.LoginMainState() != kLoginScreen || m_host.IsLoginRequestPending()) {
        return;
    }
    if (m_connectStep != kIdle && m_connectStep < kReady) {
        return;
    }
    // The application's setter tells the modules, last first, before it stores the state.
    m_login.SetLoginMainState(kAccountCreation);
}

ServerConnection* AccountCreationSession::Lobby() const
{
    PacketDispatcher* dispatcher = m_login.LoginDispatcher();
    return dispatcher ? dispatcher->Lobby().get() : nullptr;
}

ServerConnection* AccountCreationSession::RequestConnection() const
{
    PacketDispatcher* dispatcher = m_login.LoginDispatcher();
    return dispatcher ? dispatcher->GetConnectedConnection().get() : nullptr;
}

void AccountCreationSession::CloseAndRetry()
{
    if (ServerConnection* lobby = Lobby()) {
        lobby->Close();
    }
    if (m_connectAttempts >= kRetries) {
        m_connectResult = kConnectFailed;
        m_connectStep = kIdle;
        return;
    }
    m_login.ToggleLoginPort(kLobbyKind);
    m_connectTicks = 0;
    ++m_connectAttempts;
    m_connectStep = kConnect;
}

void AccountCreationSession::UpdateConnection()
{
    if (m_connectStep == kIdle) {
        return;
    }
    ServerConnection* lobby = Lobby();
    if (m_connectStep == kReady) {
        if (lobby == nullptr || !lobby->IsConnected()) {
            // The dispatcher closes a lost socket in one call and reports the loss in its next,
            // which no longer reads this state once the step is 0: it is told here, while the
            // step still is 30, and takes the client back to the login screen.
            PacketDispatcher* dispatcher = m_login.LoginDispatcher();
            if (dispatcher != nullptr && m_login.LoginMainState() == kAccountCreation) {
                dispatcher->OnConnectionLost();
            }
            m_connectStep = kIdle;
        }
        return;
    }
    if (m_connectStep != kConnect && m_connectStep != kSendOpening && m_connectStep != kAwaitReply) {
        return;
    }
    if (m_connectTicks++ >= kAttemptTicks || lobby == nullptr) {
        CloseAndRetry();
        return;
    }
    if (m_connectStep == kConnect) {
        std::string host;
        uint16_t port = 0;
        if (!m_login.GetLoginAddress(kLobbyKind, host, port)) {
            CloseAndRetry();
            return;
        }
        lobby->Connect(host.c_str(), port);
        lobby->ClearSendQueue();
        m_connectStep = kSendOpening;
    } else if (m_connectStep == kSendOpening) {
        if (lobby->IsConnecting()) {
            return;
        }
        if (lobby->IsConnected() && SendOpeningPacket()) {
            m_connectStep = kAwaitReply;
        } else {
            CloseAndRetry();
        }
    } else {
        if (!lobby->IsConnected()) {
            CloseAndRetry();
            return;
        }
        if (lobby->GetAvailableBytes() < 1) {
            return;
        }
        PacketT& in = lobby->ReadInbound(1);
        if (in.position != 0) {
            CloseAndRetry();
            return;
        }
        m_connectResult = in.Data()[0];
        if (m_connectResult != kAccepted) {
            lobby->Close();
            m_connectStep = kIdle;
            return;
        }
        lobby->InstallSessionCiphers(m_sessionKey.data());
        lobby->ClearSendQueue();
        m_connectStep = kReady;
        if (!lobby->FlushSendQueue()) {
            CloseAndRetry();
        }
    }
}

bool AccountCreationSession::SendOpeningPacket()
{
    ServerConnection* lobby = Lobby();
    const RsaPublicKey* key = m_login.GetLoginKey();
    if (lobby == nullptr) {
        return false;
    }
    std::shared_ptr<void> player = m_host.PrepareLocalPlayer();
    lobby->ClearSendQueue();

    RandomSource& random = GetThreadRandom();
    for (uint32_t& word : m_sessionKey) {
        word = random.NextInt();
    }
    std::vector<uint8_t> block;
    block.push_back(kBlockLead);
    for (uint32_t word : m_sessionKey) {
        AppendU32(block, word);
    }
    for (int i = 0; i < 10; ++i) {
        const uint32_t high = NextGeneratorValue();
        AppendU32(block, (high << 16) | NextGeneratorValue());
    }
    const uint32_t last = NextGeneratorValue();
    block.push_back(uint8_t(last >> 8));
    block.push_back(uint8_t(last));
    // A block the key cannot take is not sent: the attempt fails like a lost flush.
    if (key == nullptr || !key->present ||
        RsaEncryptBlock(block, key->exponent, key->modulus) != RsaBlockResult::Ok) {
        WipeBytes(block);
        return false;
    }

    LoginClientInfo info;
    m_login.GetLoginClientInfo(info);
    const std::string text29 = m_login.GetLaunchText(29);
    const std::string text32 = m_login.GetLaunchText(32);
    const std::string text19 = m_login.GetLaunchText(19);
    // A body over the packet's room is refused here rather than cut while written.
    const size_t body = 2 + 2 + block.size() + Cp1252Length(text29) + 2 + 4 + 4 + Cp1252Length(text32) + 1 + 1 +
                        info.uid.size() + 1 + (text19.empty() ? 0 : Cp1252Length(text19)) + info.machineInfo.size() +
                        kSealTail;
    if (body > OutgoingPacket::kVarShortRoom) {
        Logger::Instance().Printf("Account creation: the opening packet would not fit (%zu bytes)", body);
        WipeBytes(block);
        return false;
    }
    const PacketDescriptor& descriptor = *FindHandshakePacket(kOpeningPacket);
    std::shared_ptr<OutgoingPacket> packet = OutgoingPacket::Create(descriptor, descriptor.m_size, lobby->OutCipher());
    packet->BeginLength();
    packet->WriteU16(kClientBuild);
    packet->WriteU16(1);
    // RsaEncryptBlock's output starts with its own 16-bit count.
    packet->WriteBytes(block.data(), block.size());
    WipeBytes(block);
    const size_t sealFrom = size_t(packet->Buffer().position);
    packet->WriteText(text29);
    packet->WriteU16(uint16_t(m_login.GetLaunchInt(7)));
    packet->WriteU32(uint32_t(m_login.GetLaunchInt(18)));
    packet->WriteU32(uint32_t(m_login.GetLaunchInt(34)));
    packet->WriteText(text32);
    packet->WriteU8(info.languageByte);
    packet->WriteU8(info.gameByte);
    packet->WriteBytes(info.uid.data(), info.uid.size());
    packet->WriteU8(text19.empty() ? 0 : 1);
    if (!text19.empty()) {
        packet->WriteText(text19);
    }
    packet->WriteBytes(info.machineInfo.data(), info.machineInfo.size());
    // Zeros, not what the pooled buffer held, fill the last block and the bytes after it.
    const uint8_t zeros[kSealTail] = {};
    packet->WriteBytes(zeros, kSealTail);
    XteaEncipherRange(packet->Buffer().Data(), m_sessionKey, sealFrom, size_t(packet->Buffer().position));
    packet->EndLength();
    lobby->QueuePacket(packet);
    packet.reset();
    if (!lobby->FlushSendQueue()) {
        return false;
    }
    m_host.InstallLocalPlayer(std::move(player));
    return true;
}

bool AccountCreationSession::InReadyState() const
{
    return m_login.LoginMainState() == kAccountCreation && m_connectStep == kReady;
}

bool AccountCreationSession::SendSealed(int32_t opcode, const std::vector<uint8_t>& plain)
{
    ServerConnection* connection = RequestConnection();
    if (connection == nullptr) {
        return false;
    }
    const PacketDescriptor& descriptor = *FindClientPacket(opcode);
    const size_t room = descriptor.m_size == -1 ? OutgoingPacket::kVarByteRoom : OutgoingPacket::kVarShortRoom;
    const size_t length = plain.size() + kSealTail;
    if (length > room) {
        return false;
    }
    std::shared_ptr<OutgoingPacket> packet =
        OutgoingPacket::Create(descriptor, descriptor.m_size, connection->OutCipher());
    packet->BeginLength();
    const size_t sealFrom = size_t(packet->Buffer().position);
    packet->WriteBytes(plain.data(), plain.size());
    const uint8_t zeros[kSealTail] = {};
    packet->WriteBytes(zeros, kSealTail);
    XteaEncipherRange(packet->Buffer().Data(), m_sessionKey, sealFrom, sealFrom + length);
    packet->EndLength();
    connection->QueuePacket(packet);
    return true;
}

void AccountCreationSession::SendTextCheckA(const std::string& text)
{
    std::vector<uint8_t> plain;
    PutText(plain, text);
    if (InReadyState() && SendSealed(kTextCheckAPacket, plain)) {
        m_checkResultA = kWaiting;
    }
}

void AccountCreationSession::SendTextCheckB(const std::string& text)
{
    std::vector<uint8_t> plain;
    PutText(plain, text);
    if (InReadyState() && SendSealed(kTextCheckBPacket, plain)) {
        m_checkResultB = kWaiting;
    }
}

void AccountCreationSession::SendTextRequest()
{
    ServerConnection* connection = RequestConnection();
    if (connection == nullptr) {
        return;
    }
    const PacketDescriptor& descriptor = *FindClientPacket(kTextRequestPacket);
    connection->QueuePacket(OutgoingPacket::Create(descriptor, descriptor.m_size, connection->OutCipher()));
    m_textResult = kWaiting;
    m_replyText.clear();
}

void AccountCreationSession::SendCreateRequest(const std::string& text1, const std::string& text2, int32_t number1,
                                               int32_t number2, const std::string& text3)
{
    std::vector<uint8_t> plain;
    PutText(plain, text1);
    PutText(plain, text2);
    plain.push_back(uint8_t(number1));
    plain.push_back(number2 == 1 ? 1 : 0);
    PutText(plain, text3);
    if (!InReadyState() || !SendSealed(kCreatePacket, plain)) {
        return;
    }
    if (number1 <= 12) {
        m_restricted = 1;
    }
    m_createResult = kWaiting;
}

void AccountCreationSession::SendChoice(int32_t value)
{
    ServerConnection* connection = InReadyState() ? RequestConnection() : nullptr;
    if (connection == nullptr) {
        return;
    }
    const PacketDescriptor& descriptor = *FindClientPacket(kChoicePacket);
    std::shared_ptr<OutgoingPacket> packet =
        OutgoingPacket::Create(descriptor, descriptor.m_size, connection->OutCipher());
    packet->WriteU8(uint8_t(value));
    connection->QueuePacket(packet);
}

void AccountCreationSession::SetCheckResultA(int32_t code)
{
    m_checkResultA = OneOf(code, {2, 3, 20, 21}) ? code : kOtherCode;
}

void AccountCreationSession::SetCheckResultB(int32_t code)
{
    m_checkResultB = code >= 2 && code <= 8 ? code : kOtherCode;
}

void AccountCreationSession::SetCreateResult(int32_t code)
{
    m_createResult =
        OneOf(code, {2, 4, 5, 6, 7, 8, 9, 10, 20, 21, 30, 31, 32, 33, 34, 38}) ? code : kOtherCode;
}

void AccountCreationSession::SetTextResult(int32_t code)
{
    m_textResult = code >= 2 && code <= 4 ? code : kOtherCode;
    m_replyText.clear();
}

void AccountCreationSession::SetTextReply(const uint8_t* text, size_t count)
{
    const uint8_t* end = std::find(text, text + count, uint8_t(0));
    DecodeCp1252ToUtf8(text, size_t(end - text), m_replyText);
    m_textResult = kAccepted;
}

std::string UrlEncodeForm(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 1);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
    size_t position = 0;
    static const char kHex[] = "0123456789ABCDEF";
    while (position < text.size()) {
        const uint32_t c = DecodeUtf8Char(bytes, position, text.size());
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '*' || c == '-' ||
            c == '.' || c == '_') {
            out.push_back(char(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            const uint8_t b = UnicodeToCp1252(uint16_t(c));
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 15]);
        }
    }
    return out;
}

}  // namespace mrv
