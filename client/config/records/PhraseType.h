// Phrase menus and phrases: ready-made chat texts with slots for values, offered through
// menus of entries with shortcut keys. Both decode from the two phrase data sets (archives 24
// and 25: group 0 the menu files, group 1 the phrase files); ids of 32768 and above name the
// second set. The phrase rebuilds its text from a message's values and writes the values of
// one the client sends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/container/Packet.h"

namespace mrv {

class PhraseTypeList;

// One row of the slot kinds' table, indexed by the kind (0 to 16).
struct PhrasePieceType {
    // -1 for an empty row.
    int32_t kind;
    // Bytes per value when the client sends a phrase.
    int32_t sentWidth;
    // Bytes per value when a phrase message is rebuilt.
    int32_t receivedWidth;
    // Parameters per slot in the phrase file.
    int32_t parameterCount;
};

inline constexpr int32_t kPhrasePieceKinds = 17;
extern const PhrasePieceType kPhrasePieceTypes[kPhrasePieceKinds];
// The row of a kind; kinds outside 0..16 give an empty row.
const PhrasePieceType& PhrasePieceTypeOf(int32_t kind);

// The text of one slot value: (the kind's row, the slot's parameters, the value).
using PhraseValueFormatter =
    std::function<std::string(const PhrasePieceType& row, const std::vector<int32_t>& params, int32_t value)>;

// A formatter over a text callable of (slot kind, the slot's parameters as their bytes in
// memory order, value): the form the client's value texts take.
using PhraseMarkerText = std::function<std::string(int32_t kind, const std::string& markerData, int32_t value)>;
PhraseValueFormatter PhraseFormatterOf(PhraseMarkerText text);

struct PhraseMenuEntry {
    int32_t id = 0;
    uint8_t shortcutKey = 0;
};

class PhraseMenuType {
public:
    explicit PhraseMenuType(int32_t id) : id(id) {}
    // The menu file's opcodes; false (logged) when the file is cut.
    bool Decode(PacketT& file);

    // Entry index's id, or its key sign-extended (200 reads -56); -1 out of range.
    int32_t GetFirstListId(int32_t index) const { return IdAt(firstEntries, index); }
    int32_t GetFirstListKey(int32_t index) const { return KeyAt(firstEntries, index); }
    int32_t GetSecondListId(int32_t index) const { return IdAt(secondEntries, index); }
    int32_t GetSecondListKey(int32_t index) const { return KeyAt(secondEntries, index); }
    // The id of the first entry whose key byte is key's low byte; -1 when none is.
    int32_t FindFirstListIdByKey(int32_t key) const { return IdByKey(firstEntries, key); }
    int32_t FindSecondListIdByKey(int32_t key) const { return IdByKey(secondEntries, key); }

    std::string name;
    std::vector<PhraseMenuEntry> firstEntries;
    std::vector<PhraseMenuEntry> secondEntries;
    uint8_t flag4 = 0;
    // As requested, not masked.
    int32_t id;

private:
    static int32_t IdAt(const std::vector<PhraseMenuEntry>& entries, int32_t index);
    static int32_t KeyAt(const std::vector<PhraseMenuEntry>& entries, int32_t index);
    static int32_t IdByKey(const std::vector<PhraseMenuEntry>& entries, int32_t key);
};

class PhraseType {
public:
    PhraseType(int32_t id, const PhraseTypeList* list) : id(id), list(list) {}
    // The phrase file's opcodes; false (logged) when the file is cut.
    bool Decode(PacketT& file);

    // The pieces with each slot's value read from message at its read position. A message
    // shorter than the slots ends the text there (the packet's failure flag stays set).
    std::string BuildText(PacketT& message) const;
    // The pieces joined by "...".
    std::string GetTemplateText() const;
    // Each value at its slot kind's sent width, sign-extended, most significant byte first.
    void WriteValues(PacketT& packet, const std::vector<int32_t>& values) const;
    // Null when slot is not below the slot count.
    const PhrasePieceType* GetSlotTypeRow(int32_t slot) const;
    // -1 when the slot or the index is out of range.
    int32_t GetSlotParam(int32_t slot, int32_t index) const;
    int32_t GetLinkedId(int32_t index) const;

    // Opcode 1's text split at every run of '<'.
    static void SplitPieces(const std::string& text, std::vector<std::string>& pieces);

    std::vector<std::string> pieces;
    std::vector<int32_t> slotKinds;
    std::vector<std::vector<int32_t>> slotParams;
    std::vector<int32_t> linkedIds;
    uint8_t searchable = 1;
    // Masked to 15 bits.
    int32_t id;
    const PhraseTypeList* list;
};

struct PhraseSearchEntry {
    int32_t id = -1;
    std::string text;
    uint8_t searchable = 0;
};

class PhraseSearchIndex {
public:
    static constexpr size_t kMaxHits = 50;

    // Once: an entry per phrase file of both sets (ids i, then i - A + 32768) with the
    // phrase's template text and searchable flag.
    static void Build(PhraseTypeList& list);
    // The ids of the searchable phrases of one set (the second when secondGroup) whose text
    // holds query, both lower-cased ('A'-'Z' only), ordered by text (bytes unsigned); their
    // count, or -1 with results emptied when there are more than 50.
    static int32_t Search(PhraseTypeList& list, const std::string& query, bool secondGroup,
                          std::vector<int32_t>& results);
};

}  // namespace mrv
