// Decoders of the defaults records.
#include "client/config/records/DefaultsRecords.h"

#include <cmath>
#include <string>

#include "client/config/RecordFields.h"

namespace mrv {

namespace {

// Decodes the defaults records. Each Decode hands DecodeOpcodes a handler that reads the fields of
// one opcode into the record, and the shared loop calls it until opcode 0, which must be there.
// Failures leave through Refuse, which fills the optional error and returns false; what was
// decoded before a failure stays in the record. ClientDefaults and LevelTableDefaults need a step
// after the loop, since their opcodes may depend on ones that come later.
bool Refuse(RecordDecodeError* error, const char* type, int32_t id, std::string reason, uint64_t offset)
{
    if (error != nullptr) {
        error->type = type;
        error->id = id;
        error->reason = std::move(reason);
        error->offset = offset;
    }
    return false;
}

// The opcode loop every defaults record shares. handle(op) reads the opcode's fields and
// returns null, or why the record is malformed; a field read past the end refuses it too.
template <typename Handler>
bool DecodeOpcodes(PacketT& packet, const char* type, int32_t id, RecordDecodeError* error, Handler&& handle)
{
    for (;;) {
        // Taken before the opcode byte, so a refusal points at the opcode and not at its fields.
        const uint64_t at = packet.position;
        // Only opcode 0 ends a record, so running out of bytes is a refusal, for an empty packet
        // too.
        if (packet.Remaining() == 0 || packet.Failed()) {
            return Refuse(error, type, id, "record ends before opcode 0", at);
        }
        const int op = packet.ReadU8();
        if (op == 0) {
            return true;
        }
        const char* reason = handle(op);
        // Tested before the reason, because a cut read may have given the handler values that are
        // not in the record. Handlers can therefore return null on a failed read and leave the
        // report to this test.
        if (packet.Failed()) {
            return Refuse(error, type, id, "opcode " + std::to_string(op) + " is cut by the end of the record", at);
        }
        if (reason != nullptr) {
            return Refuse(error, type, id, "opcode " + std::to_string(op) + ": " + reason, at);
        }
    }
}

// A count of elements of elementSize bytes that the packet cannot hold fails it before
// anything is sized.
bool Fits(PacketT& packet, size_t count, size_t elementSize)
{
    // Skipping one byte more than remains sets the packet's failure flag. DecodeOpcodes then
    // reports the opcode as cut, so callers just return.
    if (count * elementSize > packet.Remaining()) {
        (void)packet.Skip(packet.Remaining() + 1);
        return false;
    }
    return true;
}

// A byte count n, then n bytes.
void ReadByteList(PacketT& packet, Array<int32_t>& list)
{
    const int32_t n = ReadU8(packet);
    // A list that does not fit leaves the earlier one in place; a count of 0 empties it.
    if (!Fits(packet, size_t(n), 1)) {
        return;
    }
    (void)list.Resize(size_t(n), kArrayReallocate);
    for (int32_t i = 0; i < n; ++i) {
        list[size_t(i)] = ReadU8(packet);
    }
}

// Ten slots of four groups: a u16 head, a u16 count and that many u16 values.
void ReadPalettes(PacketT& packet, UInt16Lists& heads, UInt16ListTable& lists)
{
    (void)heads.Resize(ClientDefaults::kPaletteSlots, kArrayReallocate);
    (void)lists.Resize(ClientDefaults::kPaletteSlots, kArrayReallocate);
    for (size_t slot = 0; slot < ClientDefaults::kPaletteSlots; ++slot) {
        (void)heads[slot].Resize(ClientDefaults::kPaletteGroups, kArrayReallocate);
        (void)lists[slot].Resize(ClientDefaults::kPaletteGroups, kArrayReallocate);
        for (size_t g = 0; g < ClientDefaults::kPaletteGroups; ++g) {
            heads[slot][g] = uint16_t(ReadU16(packet));
            const size_t count = size_t(ReadU16(packet));
            // Leaves the whole table, not just this group. The groups read so far stay filled, but
            // the packet has failed and the record is refused.
            if (packet.Failed() || !Fits(packet, count, 2)) {
                return;
            }
            Array<uint16_t>& list = lists[slot][g];
            (void)list.Resize(count, kArrayReallocate);
            for (size_t i = 0; i < count; ++i) {
                list[i] = uint16_t(ReadU16(packet));
            }
        }
    }
}

// A 4-byte value with its first byte moved to the least significant place.
int32_t ReadRotated(PacketT& packet)
{
    // Unsigned, so the right shift brings in zeros: 0x01020304 becomes 0x02030401.
    const uint32_t v = packet.ReadU32();
    return int32_t((v << 8) | (v >> 24));
}

}  // namespace

bool ShortPairDefaults::Decode(PacketT& packet, RecordDecodeError* error)
{
    return DecodeOpcodes(packet, "ShortPairDefaults", kGroup, error, [&](int op) -> const char* {
        // An opcode other than 1 and 10 takes no bytes beyond its own, so the byte after it is
        // read as the next opcode.
        if (op == 1) first = ReadU16(packet);
        else if (op == 10) second = ReadU16(packet);
        return nullptr;
    });
}

bool LobbyMusicDefaults::Decode(PacketT& packet, RecordDecodeError* error)
{
    return DecodeOpcodes(packet, "LobbyMusicDefaults", kGroup, error, [&](int op) -> const char* {
        if (op == 1) musicTrack = ReadS32(packet);
        return nullptr;
    });
}

bool IdPairDefaults::Decode(PacketT& packet, RecordDecodeError* error)
{
    return DecodeOpcodes(packet, "IdPairDefaults", kGroup, error, [&](int op) -> const char* {
        if (op == 1) {
            first = ReadBigSmart(packet);
            second = ReadBigSmart(packet);
        }
        return nullptr;
    });
}

bool ClientDefaults::Decode(PacketT& packet, RecordDecodeError* error)
{
    // Tells the step after the loop whether op 1 supplied the offsets or they have to be computed.
    bool offsetsRead = false;
    int32_t sizedCount = -1;  // the count of the first op 3
    const bool ok = DecodeOpcodes(packet, "ClientDefaults", kGroup, error, [&](int op) -> const char* {
        switch (op) {
        case 1:
            // Op 1 carries no count. It reads as many pairs as the arrays hold, so op 3 has to
            // come before it for a count other than 4.
            if (markerOffsetX.Empty()) {
                markerSlotCount = 4;
                (void)markerOffsetX.Resize(4, kArrayReallocate);
                (void)markerOffsetY.Resize(4, kArrayReallocate);
            }
            // A pair is two 16-bit values, hence 4 bytes per slot.
            if (!Fits(packet, markerOffsetX.Count(), 4)) return nullptr;
            for (size_t s = 0; s < markerOffsetX.Count(); ++s) {
                markerOffsetX[s] = ReadS16(packet);
                markerOffsetY[s] = ReadS16(packet);
            }
            offsetsRead = true;
            return nullptr;
        case 2: op2Id = ReadBigSmart(packet); return nullptr;
        case 3: {
            const int32_t count = ReadU8(packet);
            if (packet.Failed()) return nullptr;
            // A repeated op 3 is accepted only with the same count; -1 means that none was read
            // yet.
            if (sizedCount >= 0 && count != sizedCount) return "marker slot count repeated with another count";
            sizedCount = count;
            markerSlotCount = count;
            (void)markerOffsetX.Resize(size_t(count), kArrayReallocate);
            (void)markerOffsetY.Resize(size_t(count), kArrayReallocate);
            return nullptr;
        }
        // Opcodes 4, 8, 10 and 16 have no fields: their presence alone sets the flag.
        case 4: menuShowsSingleEntry = false; return nullptr;
        case 5: loginRootInterface = ReadU24(packet); return nullptr;
        case 6: lobbyRootInterface = ReadU24(packet); return nullptr;
        case 7: ReadPalettes(packet, appearancePaletteHeads, appearancePalettes); return nullptr;
        case 8: op8Flag = false; return nullptr;
        case 9: npcTextSeconds = ReadU8(packet); return nullptr;
        case 10: op10Flag = false; return nullptr;
        case 11: playerTextSeconds = ReadU8(packet); return nullptr;
        case 12:
            op12First = ReadU16(packet);
            op12Second = ReadU16(packet);
            return nullptr;
        case 13: op13Value = ReadU8(packet); return nullptr;
        case 14: timedListCount = ReadU8(packet); return nullptr;
        case 15: op15Value = ReadU8(packet); return nullptr;
        case 16: cameraFlag = true; return nullptr;
        // The cast keeps all 32 bits, so a value with the top bit set becomes a large unsigned
        // number.
        case 17: stackColourSmall = uint32_t(ReadS32(packet)); return nullptr;
        case 18: stackColourThousands = uint32_t(ReadS32(packet)); return nullptr;
        case 19: stackColourMillions = uint32_t(ReadS32(packet)); return nullptr;
        case 20:
            op20Id = ReadU16(packet);
            op20Value = ReadU8(packet);
            return nullptr;
        case 21: overviewParameter = ReadU8(packet); return nullptr;
        case 22:
            // The three arrays lie one after the other in the record, not interleaved, and their
            // fixed sizes decide how many values are read.
            for (int32_t& id : op22Ids) id = ReadBigSmart(packet);
            for (int32_t& offset : op22Offsets) offset = ReadS8(packet);
            for (int32_t& id : op22MoreIds) id = ReadBigSmart(packet);
            return nullptr;
        case 23: ReadPalettes(packet, appearancePaletteHeads2, appearancePalettes2); return nullptr;
        case 24: op24Value = ReadS32(packet); return nullptr;
        default: return nullptr;
        }
    });
    if (!ok) {
        return false;
    }
    // Waits for the end of the loop because op 3 may come anywhere in the record and decides how
    // many slots there are to fill.
    if (!offsetsRead) {
        if (markerOffsetX.Empty()) {
            markerSlotCount = 4;
            (void)markerOffsetX.Resize(4, kArrayReallocate);
            (void)markerOffsetY.Resize(4, kArrayReallocate);
        }
        for (size_t s = 0; s < markerOffsetX.Count(); ++s) {
            markerOffsetX[s] = 0;
            // Slots 0 to 3 get 0, 20, 40 and 60.
            markerOffsetY[s] = int32_t(20 * s);
        }
    }
    return true;
}

bool BodySlotDefaults::Decode(PacketT& packet, RecordDecodeError* error)
{
    int32_t sizedCount = -1;
    return DecodeOpcodes(packet, "BodySlotDefaults", kGroup, error, [&](int op) -> const char* {
        switch (op) {
        case 1: {
            const int32_t n = ReadU8(packet);
            if (packet.Failed() || !Fits(packet, size_t(n), 1)) return nullptr;
            // Op 1 may be repeated, but only with the slot count it had the first time.
            if (sizedCount >= 0 && n != sizedCount) return "body slot count repeated with another count";
            sizedCount = n;
            // Restarted so that a repeated op 1 does not count its slots twice. The kinds 0, 2, 0
            // give a zero count of 2 and a two count of 1.
            kindZeroCount = 0;
            kindTwoCount = 0;
            if (size_t(n) != slotKinds.Count()) (void)slotKinds.Resize(size_t(n), kArrayReallocate);
            for (int32_t i = 0; i < n; ++i) {
                const int32_t kind = ReadU8(packet);
                slotKinds[size_t(i)] = kind;
                if (kind == 0) ++kindZeroCount;
                if (kind == 2) ++kindTwoCount;
            }
            return nullptr;
        }
        case 3: op3Value = ReadU8(packet); return nullptr;
        case 4: op4Value = ReadU8(packet); return nullptr;
        case 5: ReadByteList(packet, op5List); return nullptr;
        case 6: ReadByteList(packet, op6List); return nullptr;
        case 7: {
            // Op 7 has no count of its own and takes one byte per slot of op 1, which must come
            // first. With no slots it reads nothing.
            const size_t n = slotKinds.Count();
            if (!Fits(packet, n, 1)) return nullptr;
            (void)slotIndexMinusOne.Resize(n, kArrayReallocate);
            // A stored 0 becomes -1 and a stored 1 becomes 0.
            for (size_t i = 0; i < n; ++i) slotIndexMinusOne[i] = ReadU8(packet) - 1;
            return nullptr;
        }
        default: return nullptr;
        }
    });
}

bool TaggedValueDefaults::Decode(PacketT& packet, RecordDecodeError* error)
{
    // Pointers to the members, so that the opcode picks its target: op 1 fills the first
    // condition, op 5 the first list condition.
    std::unique_ptr<TaggedCondition>* conditions[] = {&condition1, &condition2, &condition3, &condition4};
    std::unique_ptr<FlagListCondition>* lists[] = {&listCondition5, &listCondition6, &listCondition7};
    return DecodeOpcodes(packet, "TaggedValueDefaults", kGroup, error, [&](int op) -> const char* {
        // Opcodes 8 to 10 read a condition and drop it, which still moves the packet on to the
        // next opcode.
        if (op >= 1 && op <= 4) {
            *conditions[op - 1] = TaggedCondition::Read(packet);
        } else if (op >= 5 && op <= 7) {
            // Built aside and moved in only when the packet held all of it, so a cut list does not
            // replace an earlier one.
            auto list = std::make_unique<FlagListCondition>(packet);
            if (!packet.Failed()) *lists[op - 5] = std::move(list);
        } else if (op >= 8 && op <= 10) {
            (void)TaggedCondition::Read(packet);
        } else if (op == 11) {
            op11Flag = true;
        } else if (op == 12) {
            objectValueIfFlagSet = ReadS32(packet);
        } else if (op == 13) {
            objectValueIfFlagClear = ReadS32(packet);
        }
        return nullptr;
    });
}

void LevelThresholdTable::Build(Array<int32_t>& table)
{
    (void)table.Resize(kLevels, kArrayReallocate);
    // Kept undivided so that rounding does not add up. The first three steps are 332, 367 and 406:
    // their sum 1105 gives 276, while dividing each step first would give 275.
    uint32_t sum = 0;
    for (size_t level = 1; level <= kLevels; ++level) {
        const double l = double(level);
        // The exponent is level / 7, so the power term doubles every 7 levels. Level 1 gives
        // floor(331.2 + 1) = 332, stored as 83.
        sum += uint32_t(std::floor(300.0 * std::pow(2.0, l * 0.14285714285714285) + l));
        table[level - 1] = int32_t(sum >> 2);
    }
}

const Array<int32_t>& LevelThresholdTable::Default()
{
    // Built once, on the first call, and never moved afterwards, so level entries can hold its
    // address.
    static const Array<int32_t> table = [] {
        Array<int32_t> t;
        Build(t);
        return t;
    }();
    return table;
}

int32_t LevelTableEntry::LevelForPoints(uint32_t points) const
{
    uint32_t i = 0;
    // Counts the thresholds at or below the points and stops at the first greater one, so the
    // table must ascend. With thresholds 83 and 174 and base level 1, 82 points give level 1 and
    // 83 points give level 2.
    for (int32_t threshold : *table) {
        if (uint32_t(threshold) > points) break;
        ++i;
    }
    const uint32_t level = i + uint32_t(baseLevel);
    return int32_t(level < uint32_t(maxLevel) ? level : uint32_t(maxLevel));
}

bool LevelTableDefaults::Decode(PacketT& packet, RecordDecodeError* error)
{
    const bool ok = DecodeOpcodes(packet, "LevelTableDefaults", kGroup, error, [&](int op) -> const char* {
        // Op 2 has to come before an op 1 whose entries name tables, because op 1 checks table
        // numbers against the tables made so far.
        if (op == 2) {
            const size_t count = size_t(ReadU8(packet));
            if (packet.Failed()) return nullptr;
            // A count of 0 frees the tables, and entries that name one are then caught after the
            // loop.
            if (count == 0) {
                (void)tables.Resize(0, kArrayReallocate);
            } else if (count == tables.Count() || tables.Empty()) {
                if (tables.Empty()) (void)tables.Resize(count, kArrayReallocate);
                // Every table starts from the formula, so the replacements below need to list only
                // those that differ.
                for (Array<int32_t>& table : tables) LevelThresholdTable::Build(table);
            }
            for (;;) {
                const int32_t t = ReadU8(packet);
                // Table number 255 ends the replacements and so cannot name a table.
                if (packet.Failed() || t == 255) return nullptr;
                const size_t n = size_t(ReadU16(packet));
                if (packet.Failed() || !Fits(packet, n, 4)) return nullptr;
                // Tested before the number is used as an index.
                if (size_t(t) >= tables.Count()) return "table replacement beyond the table count";
                Array<int32_t>& table = tables[size_t(t)];
                (void)table.Resize(n, kArrayReallocate);
                for (size_t i = 0; i < n; ++i) table[i] = ReadS32(packet);
            }
        }
        if (op == 1) {
            const size_t count = size_t(ReadU8(packet));
            if (packet.Failed()) return nullptr;
            if (count == 0) {
                (void)entries.Resize(0, kArrayReallocate);
            } else if (entries.Empty()) {
                (void)entries.Resize(count, kArrayReallocate);
            }
            for (size_t e = 0; e < count; ++e) {
                const int32_t index = ReadU8(packet);
                const int32_t maxLevel = ReadU16(packet);
                // The flag bits tell which optional bytes follow, always in this order. Flags 6
                // mean a cap byte and a table number, while the base level stays 1 and the entry
                // is not capped.
                const int32_t flags = ReadU8(packet);
                const int32_t capByte = (flags & 2) != 0 ? ReadU8(packet) : 0;
                const int32_t tableIndex = (flags & 4) != 0 ? ReadU8(packet) : -1;
                const int32_t baseLevel = (flags & 8) != 0 ? ReadS8(packet) : 1;
                const bool trailing = ReadU8(packet) == 1;
                // The fields are read into locals first, so a cut entry changes nothing in the
                // record.
                if (packet.Failed()) return nullptr;
                if (size_t(index) >= entries.Count()) return "level entry at or beyond the entry count";
                if (tableIndex >= 0 && size_t(tableIndex) >= tables.Count()) return "level entry names a table op 2 did not make";
                LevelTableEntry& entry = entries[size_t(index)];
                entry.index = index;
                entry.maxLevel = maxLevel;
                entry.capped = (flags & 1) != 0;
                entry.trailingFlag = trailing;
                entry.tableIndex = tableIndex;
                // Points into the tables array, which a later op 2 can resize; the loop at the end
                // sets the pointer again.
                entry.table = tableIndex < 0 ? &LevelThresholdTable::Default() : &tables[size_t(tableIndex)];
                entry.baseLevel = baseLevel;
                if (entry.capped) {
                    // How many levels the cap lies above the base, with the cap held to the
                    // maximum level. Cap 3, maximum 99 and base 1 give 2, so the second threshold
                    // counts: 174 makes 1740 cap points.
                    const uint32_t k = uint32_t((capByte < maxLevel ? capByte : maxLevel) - baseLevel);
                    const size_t length = entry.table->Count();
                    // With the cap at the base level, k - 1 would wrap around and index far
                    // outside the table.
                    if (k == 0 || length == 0) {
                        entry.capPoints = 0;  // an empty table has no entry to read
                    } else {
                        // A replaced table may hold any int: the product wraps in 32 bits.
                        const uint32_t points = uint32_t((*entry.table)[(length < k ? length : k) - 1]);
                        entry.capPoints = int32_t(10u * points);
                    }
                    // Keeps the cap byte as read, even where the maximum level limited it above.
                    entry.capLevel = capByte;
                } else {
                    // -1 in both fields marks an entry without a cap.
                    entry.capPoints = -1;
                    entry.capLevel = -1;
                }
            }
            return nullptr;
        }
        return nullptr;
    });
    // A refused record skips the step below, so the table pointers of its entries must not be
    // relied on.
    if (!ok) {
        return false;
    }
    // A later op 2 may have replaced or freed the tables the entries named.
    for (LevelTableEntry& entry : entries) {
        if (entry.tableIndex < 0) {
            entry.table = &LevelThresholdTable::Default();
        } else if (size_t(entry.tableIndex) < tables.Count()) {
            entry.table = &tables[size_t(entry.tableIndex)];
        } else {
            // The offset given is the one after opcode 0, not that of the op 2 that freed the
            // table.
            return Refuse(error, "LevelTableDefaults", kGroup, "level entry names a table a later op 2 freed",
                          packet.position);
        }
    }
    return true;
}

bool WorldMapDefaults::Decode(PacketT& packet, RecordDecodeError* error)
{
    return DecodeOpcodes(packet, "WorldMapDefaults", kGroup, error, [&](int op) -> const char* {
        switch (op) {
        case 1: cells[0] = ReadS32(packet); return nullptr;
        case 2: cells[1] = ReadRotated(packet); return nullptr;
        case 3: cells[2] = ReadRotated(packet); return nullptr;
        case 4: cells[3] = ReadU8(packet); return nullptr;
        case 5: cells[4] = ReadU8(packet); return nullptr;
        case 6: cells[5] = ReadS32(packet); return nullptr;
        case 7: cells[6] = ReadRotated(packet); return nullptr;
        default:
            // Opcodes 8 to 99 read nothing.
            if (op >= 100) {
                const int32_t value = ReadU16(packet);
                // The remainder picks a run of five cells and the quotient the place in it: op 100
                // gives 0, op 101 gives 5, and op 109 gives 5 + 1 = 6, stored in cells[13].
                const int cell = ((op - 100) % 8) * 5 + (op - 100) / 8;
                // Op 103 gives 15 and is not stored. Its value was read all the same, so the next
                // opcode is found in the right place.
                if (cell <= 14 && !packet.Failed()) cells[7 + cell] = value;
            }
            return nullptr;
        }
    });
}

}  // namespace mrv
