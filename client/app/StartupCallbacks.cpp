// The callables game start-up hands to other subsystems: the content worker's message sink
// (in ArchiveStoreAssembly.cpp), the markup sprite resolver, the sound manager's three
// callbacks and the preference change callbacks. Each runs on the Main thread.
#include "client/app/ClientApp.h"

#include "client/app/ClientSubsystems.h"
#include "client/audio/SoundManager.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/scene/world/MapSquare.h"
#include "client/script/MusicTrackReport.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

namespace {
constexpr uint32_t kLowSoundBits = 0xFFFFFF;
constexpr int32_t kLanguageRows = 7;

// The top eight bits are ignored: 0x01000005 and 0x00000005 count as the same sound.
bool SameEntitySound(uint32_t a, uint32_t b) { return (a & kLowSoundBits) == (b & kLowSoundBits); }

// Installs a client handler as the option's pre- or post-apply callback; a change made before
// is replayed to it once.
template <typename T>
void InstallHandler(PreferenceOption<T>& option, ClientApp* app, void (ClientApp::*handler)(int32_t, int32_t),
                    bool preApply = false) {
    // Holds the app as a plain pointer, so the app must outlive the option or the callback be
    // replaced first.
    auto callback = [app, handler](const T& value, const T& previous) {
        (app->*handler)(int32_t(value), int32_t(previous));
    };
    if (preApply) {
        option.SetPreApplyCallback(callback);
    } else {
        option.SetPostApplyCallback(callback);
    }
}
}  // namespace

bool ClientApp::ResolveMarkupSprite(int32_t setId, int32_t frameIndex, MarkupSpriteFrame& out) {
    if (!m_SpriteSetCache) {
        return false;
    }
    const std::shared_ptr<SpriteSet> set = m_SpriteSetCache->Get(setId, true);
    // Valid frames run from 0 to FrameCount() - 1. Each failure returns before out is written, so
    // the caller's values stay as they were.
    if (frameIndex < 0 || !set || frameIndex >= set->FrameCount()) {
        return false;
    }
    const SpriteFrame& frame = set->frames[size_t(frameIndex)];
    out.width = frame.width;
    out.height = frame.height;
    out.texture = frame.texture;
    return true;
}

// Start-up may not have made a sound manager or mixer yet, so both are tested here and in
// OnResume.
void ClientApp::OnSuspend() {
    SoundManager* sound = SoundManager::Instance();
    if (sound != nullptr && sound->Audio().Mixer() != nullptr) {
        sound->Audio().Mixer()->Pause();
    }
}

void ClientApp::OnResume() {
    SoundManager* sound = SoundManager::Instance();
    if (sound != nullptr && sound->Audio().Mixer() != nullptr) {
        sound->Audio().Mixer()->Resume();
    }
}

void ClientApp::OnJingleFinished(PacketDispatcher* dispatcher, int32_t id) {
    if (dispatcher == nullptr) {
        return;
    }
    SendMusicTrackReport(dispatcher->GetConnectedConnection(), id);
}

bool ClientApp::IsLocalPlayerSound(int32_t id) {
    std::shared_ptr<SceneEntity> entity;
    if (m_LocalPlayerState) {
        entity = m_LocalPlayerState->entity;
        // The player list is asked only when the state has no entity yet but does know its index;
        // -1 means no index.
        if (!entity && m_LocalPlayerState->playerIndex != -1) {
            if (auto* players = dynamic_cast<PlayerUpdateDecoder*>(m_PlayerEntityList.get())) {
                entity = players->Get(m_LocalPlayerState->playerIndex);
            }
        }
    }
    // With no player found, the placeholder entity's sound id is compared instead, so the answer
    // can still be true before the local player exists.
    if (!entity) {
        entity = PlaceholderEntity::Get();
    }
    return entity && SameEntitySound(entity->GetSoundId(), uint32_t(id));
}

bool ClientApp::IsTrackedEntitySound(int32_t id) {
    // Without a local player state nothing is tracked and the answer is false, even for id 0.
    return m_LocalPlayerState && SameEntitySound(uint32_t(m_LocalPlayerState->trackedEntityId), uint32_t(id));
}

