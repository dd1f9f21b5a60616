// Random key and character records into an amount field and a masked field: the text never
// passes its length limit, never holds a character its mode refuses (an amount: digits with
// at most one K or M, at the end) and the caret and the selection anchor stay inside the text.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "client/ui/components/ComponentServices.h"
#include "client/ui/components/InputFieldComponent.h"
#include "client/ui/components/TypedCharacterFilter.h"
#include "core/text/TextConvert.h"
#include "fuzz/FuzzCheck.h"

namespace {

// Only the font is real: ComponentFont hands out the same one whatever id is asked for, and the
// other services are null, so the field runs here without a renderer, menus or an input device.
class FuzzServices : public mrv::IComponentServices {
public:
    mrv::SceneRenderer* ComponentRenderer() const override { return nullptr; }
    mrv::MinimapModule* ComponentMinimap() const override { return nullptr; }
    mrv::WorldMapModule* ComponentWorldMap() const override { return nullptr; }
    mrv::IInterfaceMenu* ComponentMinimenu() const override { return nullptr; }
    mrv::Input* ComponentInput() override { return nullptr; }
    std::shared_ptr<mrv::Font> ComponentFont(int32_t) override { return font; }
    std::shared_ptr<mrv::Font> font;
};

FuzzServices& Services()
{
    // Built on the first call and never deleted, so all inputs share one decoded font and nothing
    // is torn down at exit.
    static FuzzServices* services = [] {
        auto* s = new FuzzServices;
        std::vector<uint8_t> r{0, 0};
        for (int32_t c = 0; c < 256; ++c) r.push_back(c >= 33 && c <= 126 ? 6 : c == 32 ? 3 : 0);
        r.insert(r.end(), 512, 0);
        r.insert(r.end(), {0, 64, 0, 64});
        r.insert(r.end(), 1024, 0);
        r.insert(r.end(), {10, 0, 0, 8, 2, 1});
        // The record is 2 + 256 + 512 + 4 + 1024 + 6 = 1804 bytes. Copying into the buffer leaves
        // the packet's position alone, so Decode starts at the first byte.
        mrv::PacketT record(r.size());
        std::memcpy(record.Data(), r.data(), r.size());
        auto face = std::make_shared<mrv::FontFace>();
        face->Decode(1, record);
        s->font = std::make_shared<mrv::Font>(nullptr, face, nullptr);
        return s;
    }();
    return *services;
}

mrv::ClientApp* FuzzClient()
{
    // The address serves as an identity to compare against. There is no ClientApp behind it, so it
    // must not be dereferenced.
    static char token;
    return reinterpret_cast<mrv::ClientApp*>(&token);
}

// Indexed with the low four bits of a record's first byte, so the table must keep at least 16
// entries.
const int32_t kKeys[] = {13, 48, 65, 66, 67, 80, 84, 85, 96, 97, 98, 99, 101, 102, 103, 7};

void Check(mrv::InputFieldComponent& f)
{
    const auto& records = f.editText.Records();
    const int32_t count = int32_t(records.size());
    MRV_FUZZ_CHECK(count <= mrv::InputFieldData::LimitLength(f.maxLength));
    MRV_FUZZ_CHECK(f.cursor >= 0 && f.cursor <= count);
    MRV_FUZZ_CHECK(f.selectionAnchor >= 0 && f.selectionAnchor <= count);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t c = records[size_t(i)].code;
        if (f.inputMode == 3) {
            // Allowing a suffix only in the last place also limits it to one: "12K" passes, while
            // "1K2" and "KK" fail at their first K.
            const bool suffix = c == 'K' || c == 'M';
            MRV_FUZZ_CHECK((c >= '0' && c <= '9') || (suffix && i == count - 1));
        } else {
            MRV_FUZZ_CHECK(mrv::TypedCharacterFilter::Accept(f.inputMode, mrv::Cp1252CodePoint(uint8_t(c))));
        }
    }
    // A Windows-1252 character takes at most three bytes in UTF-8, as the euro sign does.
    MRV_FUZZ_CHECK(f.GetText().size() <= size_t(count) * 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzServices& services = Services();
    mrv::RegisterComponentServices([](mrv::ClientApp* c) -> mrv::IComponentServices* {
        return c == FuzzClient() ? &Services() : nullptr;
    });
    const int32_t modes[2][3] = {{0, 3, 12}, {1, 0, 20}};  // option, mode, maxLength
    for (const auto& m : modes) {
        auto f = std::make_shared<mrv::InputFieldComponent>(nullptr, 0);
        f->self = f;
        f->client = FuzzClient();
        f->width = 80;
        f->height = 20;
        f->SetInputMode(m[0], m[1], m[2]);
        mrv::ComponentInput idle;
        f->HandleInput(idle, 0, 0);
        f->GainFocus();
        // Three bytes make a record, and one or two left over are ignored: 7 bytes give two
        // records.
        for (size_t i = 0; i + 2 < size; i += 3) {
            mrv::KeyEvent e;
            if (data[i] & 0x80) {
                e.key = -1;
                // The third byte's top bit is masked off because it triggers the maxLines change
                // below. Bytes 80 41 00 type character 65, and the highest code is 0x7FFF.
                e.character = int32_t(data[i + 1]) | (int32_t(data[i + 2] & 0x7F) << 8);
            } else {
                e.key = kKeys[data[i] & 15];
                e.modifiers = data[i + 1] & 7;
            }
            f->HandleKey(e);
            if ((data[i] & 0x40) != 0) f->HandleInput(idle, 0, 0);
            if ((data[i] & 0x20) != 0 && !f->focused) f->GainFocus();
            if ((data[i + 2] & 0x80) != 0) f->textStyle.maxLines = uint8_t(data[i + 2] & 3);
            Check(*f);
        }
        f->LoseFocus();
        Check(*f);
    }
    (void)services;
    return 0;
}
