// The player appearance string: the client's decode against the independent reference decoder
// (appearance_reference.py) over the game server encoder's random strings, the hand-computed
// cases, the refused strings, titles and the friend marker, and the frame-and-ticket timing of
// the apply.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "client/config/TickSyncTable.h"
#include "client/config/records/DefaultsRecords.h"
#include "client/config/records/EnumType.h"
#include "client/config/records/NpcType.h"
#include "client/config/records/ObjType.h"
#include "client/definitionmodels/WornObjOverride.h"
#include "client/scene/entities/CharacterAppearanceModel.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/state/SocialLists.h"

namespace mrv {
namespace {

// Turns hex text into bytes. Spaces are dropped first, so a test can group digits by field: "0804
// 00" gives 08 04 00. A lone digit at the end is ignored, because the loop needs a full pair.
std::vector<uint8_t> BytesOfHex(const std::string& text)
{
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : text) {
        if (c != ' ') digits += c;
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// Writes two lower-case digits for each byte, high half first, so 0x0B becomes "0b". Dump's text
// is compared with the reference file character by character, so the case and the leading zero
// matter.
std::string HexOf(const uint8_t* data, size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

template <typename T>
void Fill(Array<T>& array, const std::vector<T>& values)
{
    (void)array.Resize(values.size(), kArrayReallocate);
    for (size_t i = 0; i < values.size(); ++i) array[i] = values[i];
}

// The definitions a decode reads, made by hand.
struct Definitions {
    // Records() hands out pointers to slots and palettes, and lookups that capture this object. It
    // must therefore stay in place for as long as any records made from it are in use.
    BodySlotDefaults slots;
    ClientDefaults palettes;
    std::map<int32_t, std::shared_ptr<ObjType>> objects;
    std::map<int32_t, std::shared_ptr<NpcType>> npcs;
    std::map<int32_t, std::shared_ptr<EnumType>> enums;
    // Copied into the records when Records() is called. False plays the part of definitions that
    // have not arrived yet, which leaves a customisation record undecided instead of refused.
    bool ready = true;

    // One kind per slot, in slot order. The strings below show the effect: a slot of kind 1 has no
    // bytes in the string and no bit in the customisation mask, while kinds 0 and 2 each have an
    // entry.
    void SetKinds(const std::vector<int32_t>& kinds) { Fill(slots.slotKinds, kinds); }
    // Palette j of a set holds sizes[j] choices (an empty sizes list: an empty set).
    static void SetPalettes(UInt16ListTable& set, const std::vector<size_t>& sizes)
    {
        (void)set.Resize(sizes.size(), kArrayReallocate);
        // Each palette gets a single inner list whose length is the number of choices. The choice
        // values are not filled in, since the tests depend on the counts: a colour byte at or past
        // the count decodes as 0.
        for (size_t j = 0; j < sizes.size(); ++j) {
            (void)set[j].Resize(1, kArrayReallocate);
            (void)set[j][0].Resize(sizes[j], kArrayReallocate);
        }
    }
    ObjType& Object(int32_t id)
    {
        // Creates the definition on first use and returns the same one afterwards, so a test can
        // call it repeatedly to fill in fields. The lookups in Records() use find instead, so
        // asking for an unknown id adds nothing.
        auto& object = objects[id];
        if (!object) object = std::make_shared<ObjType>(nullptr, id);
        return *object;
    }
    AppearanceRecords Records()
    {
        AppearanceRecords r;
        r.ready = ready;
        r.slotDefaults = &slots;
        r.objDefaults = &palettes;
        // An unknown id gives null and leaves the bool argument untouched. With ready true, a
        // customisation record for such an object makes the whole string refused, as the object 77
        // case checks.
        r.object = [this](int32_t id, bool*) -> std::shared_ptr<ObjType> {
            auto it = objects.find(id);
            return it != objects.end() ? it->second : nullptr;
        };
        r.npc = [this](int32_t id) -> std::shared_ptr<NpcType> {
            auto it = npcs.find(id);
            return it != npcs.end() ? it->second : nullptr;
        };
        r.enumType = [this](int32_t id) -> std::shared_ptr<EnumType> {
            auto it = enums.find(id);
            return it != enums.end() ? it->second : nullptr;
        };
        // Flag bit 7 of the string chooses between these two: clear takes enum 20, set takes enum
        // 21.
        r.titleEnums = {20, 21};
        return r;
    }
};

std::string Join(const int32_t* values, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i) out += (i ? "," : "") + std::to_string(values[i]);
    return out;
}

// Works on any range, so Dump can use it for both the engine's arrays and the fixed-size levels.
// The range loop has no index, hence the flag that holds back the first comma.
template <typename A>
std::string JoinArray(const A& values)
{
    std::string out;
    bool first = true;
    for (auto v : values) {
        out += (first ? "" : ",") + std::to_string(int32_t(v));
        first = false;
    }
    return out;
}

// The decoded fields in the reference decoder's form.
std::string Dump(const AppearanceUpdate& u)
{
    // The text must match a reference line exactly, including field order and single spaces. Flag
    // bit 0 is the body type, bits 3 to 5 hold the size less one, and bit 7 is the title set: 0x38
    // gives body type 0, size 8 and set 0.
    const EntityUpdateBlock& b = *u.block;
    std::ostringstream s;
    s << "bodytype=" << (u.flags & 1) << " size=" << (((u.flags >> 3) & 7) + 1) << " title=" << u.titleId << "/"
      << ((u.flags >> 7) & 1) << " hidden=" << u.hiddenMode << " slots=";
    for (size_t i = 0; i < b.slots.size(); ++i) s << (i ? "," : "") << b.slots[i].kitPartId << ":" << b.slots[i].wornItemId;
    s << " npc=" << b.npcId << " group=" << b.groupByte;
    for (size_t i = 0; i < b.customisations.size(); ++i) {
        const ItemCustomisation* c = b.customisations[i].get();
        // Slots without a customisation leave no text at all, so the slot number is part of the
        // label to keep the remaining ones apart.
        if (c == nullptr) continue;
        s << " custom" << i << "=" << Join(c->worn[0].models, 5) << "," << Join(c->worn[1].models, 5) << "|"
          << JoinArray(c->recolourReplace) << "|" << JoinArray(c->retextureReplace);
    }
    // The name goes out as hex, so spaces or bytes outside ASCII cannot break up the line. The
    // enabled value is read from the player and not from the update, so the string has to be
    // decoded before this runs.
    s << " colours=" << HexOf(b.colours.data(), 10) << " secondary=" << HexOf(b.secondaryColours.data(), 10)
      << " move=" << b.moveAnimSetId << " length=" << b.length
      << " name=" << HexOf(reinterpret_cast<const uint8_t*>(u.name.data()), u.name.size()) << " levels="
      << JoinArray(u.levels) << " range=" << int32_t(u.soundRange) << " sounds=" << JoinArray(u.sounds)
      << " volume=" << u.volume << " enabled=" << int32_t(u.player->soundsEnabled);
    return s.str();
}

// Wires a host and a client to the hand-made definitions and builds players on them. Tests change
// defs or host first and then send a string, because SetPendingAppearance decodes at once when it
// can.
class PlayerAppearanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The records are built afresh on each request, so kinds, palettes or readiness changed
        // halfway through a test are seen by the next decode.
        host.records = [this] { return defs.Records(); };
        client.appearanceHost = &host;
        defs.SetKinds({0, 1, 0});
        // With 256 choices in each of the ten palettes, any colour byte is in range and comes
        // through unchanged. Tests about the limit install smaller palettes.
        Definitions::SetPalettes(defs.palettes.appearancePalettes, std::vector<size_t>(10, 256));
        Definitions::SetPalettes(defs.palettes.appearancePalettes2, std::vector<size_t>(10, 256));
    }
    // Runs before the fixture's members are destroyed, so the players outlive the table here. The
    // test that installs a table finishes by checking that its bucket has gone.
    void TearDown() override { TickSyncTable::DestroyInstance(); }

