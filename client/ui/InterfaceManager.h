// The interface runtime's attachments: interfaces opened under a parent component, each kept
// while its target (if it has one) is still in the world.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/IClientModule.h"
#include "client/scene/WorldViewRender.h"
#include "client/ui/InterfaceList.h"

namespace mrv {

// An interface opened under a parent component.
class SubInterfaceAttachment {
public:
    SubInterfaceAttachment(int32_t interfaceId, int32_t parentComponent, uint8_t packetByte, bool flag)
        : m_interfaceId(interfaceId), m_parentComponent(parentComponent), m_packetByte(packetByte), m_flag(flag)
    {
    }
    virtual ~SubInterfaceAttachment() = default;
    // True while the attachment stays open; a target-bound one runs its trigger script first.
    virtual bool RunTargetTrigger() { return true; }

    int32_t m_state = 1;
    int32_t m_interfaceId;
    int32_t m_parentComponent;
    uint8_t m_packetByte;
    bool m_flag;
};

class ClientApp;
class DefinitionManager;
class IWorldViewModule;
class GraphicsApp;
class TextureManager;
struct GroupTable;

// What the frame's world view is drawn from while no world-view component draws it.
struct WorldViewFrameSource {
    WorldViewModule* view = nullptr;
    // The client's main state; the world is drawn in state 30 only.
    std::function<int32_t()> mainState;
    // Fills the frame's parts and the drawable's width and height in interface units; false
    // skips the frame.
    std::function<bool(WorldViewRenderParts& parts, int32_t& width, int32_t& height)> prepare;
};

class InterfaceManager final : public IClientModule {
public:
    explicit InterfaceManager(ClientApp* app = nullptr) : m_app(app) {}
    ~InterfaceManager() override;
    // The interfaces' own state handling comes with the interface loader.
    void OnMainStateChange(int32_t, int32_t) override {}

    // Attaches the attachment's interface under its parent component.
    void OpenSubInterface(std::shared_ptr<SubInterfaceAttachment> attachment, bool flag);
    void CloseAttachment(const SubInterfaceAttachment* attachment);
    // The part of the interface walk that keeps attachments: closes each one whose target
    // has gone.
    void UpdateAttachments();
    // The start of every rendered frame: adds the frame's elapsed nanoseconds
    // (FrameClock::DeltaNs) to the animation clock and, while the world view's detached view is
    // on, flies it by the frame's seconds; then, in main state 30, draws the world view over the
    // whole drawable (setting worldViewDrawn) and, while the square lighting is on, renders its
    // queued faces and takes its read-backs.
    void RenderInterfaces();
    void SetWorldViewFrame(WorldViewFrameSource source) { m_worldViewFrame = std::move(source); }
    // Drawn last in every rendered frame, over the interfaces (the developer console).
    void SetOverlayDraw(std::function<void()> draw) { m_overlayDraw = std::move(draw); }
    // The world view whose detached view the frames fly; may be null.
    void SetWorldView(IWorldViewModule* view) { m_worldView = view; }

    const std::vector<std::shared_ptr<SubInterfaceAttachment>>& Attachments() const { return m_attachments; }
    // The cursor the interfaces show; -1 is the system cursor.
    void SetCursor(int32_t cursor) { m_cursor = cursor; }
    int32_t Cursor() const { return m_cursor; }
    // Where custom cursors come from: the cursor definitions and their sprites, and the
    // application whose window shows them (either may be null).
    void SetCursorSources(DefinitionManager* definitions, GraphicsApp* app)
    {
        m_cursorDefinitions = definitions;
        m_cursorApp = app;
    }
    // Shows cursor id (-1: the system cursor) unless it is the one shown. While its sprite is
    // on its way nothing changes and a later call tries again; a sprite that is missing or
    // does not decode leaves the cursor as it was.
    void UpdateCursor(int32_t cursor);
    // The id last applied; -1 is the system cursor.
    int32_t CurrentCursor() const { return m_currentCursor; }

    // Builds the one interface list over the preloaded interface groups and the renderer's
    // textures; its components are made for this manager's client.
    void CreateInterfaceList(const GroupTable* groups, TextureManager* textures);
    InterfaceList* Interfaces() const { return m_interfaces.get(); }

    // Set while the world-view component draws in the current frame.
    bool worldViewDrawn = false;

private:
    ClientApp* m_app;
    std::vector<std::shared_ptr<SubInterfaceAttachment>> m_attachments;
    int32_t m_cursor = 0;
    DefinitionManager* m_cursorDefinitions = nullptr;
    GraphicsApp* m_cursorApp = nullptr;
    int32_t m_currentCursor = -1;
    std::unique_ptr<InterfaceList> m_interfaces;
    IWorldViewModule* m_worldView = nullptr;
    WorldViewFrameSource m_worldViewFrame;
    std::function<void()> m_overlayDraw;

    void RenderWorldView();
};

}  // namespace mrv
