// The packets a login sends after the handshake: the world, lobby and after-authentication
// login packets with their RSA login block, XTEA-sealed body and archive table, the
// authentication request, and the continue packet; the session ciphers follow a sent login.
#include <algorithm>
#include <cstring>

#include "client/login/AccountTokenClient.h"
#include "client/login/LoginBlock.h"
#include "client/login/LoginModule.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/ServerConnection.h"
#include "core/container/SharedObjectPool.h"
#include "core/crypto/PublicKeyFile.h"
#include "core/log/Logger.h"
#include "core/math/Noise.h"

namespace mrv {

namespace {

// This is a main state, compared with the host's state in StartLoginBlock. The header's reply code
// 35 (kReplyRefused) shares the number but not the meaning.
constexpr int32_t kReconnecting = 35;
constexpr int32_t kEnvironmentLocal = 4;

// Ids for FindHandshakePacket. CreateLoginPacket dereferences the descriptor it gets back at once,
// so an id passed there must be in the handshake table.
constexpr int32_t kWorldLoginPacket = 16;
constexpr int32_t kLobbyLoginPacket = 19;
constexpr int32_t kContinuePacket = 26;
constexpr int32_t kAuthRequestPacket = 29;
constexpr int32_t kAfterAuthLoginPacket = 30;
// Every fixed-width item of the longest body, with room to spare; texts and blocks come on top.
constexpr size_t kFixedBodyBytes = 300;

// The login code's own packets: room for 16, then the heap.
SharedObjectPool<OutgoingPacket>& LoginPacketPool()
{
    static SharedObjectPool<OutgoingPacket> pool("LoginPacketPool", 16);
    return pool;
}

void WriteText(OutgoingPacket& packet, const std::string& text)
{
    // Launch texts are UTF-8 from the command line or the launch configuration.
    packet.WriteText(text);
}

// One step of the shared 30-bit generator, as a byte.
uint8_t NextLcgByte()
{
    // The product is unsigned, so it may wrap, and the cast keeps its bits 15 to 22. A draw of
    // 32767 gives 8355585 >> 15 = 254.
    return uint8_t((uint32_t(GameRandom::Next()) * 255u) >> 15);
}

}  // namespace

std::shared_ptr<OutgoingPacket> LoginModule::CreateLoginPacket(int32_t id)
{
    const PacketDescriptor* descriptor = FindHandshakePacket(id);
    return LoginPacketPool().Create(*descriptor, descriptor->m_size, nullptr);
}

void LoginModule::DrawSessionKey()
{
    for (uint32_t& word : m_sessionKey) {
        word = m_generator->Next();
    }
}

void LoginModule::StartLoginBlock(LoginBlockInput& input)
{
    // The old key must be copied before the draw overwrites it. If one block is built with key A,
    // the next one carries a fresh B as sessionKey and A as previousKey.
    input.previousKey = m_previousKey;
    DrawSessionKey();
    m_previousKey = m_sessionKey;
    input.sessionKey = m_sessionKey;
    input.serverValue = m_serverValue;
    input.reconnect = m_host.LoginMainState() == kReconnecting;
    input.oneTimeCode = m_code;
    input.trust = m_trust != 0;
    input.trustValueFound = m_trustValueFound;
    input.trustValue = m_trustValue;
}

// ready is only ever cleared, so one flag can gather the result over many archives. The caller
// sets it to true and empties m_pendingArchives first, because this method just appends.
void LoginModule::CheckArchiveReady(uint32_t archive, bool& ready)
{
    LoginArchives* archives = m_host.GetLoginArchives();
    if (archives != nullptr && archives->HasMasterIndex() && archives->IsIndexReady(archive)) {
        return;
    }
    ready = false;
    if (archives != nullptr) {
        archives->RequestIndex(archive);
    }
    m_pendingArchives.push_back(uint8_t(archive));
}

void LoginModule::WriteArchiveTable(OutgoingPacket& packet)
{
    LoginArchives* archives = m_host.GetLoginArchives();
    // Each slot takes four bytes even when it is 0 or there are no archives, so a checksum's place
    // tells its archive: 44 * 4 = 176 bytes, kArchiveTableBytes.
    for (uint32_t archive : kArchiveTableSlots) {
        uint32_t crc = 0;
        if (archive != 0 && archives != nullptr) {
            // Archive 57 is in this table but not in kLoginArchives, so StepLoginPacket doesn't
            // wait for it. Its index may be requested only here, and its slot then holds whatever
            // IndexCrc gives right after the request.
            if (archives->HasMasterIndex() && !archives->IsIndexRequested(archive)) {
                archives->RequestIndex(archive);
            }
            crc = archives->IndexCrc(archive);
        }
        packet.WriteU32(crc);
    }
}

// Nameless archives are skipped for the text but still counted: with 8 (no name) and 12 pending,
// text gets the name of 12 and the result is 2. If none has a name, text keeps its old content.
size_t LoginModule::FormatPendingArchives(std::string& text)
{
    LoginArchives* archives = m_host.GetLoginArchives();
    for (uint8_t archive : m_pendingArchives) {
        const std::string name = archives ? archives->ArchiveName(archive) : std::string();
        if (!name.empty()) {
            text = name;
            break;
        }
    }
    return m_pendingArchives.size();
}

bool LoginModule::SendLoginPacket(const std::shared_ptr<OutgoingPacket>& packet, bool clearQueue)
{
    if (clearQueue) {
        m_connection->ClearSendQueue();
    }
    m_connection->QueuePacket(packet);
    // Fail has already ended the login when this returns false, so a caller must return without
    // setting a step.
    if (!m_connection->FlushSendQueue()) {
        Fail(kReplyConnectionLost);
        return false;
    }
    return true;
}

// Runs again on later ticks until every index in kLoginArchives is ready, then builds, seals and
// sends one of three packets. World, lobby and after-authentication logins share the middle of the
// body and differ at its start and end.
void LoginModule::StepLoginPacket()
{
    // Without this, each waiting tick would add the same archives again.
    m_pendingArchives.clear();
    bool ready = true;
    for (uint32_t archive : kLoginArchives) {
        // The loop doesn't stop at the first archive that isn't ready, so all of them are
        // requested in the same tick.
        CheckArchiveReady(archive, ready);
    }
    if (!ready) {
        // m_step is unchanged, so the next tick tries again. Everything below therefore runs once
        // per attempt, including the token reset and the key draw.
        return;
    }
    const RsaPublicKey* key = m_host.GetLoginKey();
    if (key == nullptr || !key->present) {
        Logger::Instance().Printf("Login: no login key");
        Fail(kReplyConnectionLost);
        return;
    }
    if (!m_useToken) {
        m_tokens->ResetAndRevoke();
    }
    const bool type1 = m_loginType == 1;
    const bool world = m_kind == kWorldKind;

    std::vector<uint8_t> block;
    std::vector<uint8_t> name;
    // A type 1 login draws no key here: its body is sealed with m_sessionKey as it stands, the key
    // StepAuthRequest also sets through StartLoginBlock.
    if (!type1) {
        LoginBlockInput input;
        StartLoginBlock(input);
        input.useToken = m_useToken;
        input.token = m_token;
        input.password = m_password;
        input.secondSessionValue = m_secondSessionValue;
        input.clientValue = m_clientValue;
        const int32_t code = BuildLoginBlock(input, key->exponent, key->modulus, block);
        if (code != 0) {
            Fail(code);
            return;
        }
        // A session value of -1 means there is none, and the user name is sent in its place.
        if (m_sessionValue == -1 && !AppendLoginText(m_userName, name)) {
            Fail(kReplyMissingCredentials);
            return;
        }
    }

    LoginClientInfo info;
    m_host.GetLoginClientInfo(info);
    // A body over the packet's room is refused here rather than cut while written.
    size_t rest = kFixedBodyBytes + block.size() + std::min<size_t>(info.preferences.size(), 255) +
                  info.machineInfo.size();
    for (int32_t parameter : {10, 32, 19, 29}) {
        rest += m_host.GetLaunchText(parameter).size() + 1;
    }
    const size_t credential = type1 ? 0 : m_sessionValue == -1 ? name.size() : 8;
    if (rest + credential > OutgoingPacket::kVarShortRoom) {
        Logger::Instance().Printf("Login: the login packet would not fit (%zu bytes)", rest + credential);
        WipeBytes(name);
        WipeBytes(block);
        // The code tells what was too long. If the rest alone is over the room, it is 22; if the
        // rest is 10 bytes under and a 12-byte name tips it over, it is 3.
        Fail(rest > OutgoingPacket::kVarShortRoom ? kReplyConnectionLost : kReplyMissingCredentials);
        return;
    }
    const int32_t id = type1 ? kAfterAuthLoginPacket : world ? kWorldLoginPacket : kLobbyLoginPacket;
    m_connection->ClearSendQueue();
    std::shared_ptr<OutgoingPacket> packet = CreateLoginPacket(id);
    OutgoingPacket& p = *packet;
    p.BeginLength();
    // Start of the XTEA range. For type 1 it is the whole body; otherwise it moves past the build
    // numbers, the keep-world byte and the RSA block, which stay outside it.
    size_t sealFrom = size_t(p.Buffer().position);
    if (!type1) {
        p.WriteU32(uint32_t(kClientBuild));
        p.WriteU32(uint32_t(kClientSubBuild));
        if (world) {
            p.WriteU8(m_keepWorld ? 1 : 0);
        }
        p.WriteBytes(block.data(), block.size());
        sealFrom = size_t(p.Buffer().position);
        // Tells the reader which credential follows: 1 for the name as text, 0 for the 64-bit
        // session value.
        p.WriteU8(m_sessionValue == -1 ? 1 : 0);
        if (m_sessionValue == -1) {
            p.WriteBytes(name.data(), name.size());
        } else {
            p.WriteU64(uint64_t(m_sessionValue));
        }
    }
    if (!world) {
        p.WriteU8(info.gameByte);
        p.WriteU8(info.languageByte);
    }
    p.WriteU8(info.windowMode);
    p.WriteU16(info.renderWidth);
    p.WriteU16(info.renderHeight);
    p.WriteU8(info.antialiasing);
    p.WriteBytes(info.uid.data(), info.uid.size());
    WriteText(p, m_host.GetLaunchText(10));
    if (world) {
        p.WriteU32(uint32_t(m_host.GetLaunchInt(7)));
    }
    // The length goes out as one byte, so a longer blob is cut to its first 255 bytes, as in the
    // estimate above.
    const size_t preferences = info.preferences.size() < 255 ? info.preferences.size() : 255;
    p.WriteU8(uint8_t(preferences));
    p.WriteBytes(info.preferences.data(), preferences);
    m_host.SetPreferencesSent();
    p.WriteBytes(info.machineInfo.data(), info.machineInfo.size());
    p.WriteU32(info.updateCounter);
    if (world) {
        p.WriteU32(uint32_t(m_host.GetLaunchInt(34)));
        p.WriteU32(uint32_t(m_host.GetLaunchInt(18)));
        p.WriteU32(uint32_t(m_host.GetLaunchInt(52)));
        p.WriteU32(uint32_t(m_host.GetLaunchInt(51)));
        WriteText(p, m_host.GetLaunchText(32));
        const std::string text19 = m_host.GetLaunchText(19);
        p.WriteU8(text19.empty() ? 0 : 1);
        if (!text19.empty()) {
            WriteText(p, text19);
        }
        p.WriteU8(1);
        p.WriteU8(m_host.GetLaunchFlag(23) ? 1 : 0);
        p.WriteU8(uint8_t(kClientKind));
        p.WriteU8(0);
        p.WriteU32(uint32_t(m_host.GetLaunchInt(28)));
        WriteText(p, m_host.GetLaunchText(29));
        p.WriteU8(info.defaultWorldDiffers ? 1 : 0);
        p.WriteU16(info.lobbyNodeId);
    } else {
        WriteText(p, m_host.GetLaunchText(32));
        p.WriteU32(uint32_t(m_host.GetLaunchInt(7)));
        p.WriteU32(uint32_t(m_host.GetLaunchInt(28)));
        WriteText(p, m_host.GetLaunchText(29));
        p.WriteU8(uint8_t(kClientKind));
        p.WriteU8(0);
        const bool tokenRoad = !m_useToken && m_launcherTokens;
        const bool providerRoad = (m_loginType == 2 || m_loginType == 3 || m_loginType == 4) && !m_provider9;
        // Outside the local environment, either road sets the byte. Login type 3 without
        // m_provider9 gives 1; with m_provider9 it gives 1 only if launcher tokens are set and
        // m_useToken is not.
        p.WriteU8(m_host.GetEnvironment() != kEnvironmentLocal && (tokenRoad || providerRoad) ? 1 : 0);
    }
    WriteArchiveTable(p);
    // Sealing comes after the last write, since the range ends at the current position; the
    // archive table is thus covered too.
    XteaEncipherRange(p.Buffer().Data(), m_sessionKey, sealFrom, size_t(p.Buffer().position));
    p.EndLength();
    WipeBytes(name);
    WipeBytes(block);

    m_connection->QueuePacket(packet);
    packet.reset();
    if (!m_connection->FlushSendQueue()) {
        Fail(kReplyConnectionLost);
        return;
    }
    // Installed only after the flush, so the login packet itself doesn't pass through the session
    // ciphers. Step 90 then reads the reply code.
    m_connection->InstallSessionCiphers(m_sessionKey.data());
    m_step = 90;
}

// Builds its block by hand instead of through BuildLoginBlock: header and authenticator, then
// provider, language, launch value 7, five random words, client value, game byte and a filler
// byte. The order is part of the format.
void LoginModule::StepAuthRequest()
{
    const RsaPublicKey* key = m_host.GetLoginKey();
    if (key == nullptr || !key->present) {
        Fail(kReplyConnectionLost);
        return;
    }
    LoginBlockInput input;
    StartLoginBlock(input);
    std::vector<uint8_t> block;
    WriteLoginBlockHeader(input, block);
    WriteAuthenticator(input, block);
    LoginClientInfo info;
    m_host.GetLoginClientInfo(info);
    // Only the low byte is kept, so the initial provider type of -1 goes out as 255.
    block.push_back(uint8_t(m_providerType));
    block.push_back(info.languageByte);
    const uint32_t parameter7 = uint32_t(m_host.GetLaunchInt(7));
    uint32_t words[5];
    for (uint32_t& w : words) {
        w = m_generator->Next();
    }
    // Appends the high byte first: 0x01020304 becomes 01 02 03 04. The client value below follows
    // the same order, high half first.
    auto put32 = [&block](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) block.push_back(uint8_t(v >> shift));
    };
    put32(parameter7);
    for (uint32_t w : words) {
        put32(w);
    }
    put32(uint32_t(m_clientValue >> 32));
    put32(uint32_t(m_clientValue));
    block.push_back(info.gameByte);
    block.push_back(NextLcgByte());
    // Encrypts in place, so from here block holds what is sent, and its size must be read after
    // this call.
    if (RsaEncryptBlock(block, key->exponent, key->modulus) != RsaBlockResult::Ok) {
        WipeBytes(block);
        Fail(kReplyConnectionLost);
        return;
    }
    std::shared_ptr<OutgoingPacket> packet = CreateLoginPacket(kAuthRequestPacket);
    packet->BeginLength();
    packet->WriteU32(uint32_t(kClientBuild));
    packet->WriteU32(uint32_t(kClientSubBuild));
    if (m_kind == kWorldKind) {
        packet->WriteU8(m_keepWorld ? 1 : 0);
    }
    packet->WriteBytes(block.data(), block.size());
    packet->EndLength();
    WipeBytes(block);
    if (!SendLoginPacket(packet, false)) {
        return;
    }
    // Marks the length as not yet read, so that step 40 doesn't take one left by an earlier piece.
    m_pieceLength = -1;
    m_step = 40;
}

void LoginModule::StepContinue()
{
    // The packet gets no body. Whatever was still queued is dropped before it, and the login goes
    // back to step 90 for another reply code.
    if (!SendLoginPacket(CreateLoginPacket(kContinuePacket), true)) {
        return;
    }
    m_step = 90;
}

}  // namespace mrv