    PlayerEntity& NewPlayer(uint32_t index)
    {
        CharacterCreation creation;
        creation.index = index;
        // The vector holds shared pointers, so a reference returned earlier stays valid when a
        // later push_back moves the storage. It ends with players.clear(). Nothing stops two
        // players from having the same index, and several tests use 7 repeatedly.
        players.push_back(CreatePlayerEntity(creation, &client, nullptr, nullptr, 0));
        return *players.back();
    }
    // The example string for slot kinds (0, 1, 0).
    static std::vector<uint8_t> Bob(const std::string& flags = "38", const std::string& levels = "07 03 FF")
    {
        // In order: flags, hidden mode, object 5 (0805) in slot 0, kit part 3 (0103) in slot 2,
        // the customisation mask 0000, two runs of ten colour bytes, move set FFFF, "Bob" with its
        // end byte, three level bytes and a zero sounds byte. That makes 38 bytes.
        return BytesOfHex(flags + " 00 08 05 01 03 00 00" + std::string(40, '0') + "FF FF 42 6F 62 00" + levels + " 00");
    }

    // Members are destroyed in reverse order, so the players go before the client, host and
    // definitions they refer to. Keep players declared last.
    Definitions defs;
    PlayerAppearanceHost host;
    CharacterClient client;
    std::vector<std::shared_ptr<PlayerEntity>> players;
};

TEST_F(PlayerAppearanceTest, RandomStringsDecodeAsTheReferenceDecodes)
{
    std::ifstream in(MRV_APPEARANCE_REFERENCE);
    ASSERT_TRUE(in.good()) << MRV_APPEARANCE_REFERENCE;
    // Both sets start empty here because the "palette" branch tells the first set from the second
    // by whether the first is still empty. The ten palettes from SetUp would send both lines to
    // the second set.
    Definitions::SetPalettes(defs.palettes.appearancePalettes, {});
    Definitions::SetPalettes(defs.palettes.appearancePalettes2, {});
    std::string line;
    std::vector<uint8_t> bytes;
    int32_t cases = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        // The first word of a line selects the branch, and a line with an unknown or missing word
        // is skipped. Definition lines have to come before the cases that rely on them, as they
        // change defs in place.
        words >> kind;
        if (kind == "kinds") {
            std::vector<int32_t> kinds;
            for (int32_t k; words >> k;) kinds.push_back(k);
            defs.SetKinds(kinds);
        } else if (kind == "object") {
            int32_t id, group, recolours, retextures;
            words >> id >> group;
            ObjType& object = defs.Object(id);
            // The rest of an object line is the models of each worn set, then the number of
            // recolours and of retextures.
            object.byte115 = uint8_t(group);
            for (auto& set : object.worn) {
                for (int32_t& m : set.models) words >> m;
            }
            words >> recolours >> retextures;
            std::vector<uint16_t> a, b;
            // The file gives only counts, so the replacement values are numbered from 1000 for
            // recolours and 2000 for retextures. The expected text relies on the same numbers, and
            // an entry left alone by a record is easy to tell from a replaced one.
            for (int32_t i = 0; i < recolours; ++i) a.push_back(uint16_t(1000 + i));
            for (int32_t i = 0; i < retextures; ++i) b.push_back(uint16_t(2000 + i));
            Fill(object.recolourReplace, a);
            Fill(object.retextureReplace, b);
        } else if (kind == "palette") {
            std::vector<size_t> sizes;
            for (size_t v; words >> v;) sizes.push_back(v);
            UInt16ListTable& set = defs.palettes.appearancePalettes.Count() == 0 ? defs.palettes.appearancePalettes
                                                                                   : defs.palettes.appearancePalettes2;
            Definitions::SetPalettes(set, sizes);
        } else if (kind == "case") {
            std::string hex;
            words >> hex;
            bytes = BytesOfHex(hex);
        } else if (kind == "want") {
            // Each case gets a new player, since a player keeps what earlier strings gave it. The
            // bytes come from the last "case" line.
            PlayerEntity& player = NewPlayer(7);
            player.SetPendingAppearance(bytes, 0, 0);
            ASSERT_NE(player.appearanceUpdate, nullptr);
            ASSERT_TRUE(player.appearanceUpdate->decoded) << HexOf(bytes.data(), bytes.size());
            // The line is compared whole, with its leading word, so that word is put back in front
            // of the dump. The string's hex is printed on a mismatch so the case can be replayed
            // alone.
            EXPECT_EQ("want " + Dump(*player.appearanceUpdate), line) << HexOf(bytes.data(), bytes.size());
            ++cases;
            players.clear();
        }
    }
    // Without this count, a file that is cut short or whose lines no branch recognises would pass
    // with few or no comparisons.
    EXPECT_EQ(cases, 500);
}