void ClientApp::OnDrawDistanceChanged(int32_t value, int32_t) {
    if (m_GameClientObject != nullptr) {
        m_GameClientObject->ApplyDrawDistance(value);
    }
    // A distance of 0 or less also sets DOF to 0. A positive one leaves DOF alone, so raising the
    // distance again does not bring it back.
    if (value > 0 || !m_Preferences) {
        return;
    }
    if (m_SceneRenderer != nullptr) {
        m_Preferences->DOF.SetValue(0, *m_SceneRenderer, m_SceneRenderer->EffectBlocks());
    }
}

// Applies a texturing level in order: which archives count towards loading, then the caches, then
// the atlases, and last the world view's hold, which is judged again after all of that has
// changed.
void ClientApp::OnTexturingChanged(int32_t value, int32_t previous) {
    struct Switch {
        uint32_t archive;
        int32_t quality;
    };
    // Each archive counts for exactly one level: level 1 counts 52 and 55, level 2 counts 54 and
    // level 0 none of them.
    for (const Switch& s : {Switch{54, 2}, Switch{52, 1}, Switch{55, 1}}) {
        if (ArchiveInfo* info = GetArchiveInfo(s.archive)) {
            info->counted = value == s.quality ? 1 : 0;
        }
    }
    // Reset after the flags above are set, so that progress starts over with the new choice of
    // archives.
    if (m_ArchiveLoadProgress) {
        m_ArchiveLoadProgress->Reset();
    }
    // Only a switch to or from level 0 drops definitions, entity resources and map squares; going
    // between 1 and 2 keeps them and renews just the atlases.
    if (value == 0 || previous == 0) {
        if (m_DefinitionManager != nullptr && m_DefinitionManager->State() == DefinitionLoadState::Ready) {
            m_DefinitionManager->ClearAllCaches();
        }
        if (auto* npcs = dynamic_cast<NpcEntityList*>(m_NpcEntityList.get())) {
            npcs->NotifyAllRemoved();
        }
        if (auto* players = dynamic_cast<PlayerUpdateDecoder*>(m_PlayerEntityList.get())) {
            for (int32_t i = 0; i < PlayerUpdateDecoder::kSlots; ++i) {
                // Slots without a player hold null and are skipped.
                if (const std::shared_ptr<PlayerEntity>& player = players->Get(i)) {
                    player->OnRemove();
                }
            }
        }
        if (m_WorldManager) {
            m_WorldManager->ClearResourceCaches();
            // Every square leaves the scene with its cell Missing: the next upkeep loads it again.
            if (WorldScene* scene = m_WorldManager->CurrentScene()) scene->DropAllSquares();
        }
    }
    if (m_SceneRenderer != nullptr) {
        TextureAtlasSet& atlases = m_SceneRenderer->Atlases();
        // The old device resources are released before the atlases are built again.
        atlases.ReleaseDeviceResources();
        atlases.BuildAll();
    }
    if (auto* view = dynamic_cast<WorldViewModule*>(m_WorldViewModule.get())) {
        view->ReevaluateHold();
    }
}

void ClientApp::OnCustomCursorsChanged(int32_t value, int32_t) {
    // Only switching off needs action here: the cursor is updated at once with -1 instead of
    // waiting for the next cursor change.
    if (value == 0 && m_InterfaceManager) {
        m_InterfaceManager->UpdateCursor(-1);
    }
}

void ClientApp::OnVSyncChanged(int32_t value, int32_t) {
    // Until the world view has been drawn, the value is not passed to the render context.
    if (!m_InterfaceManager || !m_InterfaceManager->worldViewDrawn) {
        return;
    }
    if (RenderDevice_OGL* device = GetRenderDevice()) {
        if (DeferredRenderContext_OGL* context = device->GetMainContext()) {
            context->SetContextParameter(value);
        }
    }
}

void ClientApp::OnMainMusicVolumeChanged(int32_t value, int32_t) {
    SoundManager* sound = SoundManager::Instance();
    if (sound == nullptr) {
        return;
    }
    // Volume 0 stops the music through the call that remembers it for a report; any other volume
    // reports music stopped that way.
    if (value != 0) {
        sound->ReportStoppedMusic();
        return;
    }
    (void)sound->StopMusicForReport();
}

void ClientApp::OnBrightnessChanged(int32_t value, int32_t) {
    WorldScene* scene = m_WorldManager ? m_WorldManager->CurrentScene() : nullptr;
    if (scene == nullptr) {
        return;
    }
    scene->SetBrightness(value);
}

