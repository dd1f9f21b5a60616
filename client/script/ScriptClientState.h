// The client state the camera, world-point and client-state instructions read and write: the
// world view with its cameras, the camera paths, the world login's flags record, the local
// player, the game client's input, and a few values kept by the client application. Every
// member answers "none" by default; the running client and the tests give their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/math/Vector.h"

namespace mrv {

class CameraPathSet;
class ICameraTarget;
class TurnController;
class WorldViewModule;
struct LoginFlagsRecord;

class ScriptClientState {
public:
    virtual ~ScriptClientState() = default;

    virtual WorldViewModule* WorldView() { return nullptr; }
    virtual CameraPathSet* CameraPaths() { return nullptr; }
    // The flags record of the last world login; null before one.
    virtual const LoginFlagsRecord* LoginFlags() { return nullptr; }

    // The entity that stands for the local player; null outside the world or without one.
    virtual std::shared_ptr<ICameraTarget> LocalPlayer() { return nullptr; }
    // The local player entity's turn; null without the entity.
    virtual const TurnController* LocalPlayerTurn() { return nullptr; }
    // The local player entity's value the option menu compares between players; false without
    // the entity.
    virtual bool LocalPlayerMenuValue(int32_t&) { return false; }
    // The value the local player entity's appearance carries (-1 without an appearance); false
    // without the entity.
    virtual bool LocalPlayerAppearanceValue(int32_t&) { return false; }

    // The game client's input flag word, mouse position (interface pixels) and the three
    // mouse-button bytes.
    virtual uint32_t InputFlags() { return 0; }
    virtual void MousePosition(float& x, float& y) { x = y = 0.0f; }
    virtual void MouseButtons(uint8_t (&buttons)[3]) { buttons[0] = buttons[1] = buttons[2] = 0; }

    // The logic tick counter (one a 20 ms tick).
    virtual uint32_t TickCount() { return 0; }
    virtual int32_t LanguageIndex() { return 0; }
    // The node id of the current world; -1 without one.
    virtual int32_t CurrentWorldNode() { return -1; }
    virtual int32_t ChatFilterMode() { return 0; }
    // Variable domain 6 has a store.
    virtual bool HasDomain6() { return false; }
    // The client application's flag, value and text.
    virtual bool ClientFlag() { return false; }
    virtual int32_t ClientValue() { return 0; }
    virtual std::string ClientText() { return {}; }

    // The renderer's shader pre-load: shaders done and shaders in the list.
    virtual void ShaderPreloadProgress(int32_t& done, uint32_t& total) { done = 0, total = 0; }
    // The map square under the current world scene's focus has a build level below 3; false
    // without a scene or a focus square.
    virtual bool FocusSquareBuilding() { return false; }
};

}  // namespace mrv