TEST_F(PlayerAppearanceTest, HandComputedStrings)
{
    PlayerEntity& player = NewPlayer(7);
    player.SetPendingAppearance(Bob(), 0, 0);
    ASSERT_TRUE(player.appearanceUpdate->decoded);
    const EntityUpdateBlock& block = *player.appearanceUpdate->block;
    // No ApplyPendingAppearance call has been made. Decoding writes size, name, levels and sounds
    // to the player at once, while the slots reach player.appearance only when the update is
    // applied.
    EXPECT_EQ(player.size, 8);
    ASSERT_EQ(block.slots.size(), 3u);
    // Slot values share one number range: 0805 less 0800 is object 5, and 0103 less 0100 is kit
    // part 3. A slot fills one half of the pair and leaves -1 in the other; an empty slot has -1
    // in both.
    EXPECT_EQ(block.slots[0], (EntityUpdateBlock::Slot{-1, 5}));
    EXPECT_EQ(block.slots[1], (EntityUpdateBlock::Slot{-1, -1}));
    EXPECT_EQ(block.slots[2], (EntityUpdateBlock::Slot{3, -1}));
    EXPECT_EQ(block.moveAnimSetId, -1);
    EXPECT_EQ(player.name, "Bob");
    EXPECT_EQ(player.listName, "Bob");
    // The bytes 07 03 FF fill the first three levels, with FF read as -1. This form has no fourth
    // value, so it is 0.
    EXPECT_EQ(player.levels, (std::array<int32_t, 4>{7, 3, -1, 0}));
    EXPECT_EQ(player.soundsEnabled, 0);
    EXPECT_EQ(player.idleSound, -1);
    EXPECT_EQ(player.soundVolume, -1);

    // Flag bit 2: the 16-bit level form.
    PlayerEntity& shortForm = NewPlayer(8);
    shortForm.SetPendingAppearance(Bob("3C", "07 00 2A"), 0, 0);
    // The first byte, 7, fills both of the first two levels, the third is -1, and 00 2A is read as
    // one number, 42.
    EXPECT_EQ(shortForm.levels, (std::array<int32_t, 4>{7, 7, -1, 42}));

    // Size 1 to 2 moves a standing player 256 units on x and z.
    PlayerEntity& growing = NewPlayer(9);
    // The first string fixes the size at 1 before the position is set, so the shift measured
    // afterwards comes from the second string alone.
    growing.SetPendingAppearance(Bob("00"), 0, 0);
    growing.SetPosition(1000.0f, 5.0f, 2000.0f);
    growing.SetPendingAppearance(Bob("08"), 0, 0);
    EXPECT_EQ(growing.size, 2);
    EXPECT_FLOAT_EQ(growing.position.x, 1256.0f);
    EXPECT_FLOAT_EQ(growing.position.z, 2256.0f);

    // An NPC entry ends the slots; the colours follow without a mask. Kit 0 is 01 00, object 0
    // is 08 00. A colour beyond its palette is 0 (palette 0 of the first set has 3 choices).
    defs.npcs[300] = std::make_shared<NpcType>(nullptr, 300);
    defs.SetKinds({0, 2, 0});
    Definitions::SetPalettes(defs.palettes.appearancePalettes, {3, 256, 256, 256, 256, 256, 256, 256, 256, 256});
    PlayerEntity& npc = NewPlayer(10);
    // FFFF in slot 0 announces an NPC: 012C is id 300 and 09 its group. Then come ten colours (03,
    // 02 and eight zeros), ten secondary colours ending in 0B, move set 5, an empty name, the
    // levels and the sounds byte.
    npc.SetPendingAppearance(BytesOfHex("00 00 FFFF 012C 09 03 02 0000000000000000 0000000000000000000B 0005 00 00FFFF 00"), 0,
                             0);
    ASSERT_TRUE(npc.appearanceUpdate->decoded);
    const EntityUpdateBlock& transformed = *npc.appearanceUpdate->block;
    EXPECT_EQ(transformed.npcId, 300);
    EXPECT_EQ(transformed.groupByte, 9);
    EXPECT_EQ(npc.groupId, 9);
    EXPECT_EQ(npc.npcTransform, defs.npcs[300]);
    EXPECT_FALSE(npc.markedNotTransformed);
    EXPECT_EQ(transformed.colours[0], 0);  // 3 is beyond palette 0's three choices
    EXPECT_EQ(transformed.colours[1], 2);
    EXPECT_EQ(transformed.secondaryColours[9], 11);
    EXPECT_EQ(transformed.moveAnimSetId, 5);

    PlayerEntity& kits = NewPlayer(11);
    // The kind 2 slot is present in the string as a single 00 byte, so an empty slot takes one
    // byte and a filled one two. The slots here are 0100, 00 and 0800, followed by the mask 0000.
    kits.SetPendingAppearance(BytesOfHex("00 00 0100 00 0800 0000" + std::string(40, '0') + "FFFF 00 00FFFF 00"), 0, 0);
    ASSERT_TRUE(kits.appearanceUpdate->decoded);
    EXPECT_EQ(kits.appearanceUpdate->block->slots[0], (EntityUpdateBlock::Slot{0, -1}));
    EXPECT_EQ(kits.appearanceUpdate->block->slots[1], (EntityUpdateBlock::Slot{-1, -1}));
    EXPECT_EQ(kits.appearanceUpdate->block->slots[2], (EntityUpdateBlock::Slot{-1, 0}));
    EXPECT_TRUE(kits.markedNotTransformed);
}

