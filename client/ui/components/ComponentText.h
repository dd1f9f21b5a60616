// Text of the interface components: the font of a text style through the client's services,
// drawing a wrapped text with it, and the name text of an object a component shows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace mrv {

class ClientApp;
class Component;
class DefinitionManager;
class Font;
struct TextStyle;

// The style's font when the client has one loaded for it; null otherwise (no font id, no
// services, not loaded yet).
Font* ComponentFont(ClientApp* client, const TextStyle& style);

struct ComponentTextBox {
    int32_t x = 0, y = 0, width = 0, height = 0;
    uint8_t alignX = 0, alignY = 0;
    int32_t lineHeight = 0;
    int32_t maxLines = 0;  // 0: no limit
    uint32_t colour = 0xFFFFFFFFu;  // 0xRRGGBBAA
    std::optional<uint32_t> shadow;
};

// Draws the text wrapped into the box with the style's font; false when nothing could be
// drawn (no font or no text renderer).
bool DrawComponentText(ClientApp* client, const TextStyle& style, const std::string& text, const ComponentTextBox& box);

class ObjectNameText {
public:
    // The name of the component's object (its object id, count from its object count):
    // false with out untouched for object id -1; empty without a definition.
    static bool Build(std::string& out, const Component& component, DefinitionManager* definitions,
                      int32_t language);
    // The shown text of a name: the name alone for count -1 and for one of an object that
    // does not stack, else the orange name, " x " and the grouped count in yellow.
    static std::string Format(const std::string& name, bool stackable, int32_t count);
    // 1234567 as "1,234,567".
    static std::string GroupDigits(int32_t count);
};

}  // namespace mrv
