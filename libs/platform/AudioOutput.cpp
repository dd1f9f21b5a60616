#include "platform/AudioOutput.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

namespace mrv::platform {

namespace {
// Silence until voices are mixed into the buffers.
void FillSilence(void*, Uint8* stream, int length) { std::memset(stream, 0, size_t(length)); }
}  // namespace

bool AudioOutput::Open(std::string* error) {
    if (m_device != 0) {
        Resume();
        return true;
    }
    const char* chosen = std::getenv("SDL_AUDIODRIVER");
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0) {
        if (chosen == nullptr || chosen[0] == '\0') {
            SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
        }
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            if (error) *error = SDL_GetError();
            return false;
        }
    }
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &FillSilence;
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        if (error) *error = SDL_GetError();
        return false;
    }
    m_device = device;
    const char* driver = SDL_GetCurrentAudioDriver();
    m_driver = driver ? driver : "";
    SDL_PauseAudioDevice(device, 0);
    m_state.store(kPlaying);
    return true;
}

void AudioOutput::Pause() {
    if (m_device != 0) {
        SDL_PauseAudioDevice(m_device, 1);
        m_state.store(kPaused);
    }
}

void AudioOutput::Resume() {
    if (m_device != 0) {
        SDL_PauseAudioDevice(m_device, 0);
        m_state.store(kPlaying);
    }
}

void AudioOutput::Close() {
    if (m_device != 0) {
        SDL_CloseAudioDevice(m_device);
        m_device = 0;
        m_state.store(kStopped);
    }
}

}  // namespace mrv::platform