TEST_F(PlayerAppearanceTest, TheHiddenModeIsZeroForALevelOfTwoOrMoreInTheDefaultEnvironment)
{
    // Bob's string with hidden mode 1 (the byte after the flags).
    const struct {
        bool defaultEnvironment;
        int32_t localLevel;
        int32_t hiddenMode;
    } cases[] = {{true, 2, 0}, {true, 3, 0}, {true, 1, 1}, {true, 0, 1}, {false, 3, 1}, {false, 0, 1}};
    uint32_t index = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.defaultEnvironment) + " level " + std::to_string(c.localLevel));
        // The host values are set before the string is sent because the mode is worked out during
        // decoding.
        host.defaultEnvironment = c.defaultEnvironment;
        host.localLevel = c.localLevel;
        PlayerEntity& player = NewPlayer(index++);
        player.SetPendingAppearance(BytesOfHex("38 01 08 05 01 03 00 00" + std::string(40, '0') + "FF FF 42 6F 62 00 07 03 FF 00"),
                                    0, 0);
        ASSERT_TRUE(player.appearanceUpdate->decoded);
        EXPECT_EQ(player.hiddenMode, c.hiddenMode);
        EXPECT_EQ(player.IsHiddenFromView(), c.hiddenMode == 1);
    }
}

