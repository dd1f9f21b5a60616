// Text components: the style's text, an object's name or the waiting text wrapped into the
// rectangle; the hover text shows what a click would do while the option menu is closed.
#include "client/ui/InteractionInterfaces.h"
#include "client/ui/components/ComponentRuntime.h"
#include "client/ui/components/ComponentServices.h"
#include "client/ui/components/ComponentText.h"
#include "client/ui/components/Components.h"

namespace mrv {

// Chooses a component's text and draws it wrapped in its rectangle. An object's name comes first,
// then the loading text while the component is pending, then the style's own text. The hover
// variant refills that style text from the menu during input and reuses this drawing.
void TextComponent::Draw(ComponentDrawArgs& args)
{
    if (alpha == 0 || ComponentFont(client, textStyle) == nullptr) return;
    IComponentServices* services = ComponentServices(client);
    const int32_t language = args.runtime != nullptr ? args.runtime->ComponentLanguage() : 0;
    std::string text;
    if (!ObjectNameText::Build(text, *this, services != nullptr ? services->ComponentDefinitions() : nullptr,
                               language)) {
        text = args.runtime != nullptr && args.runtime->IsPendingComponent(*this) ? ComponentLoadingText(language)
                                                                                  : textStyle.text;
    }
    ComponentTextBox box;
    box.x = args.x;
    box.y = args.y;
    box.width = width;
    box.height = height;
    box.alignX = textStyle.alignX;
    box.alignY = textStyle.alignY;
    box.lineHeight = textStyle.lineHeight;
    box.maxLines = textStyle.maxLines;
    // Colour moves up to make room for opacity in the low byte: 0xFFFFFF with alpha 128 becomes
    // 0xFFFFFF80. Both come from the component, not from its text style.
    box.colour = (colour << 8) | alpha;
    // With just the low byte set the shadow is black and fades along with the text.
    if (textStyle.shadow) box.shadow = uint32_t(alpha);
    DrawComponentText(client, textStyle, text, box);
}

// Writes into the style's text, which the next Draw shows unless an object name or the loading
// text takes its place. Without a menu the old text stays.
void HoverTextComponent::HandleInput(ComponentInput&, int32_t, int32_t)
{
    if (minimenu != nullptr) minimenu->GetHoverText(textStyle.text);
}

void HoverTextComponent::Draw(ComponentDrawArgs& args)
{
    // An open menu hides the hover text, except when scripts drive that menu.
    if (minimenu != nullptr && minimenu->IsOpen() && !minimenu->IsScriptDriven()) return;
    TextComponent::Draw(args);
}

}  // namespace mrv