void ClientApp::OnEntityHighlightsChanged(int32_t value, int32_t) {
    // The option's own body switches the highlight pass.
    if (m_WorldManager) {
        m_WorldManager->SetHighlightPreference(value);
    }
    // Only the value 1 enables the pass, while the world manager above receives the value
    // unchanged.
    if (m_SceneRenderer != nullptr) m_SceneRenderer->HighlightPass().enabled = value == 1;
}

void ClientApp::OnRichPresenceChanged(int32_t value, int32_t) {
    // Switching the option off sends nothing from here; switching it on publishes the current main
    // state without waiting for the next change.
    if (value != 0 && m_GameClientObject != nullptr) {
        m_GameClientObject->UpdateRichPresence(int32_t(m_mainState));
    }
}

void ClientApp::OnLanguageChanged(int32_t value, int32_t) {
    // Values outside 0 to 6 fall back to row 0, so 7 and -1 both select the first language.
    const LanguageRecord* language = LanguageTable::Get(value >= 0 && value < kLanguageRows ? uint32_t(value) : 0u);
    // Rows are compared by address; choosing the language already in use requests no change.
    if (language == nullptr || language == m_Language) {
        return;
    }
    m_Language = language;
    if (m_GameClientObject != nullptr) {
        m_GameClientObject->RequestLanguageChange(language->id);
    }
}

// Must run before the new level is applied, while the lights' regions still belong to the present
// atlas; InstallPreferenceCallbacks therefore registers it as the pre-apply callback.
void ClientApp::OnShadowQualityChanged(int32_t, int32_t) {
    WorldScene* scene = m_WorldManager ? m_WorldManager->CurrentScene() : nullptr;
    if (scene == nullptr) {
        return;
    }
    // The atlas is rebuilt for the new level: every light gives its region back first.
    scene->ReleasePointLightShadows();
}

// Allows the change with no scene, or once every wanted square is present and complete. One
// missing or partly loaded square refuses it; an empty wanted list allows it.
bool ClientApp::CanChangeGroundBlending() {
    WorldScene* scene = m_WorldManager ? m_WorldManager->CurrentScene() : nullptr;
    if (scene == nullptr) {
        return true;
    }
    for (const WorldScene::WantedSquare& wanted : scene->wantedSquares) {
        const MapSquare* square = scene->SquareAt(wanted.x, wanted.z);
        if (square == nullptr || !square->IsComplete()) {
            return false;
        }
    }
    return true;
}

// Connects the options to the handlers above. Those handlers test the subsystems they use, because
// an option can change before a scene, renderer or game client exists.
void ClientApp::InstallPreferenceCallbacks() {
    if (!m_Preferences) {
        return;
    }
    Preferences& p = *m_Preferences;
    InstallHandler(p.DrawDistance, this, &ClientApp::OnDrawDistanceChanged);
    InstallHandler(p.Texturing, this, &ClientApp::OnTexturingChanged);
    InstallHandler(p.CustomCursors, this, &ClientApp::OnCustomCursorsChanged);
    InstallHandler(p.VSync, this, &ClientApp::OnVSyncChanged);
    InstallHandler(p.VolumeMainMusic, this, &ClientApp::OnMainMusicVolumeChanged);
    InstallHandler(p.Brightness, this, &ClientApp::OnBrightnessChanged);
    InstallHandler(p.EntityHighlights, this, &ClientApp::OnEntityHighlightsChanged);
    InstallHandler(p.RichPresence, this, &ClientApp::OnRichPresenceChanged);
    InstallHandler(p.Language, this, &ClientApp::OnLanguageChanged);
    InstallHandler(p.ShadowQuality, this, &ClientApp::OnShadowQualityChanged, true);
    // This one is a question and not a notification: the option asks it whether a change is
    // allowed. It captures this, so it must not be called after the app is gone.
    p.GroundBlending.m_mayChangePredicate = [this] { return CanChangeGroundBlending(); };
}

void ClientApp::ReleaseJingleCallback() {
    // A manager that existed before start-up keeps its own callbacks.
    if (SoundManager* sound = SoundManager::Instance();
        sound != nullptr && sound == m_SoundManager && m_SoundCallbacksInstalled) {
        sound->jingleFinished = nullptr;
    }
}

void ClientApp::ReleaseStartupCallbacks() {
    ReleaseJingleCallback();
    // The resolver is process-wide and is cleared without the ownership test used for the jingle
    // callback, so markup can no longer reach this app through it.
    MarkupSpriteResolver() = nullptr;
}

}  // namespace mrv