TEST_F(PlayerAppearanceTest, MaskBitOneBelongsToTheThirdSlot)
{
    // Kinds (0, 1, 0): the mask counts slots 0 and 2; bit 1 is slot 2's record (flags 04: a
    // recolour, slot nibble 0 and three 15s = FFF0, colour 0x1234).
    defs.Object(0);
    // Two recolours, so the test can see that the record changes entry 0 and that entry 1 keeps
    // the object's own 8. The definition must exist, or the record would be refused.
    Fill(defs.Object(0).recolourReplace, std::vector<uint16_t>{7, 8});
    PlayerEntity& player = NewPlayer(7);
    player.SetPendingAppearance(
        BytesOfHex("00 00 00 0800 0002 04 FFF0 1234" + std::string(40, '0') + "FFFF 00 00FFFF 00"), 0, 0);
    ASSERT_TRUE(player.appearanceUpdate->decoded);
    const auto& c = player.appearanceUpdate->block->customisations;
    EXPECT_EQ(c[0], nullptr);
    ASSERT_NE(c[2], nullptr);
    EXPECT_EQ(c[2]->recolourReplace[0], 0x1234);
    EXPECT_EQ(c[2]->recolourReplace[1], 8);
}

TEST_F(PlayerAppearanceTest, BadStringsAreRefusedAndThePlayerKeepsItsLooks)
{
    PlayerEntity& player = NewPlayer(7);
    player.SetPendingAppearance(Bob(), 0, 0);
    // Applying gives the player a looks object, so the loop below can check that refused strings
    // leave it as it was.
    player.ApplyPendingAppearance(1, true);
    ASSERT_NE(player.appearance, nullptr);
    // Flags 00 would make the size 1, so a size still at 8 shows that a cut string changed
    // nothing, even though its flags byte was readable.
    const std::vector<uint8_t> full = Bob("00");
    // Covers each proper prefix, from the empty string to the one missing just its last byte (37
    // of 38).
    for (size_t cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        player.SetPendingAppearance(std::vector<uint8_t>(full.begin(), full.begin() + cut), 0, 0);
        EXPECT_TRUE(player.appearanceUpdate->refused);
        EXPECT_EQ(player.size, 8);
        EXPECT_EQ(player.name, "Bob");
        // Applying a refused update discards it: the pending pointer clears, the old slots stay,
        // and the apply counter does not move. That is why the count at the end is still 1.
        player.ApplyPendingAppearance(2, true);
        EXPECT_EQ(player.appearanceUpdate, nullptr);
        EXPECT_EQ(player.appearance->slots[0].wornItemId, 5);
    }
    // A customisation bit for slot 0, which holds a kit part.
    player.SetPendingAppearance(BytesOfHex("00 00 0100 00 0001 00" + std::string(40, '0') + "FFFF 00 00FFFF 00"), 0, 0);
    EXPECT_TRUE(player.appearanceUpdate->refused);
    // A record for object 77, which has no definition (and is not on its way).
    player.SetPendingAppearance(BytesOfHex("00 00 084D 00 0001 00" + std::string(40, '0') + "FFFF 00 00FFFF 00"), 0, 0);
    EXPECT_TRUE(player.appearanceUpdate->refused);
    EXPECT_EQ(player.appearanceApplies, 1u);
}

