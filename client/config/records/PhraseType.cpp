// The phrase menu and phrase decoders, the phrase texts, the two lists' caches and the search
// index.
#include "client/config/records/PhraseType.h"

#include <algorithm>
#include <utility>

#include "client/config/DefinitionLists.h"
#include "client/config/RecordFields.h"
#include "core/log/Logger.h"

namespace mrv {

// Decodes phrase menus and phrases from two data sets, caches them, and turns phrases into display
// text, bytes to send and search hits. The table of slot kinds links these steps: it gives Decode
// the number of parameters to read, BuildText the width of a received value and WriteValues that
// of a sent one. A row has to stay at the position of its kind, since lookups index by kind. Both
// lists' Get find the file through PhraseFileOf, decode a copy and cache it only when it decoded
// completely. The search index is filled through the phrase list and kept there for later
// searches.
const PhrasePieceType kPhrasePieceTypes[kPhrasePieceKinds] = {
    {0, 2, 2, 1},  {1, 2, 2, 0},  {2, 4, 4, 0},  {-1, 0, 0, 0}, {4, 1, 1, 1},  {-1, 0, 0, 0},
    {6, 0, 4, 2},  {7, 0, 1, 1},  {8, 0, 4, 1},  {9, 0, 4, 1},  {10, 2, 2, 0}, {11, 0, 1, 2},
    {12, 0, 1, 0}, {13, 0, 1, 0}, {14, 0, 4, 1}, {15, 0, 1, 0}, {16, 0, 4, 2},
};

const PhrasePieceType& PhrasePieceTypeOf(int32_t kind)
{
    // Static, so a reference to it can be returned. Its widths and parameter count are 0, so an
    // unknown kind reads no parameters and neither takes nor writes value bytes.
    static const PhrasePieceType empty{-1, 0, 0, 0};
    return kind >= 0 && kind < kPhrasePieceKinds ? kPhrasePieceTypes[kind] : empty;
}

PhraseValueFormatter PhraseFormatterOf(PhraseMarkerText text)
{
    // An empty callable gives an empty formatter rather than one that throws when called;
    // BuildText tests for that and falls back to decimal.
    if (!text) return PhraseValueFormatter();
    return [text = std::move(text)](const PhrasePieceType& row, const std::vector<int32_t>& params, int32_t value) {
        // Four bytes per parameter in the machine's own byte order: on a little-endian machine the
        // parameter 5 becomes the bytes 5, 0, 0, 0.
        const std::string marker(reinterpret_cast<const char*>(params.data()), params.size() * sizeof(int32_t));
        return text(row.kind, marker, value);
    };
}

namespace {

constexpr uint32_t kSecondSetBit = 0x8000;

bool Cut(const char* type, int32_t id, const PacketT& file)
{
    // The result is false on every call, so the decoders can log and fail in one return statement.
    Logger::Instance().Printf("Definition refused: %s %d: file cut at offset %llu", type, id,
                              static_cast<unsigned long long>(file.position));
    return false;
}

// The count byte and count (id, key) entries.
void ReadEntries(PacketT& file, std::vector<PhraseMenuEntry>& entries)
{
    const int32_t count = ReadU8(file);
    // Three bytes per entry: two for the id, one for the key. The test comes before the
    // assignment, so a count that does not fit allocates nothing and keeps the former entries.
    if (file.Failed() || !CountFits(file, uint64_t(count), 3)) return;
    entries.assign(size_t(count), PhraseMenuEntry{});
    for (PhraseMenuEntry& entry : entries) {
        entry.id = ReadU16(file);
        entry.shortcutKey = uint8_t(ReadU8(file));
    }
}

}  // namespace

bool PhraseMenuType::Decode(PacketT& file)
{
    for (;;) {
        // Only opcode 0 ends a file properly; running out of bytes before it counts as a cut.
        if (file.Remaining() == 0) return Cut("PhraseMenuType", id, file);
        const int32_t opcode = ReadU8(file);
        if (opcode == 0) return true;
        switch (opcode) {
        case 1: (void)ReadString(file, name); break;
        case 2: ReadEntries(file, firstEntries); break;
        case 3: ReadEntries(file, secondEntries); break;
        case 4: flag4 = 1; break;
        default: break;
        }
        // One test after the switch covers the reads of every case, which is why the cases can
        // ignore the readers' results.
        if (file.Failed()) return Cut("PhraseMenuType", id, file);
    }
}

int32_t PhraseMenuType::IdAt(const std::vector<PhraseMenuEntry>& entries, int32_t index)
{
    return index >= 0 && size_t(index) < entries.size() ? entries[size_t(index)].id : -1;
}

int32_t PhraseMenuType::KeyAt(const std::vector<PhraseMenuEntry>& entries, int32_t index)
{
    return index >= 0 && size_t(index) < entries.size() ? int32_t(int8_t(entries[size_t(index)].shortcutKey)) : -1;
}

int32_t PhraseMenuType::IdByKey(const std::vector<PhraseMenuEntry>& entries, int32_t key)
{
    for (const PhraseMenuEntry& entry : entries) {
        // Only the low byte counts, so a sign-extended key from KeyAt finds its entry again: -56
        // and 200 both match a stored 200.
        if (entry.shortcutKey == uint8_t(key)) return entry.id;
    }
    return -1;
}

// A run of '<' stands for one slot, and the pieces are the texts around the slots: "Hi <<, bye"
// gives "Hi " and ", bye". BuildText relies on piece i standing before slot i.
void PhraseType::SplitPieces(const std::string& text, std::vector<std::string>& out)
{
    out.clear();
    std::string piece;
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '<') {
            piece += text[i++];
            continue;
        }
        while (i < text.size() && text[i] == '<') ++i;
        // The piece is empty here only when the text starts with '<'; the last step of the method
        // adds that leading piece.
        if (!piece.empty()) out.push_back(piece);
        piece.clear();
    }
    if (!piece.empty()) out.push_back(piece);
    // Markers at the ends get an empty piece on their outer side, which keeps pieces and slots
    // aligned: "<a<" gives "", "a", "", and a lone "<" gives two empty pieces around its one slot.
    if (!text.empty() && text.back() == '<') out.emplace_back();
    if (!text.empty() && text.front() == '<') out.insert(out.begin(), std::string());
}

