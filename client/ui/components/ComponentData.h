// The data classes of the component types: each holds its type's properties and reads its
// property block. Drawing and input stay with the runtime classes built on them.
#pragma once

#include <cstdint>

#include "client/ui/components/Component.h"
#include "client/ui/components/ObjectSprite.h"
#include "client/ui/components/ScrollBar.h"
#include "client/ui/components/SpriteRef.h"
#include "client/ui/components/TextStyle.h"

namespace mrv {

// Type 0.
class ContainerData : public ContainerBase {
public:
    static constexpr uint8_t kType = 0;
    ContainerData(void* owner, uint16_t kind) : ContainerBase(owner, kType, kind) {}
    bool Decode(PacketT& buffer, int32_t version) override;

    // Kept free around the children: left, top, right, bottom.
    uint16_t margins[4] = {0, 0, 0, 0};
};

// Type 3: a plain rectangle.
class RectangleComponent : public Component {
public:
    static constexpr uint8_t kType = 3;
    RectangleComponent(void* owner, uint16_t kind) : Component(owner, kType, kind) {}
    void HandleInput(ComponentInput&, int32_t, int32_t) override {}
    // Filled, or a one-pixel outline inside the rectangle.
    void Draw(ComponentDrawArgs& args) override;
    bool Decode(PacketT& buffer, int32_t version) override;

    bool filled = false;
};

// Type 4.
class TextData : public ObjectShowing<Component> {
public:
    static constexpr uint8_t kType = 4;
    // The text form of another type keeps its own type number.
    TextData(void* owner, uint16_t kind, uint8_t type = kType) : ObjectShowing(owner, type, kind) {}
    bool Decode(PacketT& buffer, int32_t version) override;

    TextStyle textStyle;
};

// Type 5.
class GraphicData : public ObjectShowing<Component> {
public:
    static constexpr uint8_t kType = 5;
    GraphicData(void* owner, uint16_t kind) : ObjectShowing(owner, kType, kind) {}
    bool Decode(PacketT& buffer, int32_t version) override;

    // The sprite, or the icon of the object shown.
    ObjectSprite sprite;
};

// Type 9: a line across the rectangle.
class LineComponent : public Component {
public:
    static constexpr uint8_t kType = 9;
    LineComponent(void* owner, uint16_t kind) : Component(owner, kType, kind) {}
    void HandleInput(ComponentInput&, int32_t, int32_t) override {}
    void Draw(ComponentDrawArgs& args) override;
    // The end point belongs to the line.
    int32_t GetWidth() const override { return width + 1; }
    int32_t GetHeight() const override { return height + 1; }
    bool Decode(PacketT& buffer, int32_t version) override;

    int32_t lineWidth = 1;
    // Joins the other pair of opposite corners.
    bool mirrored = false;
};

// Type 10.
class ButtonData : public ObjectShowing<Component> {
public:
    static constexpr uint8_t kType = 10;
    ButtonData(void* owner, uint16_t kind);
    bool Decode(PacketT& buffer, int32_t version) override;
    void ApplyStyleTable(const PropertyTable& style) override;
    // Stored only in toggle mode.
    virtual void SetToggled(bool value);

    bool toggleMode = false;
    // 0 .. 2 from the record; the scripts store any value below 3, negative ones too.
    int32_t pressMode = 1;
    bool showObjectIcon = false;
    // The text is the name of the object shown.
    bool nameTextFlag = true;
    // How far the text may reach into the sprite's borders: left, top, right, bottom.
    uint8_t insets[4] = {0, 0, 0, 0};
    bool toggled = false;
    SpriteRef sprite;
    TextStyle textStyle;
};

// Type 11.
class StackLayoutData : public ContainerBase {
public:
    static constexpr uint8_t kType = 11;
    StackLayoutData(void* owner, uint16_t kind) : ContainerBase(owner, kType, kind) {}
    bool Decode(PacketT& buffer, int32_t version) override;
    void ApplyStyleTable(const PropertyTable& style) override;
    bool IsLayoutDirty() const override { return dirty; }
    // Places the children when forced or dirty; false when there was nothing to do.
    bool ArrangeChildren(bool force) override;
    void OnChildrenChanged() override { dirty = true; }
    void OnChildAdded(Component*) override { dirty = true; }
    void OnChildRemoved(Component*) override { dirty = true; }

    bool vertical = true;
    int32_t spacing = 0;
    bool dirty = false;
};

// Type 12.
class CheckBoxData : public Component {
public:
    static constexpr uint8_t kType = 12;
    CheckBoxData(void* owner, uint16_t kind);
    bool Decode(PacketT& buffer, int32_t version) override;
    void ApplyStyleTable(const PropertyTable& style) override;
    virtual void SetChecked(bool value) { checked = value; }

    bool checked = false;
    int32_t boxSide = -1;
    uint8_t boxSize = 0;  // 0: the component's height
    SpriteRef sprite;
    TextStyle textStyle;
};

// Type 13.
class InputFieldData : public Component {
public:
    static constexpr uint8_t kType = 13;
    static constexpr int32_t kDefaultMaxLength = 255;
    static constexpr int32_t kMaxLengthLimit = 2500;

    InputFieldData(void* owner, uint16_t kind);
    bool Decode(PacketT& buffer, int32_t version) override;
    void ApplyStyleTable(const PropertyTable& style) override;
    virtual void SetInputMode(int32_t option, int32_t mode, int32_t maxLength);
    // 0 is 255; 2500 and more (and any negative length) are 2500.
    static int32_t LimitLength(int32_t length);

    int32_t inputMode = 0;
    int32_t inputOption = 0;
    int32_t maxLength = 0;
    int32_t ignoreArrowKeys = 0;
    // RGBA; the caret takes refusedCaretColour while input is refused.
    uint32_t hintColour = 0x777777FFu;
    uint32_t caretColour = 0xFFFFFFFFu;
    uint32_t refusedCaretColour = 0xFF0000FFu;
    uint32_t selectionColour = 0x77777777u;
    // Shown in hintColour while the field is empty and unfocused.
    std::string hintText;
    SpriteRef background;
    TextStyle textStyle;
    ScrollBar scrollBar;
};

// Type 15.
class GridLayoutData : public ContainerBase {
public:
    static constexpr uint8_t kType = 15;
    GridLayoutData(void* owner, uint16_t kind) : ContainerBase(owner, kType, kind) {}
    bool Decode(PacketT& buffer, int32_t version) override;
    void ApplyStyleTable(const PropertyTable& style) override;
    bool IsLayoutDirty() const override { return dirty; }
    // Places the children when forced or dirty; false when there was nothing to do.
    bool ArrangeChildren(bool force) override;
    void OnChildrenChanged() override { dirty = true; }
    void OnChildAdded(Component*) override { dirty = true; }
    void OnChildRemoved(Component*) override { dirty = true; }

    int32_t spacing = 0;
    int32_t gridWidth = 0;
    int32_t gridHeight = 0;
    bool fixedCellSize = false;
    bool dirty = false;
};

}  // namespace mrv
