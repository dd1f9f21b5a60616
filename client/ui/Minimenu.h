// The option menu: opened over the world or an interface with the options of what lies under
// the cursor.
#pragma once

#include <array>
#include <iterator>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/IClientModule.h"

namespace mrv {

class ClientApp;

class Minimenu final : public IClientModule {
public:
    explicit Minimenu(ClientApp* app) : m_app(app) {}
    // Every state change takes the walk entry's text of the client's language.
    void OnMainStateChange(int32_t, int32_t) override { m_walkHereText = WalkHereText(Language()); }

    // The client's language index (0 without a source).
    void SetLanguageSource(std::function<int32_t()> language) { m_language = std::move(language); }
    int32_t Language() const { return m_language ? m_language() : 0; }
    // The walk entry's text of a language (English outside 0..6).
    static std::string_view WalkHereText(int32_t language)
    {
        static constexpr std::string_view kTexts[] = {"Walk here", "Hierhin gehen", "Atteindre",
                                                      "Caminhar para c\xC3\xA1", "", "", "Venir ac\xC3\xA1"};
        return language >= 0 && language < int32_t(std::size(kTexts)) ? kTexts[language] : kTexts[0];
    }

    ClientApp* App() const { return m_app; }

    // The fixed table of eight entries and the current index in it.
    struct TableEntry {
        std::string text;
        int32_t number = -1;
        bool flag = false;
    };
    static constexpr size_t kTableEntries = 8;
    std::array<TableEntry, kTableEntries>& Table() { return m_table; }
    int32_t TableIndex() const { return m_tableIndex; }
    void SetTableIndex(int32_t index) { m_tableIndex = index; }
    // Every entry's text emptied, number -1, flag cleared; the index -1.
    void ResetTable()
    {
        for (TableEntry& entry : m_table) {
            entry = TableEntry();
        }
        m_tableIndex = -1;
    }

    // The menu's entries in shown order, whether it is open, and whether a script drives it.
    struct Entry {
        std::string text;
    };
    std::vector<Entry>& Entries() { return m_entries; }
    const std::vector<Entry>& Entries() const { return m_entries; }
    bool IsOpen() const { return m_open; }
    void SetOpen(bool open) { m_open = open; }
    bool IsScriptDriven() const { return m_scriptDriven; }
    void SetScriptDriven(bool driven) { m_scriptDriven = driven; }
    // What a click would do: the first entry's text, followed by " / N more options" when N
    // further entries exist; empty without entries.
    void BuildHeaderText(std::string& out, bool /*hovered*/) const
    {
        out.clear();
        if (m_entries.empty()) return;
        out = m_entries.front().text;
        if (m_entries.size() > 1) out += " / " + std::to_string(m_entries.size() - 1) + " more options";
    }

    // The verb and cursor (-1: the default) of the walk entry for the ground under the mouse.
    std::string m_walkHereText;
    int32_t m_walkHereCursor = -1;

private:
    ClientApp* m_app;
    std::function<int32_t()> m_language;
    std::vector<Entry> m_entries;
    bool m_open = false;
    bool m_scriptDriven = false;
    std::array<TableEntry, kTableEntries> m_table;
    int32_t m_tableIndex = -1;
};

}  // namespace mrv