bool PhraseType::Decode(PacketT& file)
{
    for (;;) {
        if (file.Remaining() == 0) return Cut("PhraseType", id, file);
        const int32_t opcode = ReadU8(file);
        if (opcode == 0) return true;
        switch (opcode) {
        case 1: {
            std::string text;
            if (ReadString(file, text)) SplitPieces(text, pieces);
            break;
        }
        case 2: {
            const int32_t count = ReadU8(file);
            if (file.Failed() || !CountFits(file, uint64_t(count), 2)) break;
            linkedIds.assign(size_t(count), 0);
            for (int32_t& linked : linkedIds) linked = ReadU16(file);
            break;
        }
        case 3: {
            const int32_t count = ReadU8(file);
            // Covers just the two-byte kind of each slot. The parameters come on top and depend on
            // the kind, so the loop below also watches for a failed read.
            if (file.Failed() || !CountFits(file, uint64_t(count), 2)) break;
            slotKinds.assign(size_t(count), 0);
            slotParams.assign(size_t(count), std::vector<int32_t>());
            for (int32_t slot = 0; slot < count && !file.Failed(); ++slot) {
                const int32_t kind = ReadU16(file);
                slotKinds[size_t(slot)] = kind;
                // The file does not store this number, so a wrong count in the table would shift
                // all reads after it. A slot of kind 11 takes six bytes: its kind and two
                // parameters.
                const int32_t params = PhrasePieceTypeOf(kind).parameterCount;
                for (int32_t p = 0; p < params; ++p) slotParams[size_t(slot)].push_back(ReadU16(file));
            }
            break;
        }
        case 4: searchable = 0; break;
        default: break;
        }
        if (file.Failed()) return Cut("PhraseType", id, file);
    }
}

