// The archive store with its content worker, as game start-up assembles it: the cache-set
// name, the connect message the worker is configured by, the worker started under the worker
// registry with its messages going to the store.
#include "client/app/ClientApp.h"

#include "client/app/ServerSelection.h"
#include "client/content/Kv5WorkerThread.h"
#include "core/container/SharedPacket.h"
#include "core/log/Logger.h"
#include "core/thread/WorkerRegistry.h"

namespace mrv {

namespace {
// The connect message's last field: the number of words the server answers a handshake with.
constexpr uint16_t kReplyWordCount = 31;
}  // namespace

// Writes name only on success, so a refused suffix leaves the caller's string as it was. Display
// name "game" with suffix "b2" gives "game-b2"; an empty suffix gives plain "game", without a
// trailing dash.
bool ClientApp::MakeStoreName(const std::string& displayName, const std::string& suffix, std::string& name) {
    // The name becomes a folder the disk cache deletes files in.
    for (const char c : suffix) {
        // Explicit ASCII ranges do not depend on the locale. Dots, slashes and the bytes of
        // non-ASCII characters fall outside them, so a suffix cannot add a path step.
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                             c == '-';
        if (!allowed) {
            Logger::Instance().Printf("Game start-up: launch parameter 33 (cache name suffix) \"%s\" may hold only "
                                      "letters, digits, '_' and '-'",
                                      suffix.c_str());
            return false;
        }
    }
    name = suffix.empty() ? displayName : displayName + "-" + suffix;
    return true;
}

std::shared_ptr<PacketT> ClientApp::BuildConnectMessage(const std::string& secureAddress, const std::string& httpBaseUrl,
                                                        const std::string& plainAddress, uint8_t gameId,
                                                        const PacketT& handshake) {
    // The length travels as 16 bits: a handshake of 0x10000 bytes would be cast to 0. The null
    // result makes AssembleArchiveStore give up too.
    if (handshake.Size() > 0xFFFF) {
        return nullptr;
    }
    return MakeConfigureTask(secureAddress, httpBaseUrl, plainAddress, handshake.Data(), uint16_t(handshake.Size()),
                             kReplyWordCount, gameId);
}

void ClientApp::OnKv5Message(ArchiveStore* store, PacketT& message) { store->HandleMessage(message); }

std::unique_ptr<ArchiveStore> ClientApp::AssembleArchiveStore(const std::string& storeName, const PacketT& handshake) {
    ArchiveList* archives = GetArchiveList();
    const GameInfo* game = m_launchParameters.Game();
    // The order matters: m_serverSelection is tested before the calls through it, and everything
    // tested here is dereferenced below.
    if (archives == nullptr || game == nullptr || !m_serverSelection || !m_serverSelection->DefaultContent() ||
        !m_serverSelection->ContentHttp()) {
        Logger::Instance().Printf("Game start-up: no archive list, game or content address for the archive store");
        return nullptr;
    }
    const ServerAddress& content = *m_serverSelection->DefaultContent();
    // Argument 1 picks the secure address and 0 the plain one, in BuildConnectMessage's parameter
    // order. Only the low byte of the game id is sent, so id 258 would go out as 2.
    std::shared_ptr<PacketT> connect =
        BuildConnectMessage(content.FormatHostPort(1), m_serverSelection->ContentHttp()->BuildUrl(),
                            content.FormatHostPort(0), uint8_t(game->id & 0xFF), handshake);
    if (connect == nullptr) {
        return nullptr;
    }
    WorkerRegistry& registry = WorkerRegistry::Instance();
    // The cast relies on this type name being registered for Kv5WorkerThread, which the ClientApp
    // constructors do through RegisterKv5WorkerType. The shared pointer takes ownership of the new
    // worker.
    std::shared_ptr<Kv5WorkerThread> worker(
        static_cast<Kv5WorkerThread*>(registry.CreateWorker(Kv5WorkerThread::kTypeName)));
    if (!worker) {
        Logger::Instance().Printf("Game start-up: the content worker type is not registered");
        return nullptr;
    }
    auto store = std::make_unique<ArchiveStore>(worker, std::move(connect), storeName, *archives,
                                                m_PublicKeys.masterIndex, m_launchParameters.Language());
    // Set before the worker starts, so its first message already finds a handler. The captured raw
    // pointer stays valid when the unique_ptr is returned, but the store must outlive the last
    // message.
    worker->SetMessageHandler([s = store.get()](PacketT& message) { OnKv5Message(s, message); });
    if (!registry.StartWorker(Kv5WorkerThread::kTypeName, worker)) {
        Logger::Instance().Printf("Game start-up: the content worker did not start");
        return nullptr;
    }
    // Reached only once the worker has started, so a failed assembly never replaces the
    // application's content worker.
    SetContentWorker(worker);
    return store;
}

}  // namespace mrv