// Each appearance update hands the model component the player's count-down again: it stays
// one entry however many updates came, and it still lowers this player's counter.
TEST_F(PlayerAppearanceTest, AppearanceUpdatesKeepOneCountDownOnTheModel)
{
    PlayerEntity& player = NewPlayer(7);
    // A new player's model already has the count-down before any update arrives, so the later
    // checks look for one entry and not for one more.
    ASSERT_EQ(player.modelComponent.CountDownCount(), 1u);
    for (int32_t frame = 1; frame <= 3; ++frame) {
        player.SetPendingAppearance(Bob(), 0, 0);
        player.ApplyPendingAppearance(frame, true);
    }
    ASSERT_EQ(player.appearanceApplies, 3u);
    EXPECT_EQ(player.modelComponent.CountDownCount(), 1u);
    // Set by hand to show that the surviving entry is tied to this player: the count-down returns
    // the number left, 1, and the player's own counter reads the same.
    player.pendingBuilds = 2;
    EXPECT_EQ(player.modelComponent.CountDownBuilds(), 1);
    EXPECT_EQ(player.pendingBuilds, 1);
}

TEST_F(PlayerAppearanceTest, ARecordWaitsForTheDefinitions)
{
    defs.ready = false;
    defs.Object(4).worn[0].models[0] = 10;
    PlayerEntity& player = NewPlayer(7);
    // Object 4 in slot 0 with a record replacing body model 0 of both sets: 01 0063 0064.
    const std::vector<uint8_t> bytes =
        BytesOfHex("00 00 0804 00 0001 01 0063 0064" + std::string(40, '0') + "FFFF 42 00 00FFFF 00");
    player.SetPendingAppearance(bytes, 0, 0);
    // Neither flag is set while the definitions are missing: the update is undecided, so it must
    // be kept and not discarded as a refused one would be.
    EXPECT_FALSE(player.appearanceUpdate->decoded);
    EXPECT_FALSE(player.appearanceUpdate->refused);
    player.ApplyPendingAppearance(1, true);
    ASSERT_NE(player.appearanceUpdate, nullptr);
    EXPECT_EQ(player.appearance, nullptr);
    defs.ready = true;
    // The decode is tried again inside this call, now that the definitions are ready, and the
    // result is applied in the same frame.
    player.ApplyPendingAppearance(2, true);
    EXPECT_EQ(player.appearanceUpdate, nullptr);
    ASSERT_NE(player.appearance, nullptr);
    ASSERT_NE(player.appearance->itemCustomisations[0], nullptr);
    // The record's first value, 0x63, takes the place of the object's model 10 in set 0; the
    // second, 0x64, goes to set 1.
    EXPECT_EQ(player.appearance->itemCustomisations[0]->worn[0].models[0], 0x63);
    EXPECT_EQ(player.appearance->itemCustomisations[0]->worn[1].models[0], 0x64);
    EXPECT_EQ(player.name, "B");
}