std::string PhraseType::BuildText(PacketT& message) const
{
    std::string out;
    const size_t slots = slotKinds.size();
    for (size_t i = 0; i < slots; ++i) {
        // Pieces and slots come from separate opcodes, so there may be fewer pieces than slots;
        // such a slot adds its value alone.
        if (i < pieces.size()) out += pieces[i];
        const PhrasePieceType& row = PhrasePieceTypeOf(slotKinds[i]);
        int32_t value = 0;
        const int32_t width = row.receivedWidth;
        // A kind with received width 0 takes nothing from the message and is formatted with value
        // 0. The upper bound keeps the read within bytes.
        if (width >= 1 && width <= 8) {
            uint8_t bytes[8];
            if (!message.ReadBytes(bytes, size_t(width))) return out;
            uint64_t raw = 0;
            for (int32_t b = 0; b < width; ++b) raw = (raw << 8) | bytes[b];
            // Values narrower than four bytes are not sign-extended: the two bytes FF FF give
            // 65535, not -1. Of a wider value the low 32 bits remain.
            value = int32_t(uint32_t(raw));
        }
        if (list != nullptr && list->Formatter()) {
            out += list->Formatter()(row, slotParams[i], value);
        } else {
            out += std::to_string(value);
        }
    }
    // The text behind the last slot. Pieces beyond this one are not shown.
    if (slots < pieces.size()) out += pieces[slots];
    return out;
}

std::string PhraseType::GetTemplateText() const
{
    std::string out;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i != 0) out += "...";
        out += pieces[i];
    }
    return out;
}

void PhraseType::WriteValues(PacketT& packet, const std::vector<int32_t>& values) const
{
    for (size_t i = 0; i < slotKinds.size() && i < values.size(); ++i) {
        // A kind with sent width 0 writes nothing but still uses up its position in values, so
        // values[i] belongs to slot i whatever the kinds are.
        const int32_t width = PhrasePieceTypeOf(slotKinds[i]).sentWidth;
        if (width >= 1 && width <= 8) {
            const uint64_t extended = uint64_t(int64_t(values[i]));
            uint8_t bytes[8];
            // Most significant byte first: 258 at width 2 is written as 01 02, and -2 at width 4
            // as FF FF FF FE.
            for (int32_t b = 0; b < width; ++b) bytes[b] = uint8_t(extended >> (8 * (width - 1 - b)));
            (void)packet.WriteBytes(bytes, size_t(width));
        }
    }
}

const PhrasePieceType* PhraseType::GetSlotTypeRow(int32_t slot) const
{
    if (slot < 0 || size_t(slot) >= slotKinds.size()) return nullptr;
    // A slot that exists but has an unknown kind gives the empty row, not null.
    return &PhrasePieceTypeOf(slotKinds[size_t(slot)]);
}

int32_t PhraseType::GetSlotParam(int32_t slot, int32_t index) const
{
    if (slot < 0 || size_t(slot) >= slotParams.size()) return -1;
    const std::vector<int32_t>& params = slotParams[size_t(slot)];
    return index >= 0 && size_t(index) < params.size() ? params[size_t(index)] : -1;
}

int32_t PhraseType::GetLinkedId(int32_t index) const
{
    return index >= 0 && size_t(index) < linkedIds.size() ? linkedIds[size_t(index)] : -1;
}

const PacketT* PhraseFileOf(const PhraseDataSet& first, const PhraseDataSet& second, size_t group, uint32_t id)
{
    const PhraseDataSet& set = (id & kSecondSetBit) != 0 ? second : first;
    // Bit 15 picks the set and the lower 15 bits the file: 32773 is file 5 of the second set.
    const size_t file = (id & kSecondSetBit) != 0 ? (id & 0x7FFF) : id;
    if (group >= set.groups.size() || file >= set.groups[group].size()) return nullptr;
    const PacketT& bytes = set.groups[group][file];
    // An empty file counts as missing, so the callers return null without a decode attempt or a
    // log line.
    return bytes.Size() != 0 ? &bytes : nullptr;
}

PhraseMenuTypeList::Ref PhraseMenuTypeList::Get(uint32_t id)
{
    if (const Ref& cached = *m_cache.Find(id)) return cached;
    const PacketT* file = PhraseFileOf(m_first, m_second, 0, id);
    if (file == nullptr) return nullptr;
    // Decoding moves the read position and may set the failure flag. On a copy, the data set's own
    // packet keeps its state and can be decoded again.
    PacketT bytes = *file;
    bytes.position = 0;
    bytes.ClearFailure();
    auto menu = std::make_shared<PhraseMenuType>(int32_t(id));
    // A failed menu is not cached, so a later request for it decodes, and logs, again.
    if (!menu->Decode(bytes)) return nullptr;
    if (id > kSecondSetBit) {
        // Moves the entries into the second set's id range before the menu is cached: a stored 7
        // becomes 32775, the form in which PhraseFileOf finds that set's files.
        for (PhraseMenuEntry& entry : menu->firstEntries) entry.id += int32_t(kSecondSetBit);
        for (PhraseMenuEntry& entry : menu->secondEntries) entry.id += int32_t(kSecondSetBit);
    }
    return *m_cache.Insert(id, std::move(menu));
}

