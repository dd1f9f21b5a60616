// What the interaction walk reads and writes of the option menu and of the components whose
// state it reports: the menu implements IInterfaceMenu; the check box and the text field
// implement their report faces beside their own classes.
#pragma once

#include <cstdint>
#include <string>

namespace mrv {

struct ComponentSlot;

class IInterfaceMenu {
public:
    virtual bool IsOpen() const = 0;
    // The menu runs under a script (its entries come from there).
    virtual bool IsScriptDriven() const = 0;
    // Empties the menu's entries.
    virtual void Clear() = 0;
    // Adds the options of the hovered slot's component.
    virtual void AddComponentEntries(const ComponentSlot& slot) = 0;
    // The action a press left waiting (1 perform the pending entry, 2 open): done at (x, y),
    // then forgotten.
    virtual void RunPendingAction(float x, float y) = 0;
    // The mouse-over text: what a click would do, and how many more options there are.
    virtual void GetHoverText(std::string& out) { out.clear(); }
    // Drops the entries of the interface's components (the interface closed).
    virtual void RemoveInterfaceEntries(int32_t) {}
    // Adds the walk-here entry for a tile; source 0 the world view, 1 the minimap.
    virtual void AddWalkHereEntry(int32_t /*tileX*/, int32_t /*tileZ*/, int32_t /*source*/) {}
    // The entry for a tile clicked on the minimap: the target mode's use on the tile while the
    // target takes tiles, else walk here.
    virtual void AddMinimapTileEntry(int32_t tileX, int32_t tileZ) { AddWalkHereEntry(tileX, tileZ, 1); }
    // The world under the mouse (position and size in the world view's pixels), and the kept
    // scene entries filed again while the mouse stands still.
    virtual void AddSceneEntries(int32_t /*mouseX*/, int32_t /*mouseY*/, int32_t /*width*/, int32_t /*height*/) {}
    virtual void RefileKeptEntries() {}
    // The menu on screen: the script's menu while script-driven, else the box.
    virtual bool IsShown() const { return IsOpen(); }

    // Closed, or under a script: hovered components add their entries.
    bool IsIdle() const { return !IsOpen() || IsScriptDriven(); }

protected:
    ~IInterfaceMenu() = default;
};

// Type 12: the checked state changed since it was last reported.
class ICheckBoxReport {
public:
    virtual bool Checked() const = 0;
    virtual bool StateChanged() const = 0;
    virtual void ClearStateChanged() = 0;

protected:
    ~ICheckBoxReport() = default;
};

// Type 13: the input state (1 the last input was refused, 2 that refusal was reported), the
// changed and submitted flags, the text and its number.
class ITextFieldReport {
public:
    virtual int32_t InputState() const = 0;
    virtual void SetInputState(int32_t state) = 0;
    virtual bool Changed() const = 0;
    virtual bool Submitted() const = 0;
    // Clears the changed and submitted flags.
    virtual void ClearChangeFlags() = 0;
    virtual std::string GetText() = 0;
    // Modes 2 and 3 (integer, amount): the text's value; false when it does not parse.
    virtual bool ParseValue(int32_t& value) const = 0;

protected:
    ~ITextFieldReport() = default;
};

}  // namespace mrv
