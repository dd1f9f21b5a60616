// Component text: fonts and wrapped text through the client's services, and object names.
#include "client/ui/components/ComponentText.h"

#include <cstdio>

#include "client/config/DefinitionLists.h"
#include "client/config/DefinitionManager.h"
#include "client/config/records/ObjType.h"
#include "client/text/Font.h"
#include "client/text/FontRegistry.h"
#include "client/text/TextRenderer.h"
#include "client/ui/components/Component.h"
#include "client/ui/components/ComponentServices.h"
#include "client/ui/components/TextStyle.h"

namespace mrv {

// The pointer is borrowed: the handle it is taken from is not passed on, so a caller gets no
// ownership with it.
Font* ComponentFont(ClientApp* client, const TextStyle& style)
{
    if (style.fontId == -1) return nullptr;
    IComponentServices* services = ComponentServices(client);
    return services != nullptr ? services->ComponentFont(style.fontId).get() : nullptr;
}

bool DrawComponentText(ClientApp* client, const TextStyle& style, const std::string& text, const ComponentTextBox& box)
{
    Font* font = ComponentFont(client, style);
    IComponentServices* services = ComponentServices(client);
    TextRenderer* renderer = services != nullptr ? services->ComponentTextRenderer() : nullptr;
    // Checked before the empty text, so an empty text still answers false while its font or the
    // renderer is unavailable.
    if (font == nullptr || renderer == nullptr) return false;
    if (text.empty()) return true;
    // Zero and negative limits both become an empty optional, which leaves the line count open.
    const std::optional<int32_t> maxLines =
        box.maxLines > 0 ? std::optional<int32_t>(box.maxLines) : std::optional<int32_t>();
    renderer->DrawWrappedText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), box.x, box.y, *font,
                              box.width, box.height, box.alignX, box.alignY, box.lineHeight, maxLines, box.colour,
                              box.shadow, false);
    return true;
}

std::string ObjectNameText::GroupDigits(int32_t count)
{
    const std::string digits = std::to_string(count);
    // A minus sign is copied first and kept out of the grouping; otherwise -123456 would come out
    // as "-,123,456".
    const size_t start = digits[0] == '-' ? 1 : 0;
    std::string out = digits.substr(0, start);
    for (size_t i = start; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits left, itself included, are a multiple of
        // three: in 1234567 at index 1 (six left) and 4 (three left). The start test stops 123456
        // from opening with one.
        if (i != start && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string ObjectNameText::Format(const std::string& name, bool stackable, int32_t count)
{
    // A count of 0 still gets the suffix, as does a single stackable object ("x 1").
    if (count == -1 || (count == 1 && !stackable)) return name;
    return "<col=ff9040>" + name + "</col> x " + "<col=ffff00>" + GroupDigits(count) + "</col>";
}

bool ObjectNameText::Build(std::string& out, const Component& component, DefinitionManager* definitions,
                           int32_t)
{
    const int32_t objectId = component.GetObjectId();
    if (objectId == -1) return false;
    // Cleared only after the id test; from here on every early return is true with an empty name.
    out.clear();
    if (definitions == nullptr || definitions->State() != DefinitionLoadState::Ready) return true;
    ObjTypeList* objects = definitions->Objects();
    if (objects == nullptr) return true;
    const ArchiveStatus* status = nullptr;
    const auto* record = objects->Get(objectId, &status);
    // Both the returned pointer and the record it points to can be null. The status is not read,
    // so every reason for having no record gives the same empty name.
    if (record == nullptr || *record == nullptr) return true;
    const ObjType& type = **record;
    // Only stack mode 1 counts as stackable; with any other value a count of 1 shows the bare
    // name.
    out = Format(std::string(type.name.Data(), type.name.Size()), type.stackMode == 1, component.GetObjectCount());
    return true;
}

}  // namespace mrv
