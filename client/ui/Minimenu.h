// The option menu: opened over the world or an interface with the options of what lies under
// the cursor.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/IClientModule.h"

namespace mrv {

class ClientApp;

class Minimenu final : public IClientModule {
public:
    explicit Minimenu(ClientApp* app) : m_app(app) {}
    // The menu's own state changes come with its entries.
    void OnMainStateChange(int32_t, int32_t) override {}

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

private:
    ClientApp* m_app;
    std::vector<Entry> m_entries;
    bool m_open = false;
    bool m_scriptDriven = false;
    std::array<TableEntry, kTableEntries> m_table;
    int32_t m_tableIndex = -1;
};

}  // namespace mrv