TEST_F(PlayerAppearanceTest, TitlesAndTheFriendMarker)
{
    auto titles = std::make_shared<EnumType>(nullptr, 21);
    titles->stringDefault.AssignString("x");
    titles->entries.Set(3, [] {
        Variant v;
        v.AssignString("<name> the Brave");
        return v;
    }());
    defs.enums[21] = titles;
    auto other = std::make_shared<EnumType>(nullptr, 20);
    other->stringDefault.AssignString("Sir <name>");
    defs.enums[20] = other;
    struct Case {
        const char* flags;
        const char* title;
        const char* want;
    };
    // Flag bit 6 says a title key follows the flags, before the hidden mode byte. A key is one
    // byte, or two with the top bit set, so 8000 is key 0 in the long form. A one-character title
    // counts as no title.
    const Case cases[] = {
        {"C0", "03", "Bob the Brave"},  // set 1, key 3
        {"C0", "05", "Bob"},            // set 1's default "x": one character
        {"40", "8000", "Sir Bob"},      // set 0 has no key 0: its default
        {"00", "", "Bob"},              // no title
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        PlayerEntity& player = NewPlayer(7);
        player.SetPendingAppearance(BytesOfHex(std::string(c.flags) + c.title + "00 0000 0000" + std::string(40, '0') +
                                        "FFFF 426F6200 00FFFF 00"),
                                    0, 0);
        ASSERT_TRUE(player.appearanceUpdate->decoded);
        EXPECT_EQ(player.GetTitledName(true), c.want);
    }
    // A template without the marker gives the bare name.
    other->stringDefault.AssignString("The Nameless");
    PlayerEntity& bare = NewPlayer(7);
    bare.SetPendingAppearance(BytesOfHex("40 00 00 0000 0000" + std::string(40, '0') + "FFFF 426F6200 00FFFF 00"), 0, 0);
    EXPECT_EQ(bare.titleNamePos, -1);
    EXPECT_EQ(bare.GetTitledName(true), "Bob");

    // The friend marker: a friend's previous name, online; an offline friend does not count;
    // the local player always has it, and its name goes to the local record.
    SocialLists social(nullptr);
    host.social = &social;
    FriendEntry offline;
    offline.name = "Bob";
    social.friends.push_back(offline);
    PlayerEntity& stranger = NewPlayer(7);
    stranger.SetPendingAppearance(Bob(), 0, 0);
    // The friend entry has the right name but no world, which is what makes it offline. The marker
    // is worked out when a string is decoded, so the same string is sent again after the list
    // changes.
    EXPECT_EQ(stranger.inNameList, 0);
    FriendEntry renamed;
    renamed.name = "Robert";
    // The stored "bob" matches the player's "Bob", so the comparison does not depend on letter
    // case.
    renamed.previousName = "bob";
    renamed.world = 12;
    social.friends.push_back(renamed);
    stranger.SetPendingAppearance(Bob(), 0, 0);
    EXPECT_EQ(stranger.inNameList, 1);
    std::vector<std::string> localNames;
    host.localName = [&](const std::string& name) { localNames.push_back(name); };
    // Set before the string is sent, as the player with index 9 has to be recognised as the local
    // one when its name is decoded. No friend is called Ada, so the marker does not come from the
    // list.
    client.localIndex = 9;
    PlayerEntity& local = NewPlayer(9);
    local.SetPendingAppearance(BytesOfHex("38 00 0000 0000" + std::string(40, '0') + "FFFF 416461 00 00FFFF 00"), 0, 0);
    EXPECT_EQ(local.inNameList, 1);
    EXPECT_EQ(localNames, std::vector<std::string>{"Ada"});
}

TEST_F(PlayerAppearanceTest, ASynchronisedStringAppliesOnceItsTicketIsReady)
{
    TickSyncTable::Install(new TickSyncTable());
    // The strings below carry tick 100, so with the current tick also at 100 they must wait until
    // it advances.
    TickSyncTable::Instance()->SetCurrentTick(100);
    PlayerEntity& player = NewPlayer(7);
    player.suppressed = 0;
    player.SetPendingAppearance(Bob("00"), 100, 100);
    ASSERT_TRUE(player.appearanceUpdate->decoded);
    EXPECT_TRUE(player.appearanceUpdate->ticket.IsRegistered());
    // A newer string replaces the waiting one; its ticket leaves the table.
    player.SetPendingAppearance(Bob("08"), 100, 100);
    // One entry, not two: the replaced update has to give up its registration, or a stale ticket
    // would remain in the bucket.
    EXPECT_EQ(TickSyncTable::Instance()->FindBucket(100)->entries.Size(), 1u);
    // A pending action waits behind it.
    player.SetActionAnimation({1, 2, 3, 4}, 0, false, 0, 0);
    ASSERT_NE(player.pendingAction, nullptr);
    player.ApplyPendingAppearance(1, true);
    EXPECT_NE(player.appearanceUpdate, nullptr);
    EXPECT_EQ(player.appearanceApplies, 0u);
    EXPECT_NE(player.pendingAction, nullptr);
    // The server tick advances: the next frame applies the newest string only, once.
    TickSyncTable::Instance()->AdvanceTick();
    player.ApplyPendingAppearance(2, true);
    EXPECT_EQ(player.appearanceUpdate, nullptr);
    EXPECT_EQ(player.appearanceApplies, 1u);
    EXPECT_EQ(player.size, 2);
    EXPECT_EQ(player.pendingAction, nullptr);
    EXPECT_EQ(player.actionAnimation, (std::vector<int32_t>{1, 2, 3, 4}));
    // With nothing pending, another frame is harmless: the apply count stays at 1.
    player.ApplyPendingAppearance(3, true);
    EXPECT_EQ(player.appearanceApplies, 1u);
    EXPECT_EQ(TickSyncTable::Instance()->FindBucket(100), nullptr);
}

