#include "client/audio/SoundManager.h"

#include "client/audio/SoundEmitter.h"

#include "core/log/Logger.h"

namespace mrv {

namespace {
SoundManager* g_instance = nullptr;
std::unique_ptr<SoundManager> g_owned;
}  // namespace

SoundManager::SoundManager(ArchiveStore* store, Preferences* preferences, JingleFinished jingle,
                           SourceTest localPlayer, SourceTest trackedEntity)
    : jingleFinished(std::move(jingle)),
      isLocalPlayer(std::move(localPlayer)),
      isTrackedEntity(std::move(trackedEntity)),
      m_store(store),
      m_preferences(preferences) {
    g_instance = this;
}

SoundManager::~SoundManager() {
    m_jingleVoice.reset();
    m_output.Close();
    if (g_instance == this) {
        g_instance = nullptr;
    }
}

SoundManager* SoundManager::Instance() { return g_instance; }

SoundManager* SoundManager::CreateInstance(ArchiveStore* store, Preferences* preferences, JingleFinished jingle,
                                           SourceTest localPlayer, SourceTest trackedEntity) {
    if (g_instance == nullptr) {
        g_owned = std::make_unique<SoundManager>(store, preferences, std::move(jingle), std::move(localPlayer),
                                                 std::move(trackedEntity));
    }
    return g_instance;
}

void SoundManager::DestroyInstance() {
    g_owned.reset();
    g_instance = nullptr;
}

bool SoundManager::StartAudio() {
    std::string error;
    if (!m_output.Open(&error)) {
        Logger::Instance().Printf("Sound: the audio output did not open: %s", error.c_str());
        return false;
    }
    Logger::Instance().Printf("Sound: audio output on the %s driver", m_output.Driver().c_str());
    return true;
}

void SoundManager::StartJingle(int32_t id) {
    if (m_jingleVoice) {
        EndJingle();
    }
    m_jingleVoice = std::make_unique<SoundVoice>();
    m_jingleVoice->id = id;
    currentJingle = id;
}

void SoundManager::EndJingle() {
    if (!m_jingleVoice) {
        return;
    }
    const int32_t id = m_jingleVoice->id;
    m_jingleVoice.reset();
    currentJingle = -1;
    if (jingleFinished) {
        jingleFinished(id);
    }
}

std::shared_ptr<SoundVoice> SoundManager::Play(const SoundRequest& request) {
    if (request.id < 0) {
        return nullptr;
    }
    auto voice = std::make_shared<SoundVoice>();
    voice->id = request.id;
    voice->hasSource = true;
    voice->volume = request.volume;
    voice->range = request.range;
    voice->loops = request.loops;
    voice->bus = request.bus;
    voice->soundType = request.soundType;
    voice->rate = request.rate;
    voice->position = request.position;
    return voice;
}

bool SoundManager::PlayFromSource(SoundEmitter& emitter, int32_t level, int32_t id, int32_t repeat, int32_t volume,
                                  int32_t percentage, int32_t bus, int32_t range, const Vector3& position,
                                  int32_t type, int32_t rate) {
    if (level != -1 && level != listenerLevel) {
        return false;
    }
    SoundRequest request;
    request.id = id;
    request.loops = repeat;
    request.volume = volume;
    request.percentage = percentage;
    request.bus = bus;
    request.range = range;
    request.position = position;
    request.soundType = type;
    request.level = level;
    request.rate = rate;
    return emitter.PlaySound(request);
}

}  // namespace mrv