PhraseTypeList::Ref PhraseTypeList::Get(uint32_t id)
{
    if (const Ref& cached = *m_cache.Find(id)) return cached;
    const PacketT* file = PhraseFileOf(m_first, m_second, 1, id);
    if (file == nullptr) return nullptr;
    PacketT bytes = *file;
    bytes.position = 0;
    bytes.ClearFailure();
    // The record holds the masked id while the cache key below is the full one, so phrase 5 and
    // phrase 32773 both carry id 5 but do not share a cache slot. The phrase keeps a plain pointer
    // to this list for its formatter, so the list has to outlive it.
    auto phrase = std::make_shared<PhraseType>(int32_t(id & 0x7FFF), this);
    if (!phrase->Decode(bytes)) return nullptr;
    return *m_cache.Insert(id, std::move(phrase));
}

void PhraseSearchIndex::Build(PhraseTypeList& list)
{
    std::vector<PhraseSearchEntry>& index = list.SearchIndex();
    // A filled index is the mark that the work is done; there is no separate flag.
    if (!index.empty()) return;
    auto filesOf = [](const PhraseDataSet& set) { return set.groups.size() > 1 ? int32_t(set.groups[1].size()) : 0; };
    const int32_t a = filesOf(list.First());
    const int32_t b = filesOf(list.Second());
    list.SetSetCounts(a, b);
    // Every file gets an entry, even one that does not decode. That keeps positions and ids in
    // step, and the default searchable value of 0 keeps such entries out of the results.
    index.assign(size_t(a) + size_t(b), PhraseSearchEntry{});
    for (int32_t i = 0; i < a + b; ++i) {
        // With 100 files in the first set, position 103 is file 3 of the second, id 32771.
        const int32_t id = i < a ? i : i - a + int32_t(kSecondSetBit);
        PhraseSearchEntry& entry = index[size_t(i)];
        entry.id = id;
        if (const PhraseTypeList::Ref phrase = list.Get(uint32_t(id))) {
            // The entry owns a copy of the text, so a search does not need the phrase to be still
            // in the cache.
            entry.text = phrase->GetTemplateText();
            entry.searchable = phrase->searchable;
        }
    }
}

int32_t PhraseSearchIndex::Search(PhraseTypeList& list, const std::string& query, bool secondGroup,
                                  std::vector<int32_t>& results)
{
    const auto lower = [](std::string text) {
        for (char& c : text) {
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        }
        return text;
    };
    // An empty query is found in every text, so it matches all searchable phrases of the set.
    const std::string needle = lower(query);
    // Has to come first: it fills the index and sets the two counts that bound the range below.
    Build(list);
    const std::vector<PhraseSearchEntry>& index = list.SearchIndex();
    const size_t first = size_t(list.FirstSetCount());
    const size_t begin = secondGroup ? first : 0;
    const size_t end = secondGroup ? first + size_t(list.SecondSetCount()) : first;
    struct PhraseSearchResult {
        int32_t id;
        // Points at the text in the index, in its original case. Lower-casing serves the match
        // only, so "Zoo" sorts before "apple".
        const std::string* text;
    };
    PhraseSearchResult hits[kMaxHits];
    size_t count = 0;
    results.clear();
    for (size_t i = begin; i < end && i < index.size(); ++i) {
        const PhraseSearchEntry& entry = index[i];
        if (entry.searchable == 0 || lower(entry.text).find(needle) == std::string::npos) continue;
        // Reached only by a 51st match, so exactly 50 hits still give a result.
        if (count == kMaxHits) return -1;
        hits[count++] = PhraseSearchResult{entry.id, &entry.text};
    }
    // std::string compares its bytes as unsigned char, a prefix first.
    std::sort(hits, hits + count,
              [](const PhraseSearchResult& a, const PhraseSearchResult& b) { return *a.text < *b.text; });
    for (size_t i = 0; i < count; ++i) results.push_back(hits[i].id);
    return int32_t(count);
}

}  // namespace mrv