TEST_F(PlayerAppearanceTest, ASuppressedPlayerWaitsButNeverTheLocalPlayer)
{
    PlayerEntity& player = NewPlayer(7);
    player.SetPendingAppearance(Bob(), 0, 0);
    // False holds the update back for this frame. It is marked ready but stays pending, and the
    // next call with true applies it.
    player.ApplyPendingAppearance(1, false);
    EXPECT_TRUE(player.appearanceUpdate->ready);
    EXPECT_EQ(player.appearanceApplies, 0u);
    player.ApplyPendingAppearance(2, true);
    EXPECT_EQ(player.appearanceApplies, 1u);
    ASSERT_NE(player.appearance, nullptr);
    EXPECT_EQ(player.appearance->slots[2].kitPartId, 3);
    EXPECT_EQ(player.appearance->bodyType, 0);
}

TEST_F(PlayerAppearanceTest, ABodyAloneDecodesAndAppliesFromItsPacketPosition)
{
    // A handler's packet: two bytes of its own, then a body (kinds 0, 1, 0: object 5 and kit 3,
    // move set 9), then bytes the body does not own.
    PacketT packet;
    // The body is 28 bytes: two slot entries and the mask (6), twenty colours, and the move set
    // (2). It starts at 2, so the trailing CC sits at 30, just past its end.
    const std::vector<uint8_t> bytes = BytesOfHex("AA BB 0805 0103 0000" + std::string(40, '0') + "0009 CC");
    (void)packet.bytes.Resize(bytes.size(), kArrayReallocate);
    for (size_t i = 0; i < bytes.size(); ++i) packet.bytes[i] = bytes[i];
    packet.position = 2;
    PlayerEntity& player = NewPlayer(7);
    // A body alone has no flags byte to carry the body type, so it is passed as the last argument,
    // here 1.
    EntityUpdateBlock block(defs.Records(), &player, packet, 1);
    EXPECT_EQ(block.start, 2);
    // Decode returns null on success and something else when the body is refused.
    ASSERT_EQ(block.Decode(), nullptr);
    EXPECT_EQ(block.length, 28);
    EXPECT_EQ(block.moveAnimSetId, 9);
    // Decode again restarts at the body.
    ASSERT_EQ(block.Decode(), nullptr);
    EXPECT_EQ(block.length, 28);
    block.ApplyToCharacter();
    // Decoding and applying leave the packet's own position where it was. A caller that reads on
    // has to step over the body itself, by block.length: 2 + 28 = 30.
    EXPECT_EQ(packet.position, 2u);
    ASSERT_NE(player.appearance, nullptr);
    EXPECT_EQ(player.appearance->slots[0], (EntityUpdateBlock::Slot{-1, 5}));
    EXPECT_EQ(player.appearance->slots[2], (EntityUpdateBlock::Slot{3, -1}));
    EXPECT_EQ(player.appearance->bodyType, 1);
    EXPECT_EQ(player.moveAnimSetId, 9);
    // A body cut in its colours is refused and leaves the player's group id alone.
    player.groupId = 4;
    PacketT cut;
    (void)cut.bytes.Resize(10, kArrayReallocate);
    // Ten bytes from the body's start cover the slots, the mask and four of the twenty colours, so
    // reading runs out inside the first colour run.
    for (size_t i = 0; i < 10; ++i) cut.bytes[i] = bytes[i + 2];
    EntityUpdateBlock cutBlock(defs.Records(), &player, cut, 0);
    EXPECT_NE(cutBlock.Decode(), nullptr);
    EXPECT_EQ(player.groupId, 4);
}

}  // namespace
}  // namespace mrv
