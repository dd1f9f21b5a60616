// Helpers of the console tests: a console over a fixed view, a recording command, and DejaVu
// Sans 13 through the font registry.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client/dev/console/Console.h"
#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "client/text/FontRegistry.h"
#include "client/text/FreeTypeContext.h"
#include "core/container/Packet.h"

namespace mrv {
namespace {

inline ConsoleSetup ViewSetup(int32_t width, int32_t height, float scale, int32_t language = 0,
                              std::string settingsFolder = {}) {
    ConsoleSetup setup;
    setup.backBufferSize = [width, height](int32_t& w, int32_t& h) {
        w = width;
        h = height;
    };
    setup.interfaceScale = [scale] { return scale; };
    setup.languageIndex = [language] { return language; };
    setup.settingsFolder = std::move(settingsFolder);
    return setup;
}

// The texts of the output lines of one type (all types for 0), oldest first.
inline std::vector<std::string> Texts(Console& console, int type = 0) {
    std::vector<std::string> out;
    for (const ConsoleLine& line : console.CopyOutput()) {
        if (type == 0 || line.type == type) out.push_back(line.text);
    }
    return out;
}

// A command whose calls are kept: each call's arguments joined by '|'.
struct Recorder {
    std::vector<std::string> calls;
    ConsoleHandler Handler() {
        return [this](const std::vector<std::string>& args) {
            std::string joined;
            for (size_t i = 0; i < args.size(); ++i) joined += (i ? "|" : "") + args[i];
            calls.push_back(joined);
        };
    }
};

inline std::string ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// DejaVu Sans at 13 pixels (or another file and size) as font id 100, handed out by a real font
// registry.
class DejaVuFont {
public:
    explicit DejaVuFont(const char* path = MRV_DEJAVU_SANS, uint8_t size = 13) {
        if (!CreateFreeTypeLibrary(m_library)) return;
        const std::string file = ReadFile(path);
        if (file.empty()) return;
        auto bytes = std::make_shared<PacketT>(file.size());
        std::memcpy(bytes->Data(), file.data(), file.size());
        m_face = std::make_shared<FontFace>();
        const uint8_t recordBytes[] = {2, 0, 0, 0, 0, size};
        PacketT record(sizeof recordBytes);
        std::memcpy(record.Data(), recordBytes, sizeof recordBytes);
        if (!m_face->Decode(100, record)) return;
        m_face->InstallFace(FreeTypeFace::Open(m_library, 0, bytes, size));
        m_face->BuildGlyphs();
        m_registry = std::make_unique<FontRegistry>(nullptr, nullptr, [this](int32_t id) {
            return id == 100 ? m_face : nullptr;
        });
        m_font = m_registry->GetFont(100, nullptr);
    }
    ~DejaVuFont() {
        m_font.reset();
        m_registry.reset();
    }
    const std::shared_ptr<Font>& Get() const { return m_font; }
    const FontFace& Face() const { return *m_face; }

private:
    FreeTypeLibrary m_library;
    std::shared_ptr<FontFace> m_face;
    std::unique_ptr<FontRegistry> m_registry;
    std::shared_ptr<Font> m_font;
};

}  // namespace
}  // namespace mrv
