// Component: what every interface element shares (identity, tree links, layout inputs and the
// computed rectangle, colour, flags, option texts, hooks) and the virtual operations the
// interface runtime calls; ContainerBase adds scrolling and the four child lists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/config/InlineVector.h"
#include "client/config/ParamMap.h"
#include "client/ui/components/ComponentHooks.h"
#include "core/container/Packet.h"

namespace mrv {

class Batch2D;
class ClientApp;
class PropertyTable;
class SceneRenderer;
class Component;
class IComponentRuntime;

// Type 0, 11 and 15: bit (type) of 0x8801, types up to 15 only.
inline bool IsContainerType(uint32_t type) { return type <= 15 && ((0x8801u >> type) & 1u) != 0; }

inline constexpr uint16_t kNoIndex = 0xFFFF;

// The pointer and button state the runtime hands to the input handlers.
struct ComponentInput {
    enum EventKind : int32_t { kNoEvent = 0, kPress = 1, kRelease = 2, kMove = 3, kWheel = 4 };
    // The current mouse event, when hasEvent is set.
    bool hasEvent = false;
    int32_t eventKind = kNoEvent;
    int32_t eventX = 0;
    int32_t eventY = 0;
    // A press of any button is queued at (eventX, eventY); hasEvent is only the left button's.
    bool pressQueued = false;
    // The pointer now, and whether the button is held.
    int32_t pointerX = 0;
    int32_t pointerY = 0;
    bool buttonDown = false;
    // The pass's flags for the component handled: a click on it, the button held, the pointer
    // over it; and the runtime that asks.
    bool click = false;
    bool held = false;
    bool hovered = false;
    IComponentRuntime* runtime = nullptr;
    bool lastTick = false;  // the tick is the frame's last
    // Wheel steps of the frame (positive scrolls down).
    int32_t wheelDelta = 0;
};

// What a draw call gets: the batch, the renderer it draws for and the component's origin.
struct ComponentDrawArgs {
    Batch2D* batch = nullptr;
    SceneRenderer* renderer = nullptr;
    int32_t x = 0;
    int32_t y = 0;
    uint8_t alpha = 255;
    // Seconds since the previous frame (the list walk's draw parameter).
    float seconds = 0.0f;
    // The runtime that draws; containers draw their children through it.
    IComponentRuntime* runtime = nullptr;
};

// Keyboard shortcuts of the options: eleven key slots with their codes and modifier masks.
struct OpKeyTable {
    static constexpr int32_t kSlotCount = 11;
    uint8_t retained = 0;
    std::vector<int32_t> keyCodes[kSlotCount];
    std::vector<int32_t> modifierMasks[kSlotCount];
    int32_t repeatInterval[kSlotCount] = {};
    int32_t heldSince[kSlotCount] = {};
    int32_t lastRepeat[kSlotCount] = {};
    uint8_t anyHeld = 0;
    int32_t heldKey[kSlotCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int64_t lastTick = 0;
    // Typed character of a binding (used when above 0; -1 none), its first repeat's extra delay in
    // ticks and the tick it fires next (0 idle).
    int32_t characterCode[kSlotCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int32_t initialDelay[kSlotCount] = {};
    int32_t nextFire[kSlotCount] = {};
    // Set while any slot's typed character is not -1.
    uint8_t hasPressCodes = 0;
};

// The clip rectangle of a draw, bounds inclusive; left -1 is no clip.
struct ComponentClip {
    int32_t left = -1;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Dynamic child indexes: bucket 0 holds 0..4095 keyed by the index, bucket k >= 1 the 256
// indexes from 4096 + 256 (k - 1) keyed by the low byte.
inline constexpr int32_t kMaxChildIndex = 64255;
// Buckets a static root keeps; indexes from this limit on map past them and are refused.
inline constexpr int32_t kChildBucketCount = 235;
inline constexpr int32_t kChildIndexLimit = 64000;
inline int32_t BucketOfChildIndex(int32_t i)
{
    const uint32_t above = uint32_t(i) - 4096u;
    return above < 60160u ? int32_t(above >> 8) + 1 : 0;
}
inline int32_t KeyOfChildIndex(int32_t i) { return i >= 4096 && i <= kMaxChildIndex ? (i & 0xFF) : i; }
inline int32_t ChildIndexFromBucket(int32_t bucket, int32_t key) { return bucket <= 0 ? key : key + bucket * 256 + 3840; }

// One child entry of a container: the hidden flag copied from the child, and the child.
struct ComponentSlot {
    uint8_t hidden = 0;
    std::shared_ptr<Component> component;
};

class Component {
public:
    Component(void* owner, uint8_t type, uint16_t kind);
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    virtual ~Component();

    virtual void HandleInput(ComponentInput& input, int32_t x, int32_t y) = 0;
    virtual void Draw(ComponentDrawArgs& args) = 0;
    virtual void PreDraw() {}
    virtual void SetActive(bool value) { active = value ? 1 : 0; }
    virtual bool BeginPress() { return true; }
    virtual bool IsPressInProgress() const { return false; }
    virtual int32_t GetScrollX() const { return 0; }
    virtual int32_t GetScrollY() const { return 0; }
    virtual int32_t GetScrollWidth() const { return 0; }
    virtual int32_t GetScrollHeight() const { return 0; }
    virtual int32_t GetWidth() const { return width; }
    virtual int32_t GetHeight() const { return height; }
    // Hook 45, 44 or 46 holds a script.
    virtual bool HasMouseHook() const;
    virtual bool OnDragEnd(int32_t moveX, int32_t moveY, float durationMs);
    virtual int32_t GetObjectId() const { return -1; }
    virtual void SetObjectId(int32_t) {}
    virtual int32_t GetObjectCount() const { return 0; }
    virtual void SetObjectCount(int32_t) {}
    virtual void OnChildrenChanged() {}
    // Copies the properties of the style named by styleId (from the client's style list) over
    // the decoded values; nothing without a style.
    virtual void ApplyStyle();
    // The class's own properties of a style; nothing for the types without styles.
    virtual void ApplyStyleTable(const PropertyTable&) {}
    // Reads the type's property block at the buffer's position; false when the block runs past
    // the end of the buffer.
    virtual bool Decode(PacketT& buffer, int32_t version) = 0;

    // Hook 48, 47 or 49 holds a script.
    bool HasGestureHook() const;
    bool IsContainer() const { return IsContainerType(type); }
    bool IsStatic() const { return childIndex == kNoIndex; }
    // The parameter's value, or the default when the component has no such parameter.
    int32_t GetIntParam(int32_t key, int32_t fallback) const;
    std::string_view GetStringParam(int32_t key, std::string_view fallback) const;
    // Stores the value under the key, replacing a present one; makes the list (room for four)
    // on first use.
    void SetParam(int32_t key, Variant&& value);
    // Whether the component drawn at (x, y) meets the clip.
    bool IsInClip(const ComponentClip& clip, int32_t x, int32_t y) const;
    // Prepares a new component to become the dynamic child childIndex of the container: its
    // ids, parent and root.
    static void InitAsChild(Component& child, const std::shared_ptr<Component>& parent, uint16_t childIndex);
    // The dynamic child of the container under the index (through the root's buckets), or empty.
    static std::shared_ptr<Component> FindChild(const Component& container, int32_t childIndex);
    // Inserts a dynamic child made by InitAsChild, replacing the parent's child of the same
    // index; false when the index is out of range, the parent is not a container, its root is
    // gone or the index is already used elsewhere under the root.
    static bool InsertChild(const std::shared_ptr<Component>& parent, const std::shared_ptr<Component>& child);
    // Removes the parent's dynamic child of the index; false when it has none.
    static bool RemoveChild(const std::shared_ptr<Component>& parent, int32_t childIndex);
    // The lowest free key of the root's bucket, or -1 (bucket out of range, full, root gone).
    static int32_t NextFreeChildIndex(Component& container, int32_t bucket);
    // Moves the child to the start or the end of its parent's drawing order.
    static void MoveInDrawOrder(Component& parent, const std::shared_ptr<Component>& child, bool toStart);
    // The next child of the parent after the child with the same type, wrapping over the static
    // and dynamic lists; the child itself when there is none.
    static std::shared_ptr<Component> FindNextOfType(const Component& parent, const std::shared_ptr<Component>& child);

    // interfaceId << 16 | componentIndex.
    int32_t PackedId() const { return int32_t(uint32_t(interfaceId) << 16 | componentIndex); }

    void* owner;
    // The client the component was made for (set by the factory).
    ClientApp* client = nullptr;
    uint16_t interfaceId = kNoIndex;
    const uint8_t type;
    uint16_t componentIndex = kNoIndex;
    uint16_t childIndex = kNoIndex;
    uint16_t parentIndex = kNoIndex;
    uint16_t kind;
    std::weak_ptr<Component> parentRef;
    std::weak_ptr<Component> rootRef;
    std::unique_ptr<ParamMap> params;
    std::string name;
    uint8_t xMode = 0;
    uint8_t yMode = 0;
    uint8_t widthMode = 0;
    uint8_t heightMode = 0;
    int32_t baseX = 0;
    int32_t baseY = 0;
    int32_t baseWidth = 0;
    int32_t baseHeight = 0;
    int32_t aspectWidth = 1;
    int32_t aspectHeight = 1;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint8_t scaleToWindow = 0;
    uint32_t colour = 0xFFFFFF;
    // The colour server packet 0 set (red << 16 | green << 8 | blue), 0 until then; scripts read
    // it back (instruction 1658).
    int32_t m_serverColour = 0;
    uint16_t hoverCursor = kNoIndex;
    uint16_t targetOptionCursor = kNoIndex;
    uint16_t targetModeCursor = kNoIndex;
    uint8_t hidden = 0;
    uint8_t stopsHoverBelow = 0;
    uint8_t alpha = 255;
    int32_t styleId = -1;
    uint32_t settings = 0;
    int32_t targetParam = -1;
    std::unique_ptr<OpKeyTable> opKeys;
    uint8_t active = 1;
    std::string opBase;
    std::vector<std::string> opTexts;
    std::string bit0OpText;
    std::vector<int32_t> opCursors;
    int16_t targetVerbCursor = -1;
    std::weak_ptr<Component> dragContainer;
    uint8_t dragThreshold = 0;
    uint8_t dragDelay = 0;
    uint8_t dragDrawMode = 0;
    uint8_t dragDeadZoneY = 0;
    uint8_t dragDeadZoneX = 0;
    uint8_t dragDirections = 0;
    uint8_t dragFriction = 0;
    uint8_t dragStopExponent = 8;
    // The two-pointer drag steps: the axes reported (bit 0 horizontal, bit 1 vertical; the other
    // bits are kept) and the step in pixels.
    uint8_t stepAxes = 0;
    uint8_t stepDistance = 0;
    std::string targetVerb;
    uint8_t mouseOver = 0;
    uint8_t hoverSeen = 0;
    // Set by the walk's hooks while a press that began here lasts.
    uint8_t pressFlag = 0;
    std::unique_ptr<ComponentHooks> hooks;
    std::vector<uint8_t> opName;
    uint8_t opNameSource = 255;
};

// Stores value in one of the component's layout fields when it differs, telling the living
// parent first (and the component itself when self is set) that the layout changed; an
// unchanged field tells nobody.
template <typename T, typename V>
void StoreLayoutField(Component& component, T& field, V value, bool self = false)
{
    if (field == T(value)) return;
    if (std::shared_ptr<Component> parent = component.parentRef.lock()) parent->OnChildrenChanged();
    if (self) component.OnChildrenChanged();
    field = T(value);
}

// A component that shows an object (an item) and its count.
template <typename Base>
class ObjectShowing : public Base {
public:
    using Base::Base;
    int32_t GetObjectId() const override { return objectId; }
    void SetObjectId(int32_t id) override { objectId = id; }
    int32_t GetObjectCount() const override { return objectCount; }
    void SetObjectCount(int32_t count) override { objectCount = count; }

    int32_t objectId = -1;
    int32_t objectCount = 0;
};

// The dynamic descendants of a static root, by child index: one bucket of keys per
// BucketOfChildIndex, each sorted by KeyOfChildIndex.
struct ChildBucketEntry {
    std::shared_ptr<Component> component;
    int32_t key = 0;
};
struct ChildBucket {
    // -1 once a removal emptied the bucket.
    int32_t highestKey = 0;
    std::vector<ChildBucketEntry> entries;
    // cachedFreeKey is stale.
    uint8_t dirty = 0;
    int32_t cachedFreeKey = 0;
};

class ContainerBase : public Component {
public:
    using Component::Component;
    ~ContainerBase() override;

    int32_t GetScrollX() const override;
    int32_t GetScrollY() const override;
    int32_t GetScrollWidth() const override { return scrollWidth; }
    int32_t GetScrollHeight() const override { return scrollHeight; }

    virtual bool IsLayoutDirty() const { return false; }
    virtual bool ArrangeChildren(bool) { return false; }
    // Drops the dynamic children and their subtrees, unregistering them from the root; a static
    // root also drops its buckets.
    virtual void DeleteDynamicChildren();
    virtual void OnChildAdded(Component*) {}
    virtual void OnChildRemoved(Component*) {}

    int32_t scrollX = 0;
    int32_t scrollY = 0;
    int32_t scrollWidth = 0;
    int32_t scrollHeight = 0;
    std::vector<ComponentSlot> staticChildren;
    std::vector<ComponentSlot> staticDrawOrder;
    std::vector<ComponentSlot> dynamicChildren;
    std::vector<ComponentSlot> dynamicDrawOrder;
    // Empty, or kChildBucketCount buckets in a static root with dynamic descendants.
    std::vector<ChildBucket> childBuckets;
};

}  // namespace mrv
