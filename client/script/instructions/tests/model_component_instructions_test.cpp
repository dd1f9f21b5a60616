// The model component instructions (sources, animation, replacements, view, lighting, NPC
// customisation and objects) as assembled scripts over the packer's model interface
// (records/model_interfaces.py); the NPC and object cases read the standard set's definitions
// from the loopback content server. Expected values are worked out by hand from those records
// beside each case; the lighting values come from model_lighting.py.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/config/NpcTypeList.h"
#include "client/config/records/ModelOverride.h"
#include "client/config/records/NpcType.h"
#include "client/config/records/ObjType.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/tests/ComponentRun.h"
#include "client/ui/components/Components.h"
#include "client/ui/components/ObjectSprite.h"

namespace mrv {
namespace {

using namespace test;

// Object ids in the served standard set, which the served suites wait for before a test runs. The
// tests depend on what sets them apart: the coin stacks, the stone block does not, and the crate's
// definition carries the zoom, rotations and offsets that a model component takes over.
constexpr int32_t kCoin = 1, kStoneBlock = 6, kCrate = 9;

// Packs the kModels interface number with a slot index into the single id that scripts push.
// Components of the detached interface can't be named this way, so those tests call Packed
// themselves.
int32_t Id(int32_t index) { return Packed(kModels, index); }

// Assembles one by-id call: the operands in the order given, then the component id, then the
// opcode, so the id ends on top of the stack. On(kPlain, {1, 500}, 1283) pushes 1, 500 and the
// packed id before op 1283 runs. No return is added, so calls can be joined into one script.
std::string On(int32_t index, const std::vector<int32_t>& operands, int32_t opcode)
{
    std::string text;
    for (int32_t v : operands) text += P(v);
    return text + P(Id(index)) + Op(opcode);
}

// A script client over two copies of the packer's model interface, one looked up as attached and
// one kept for the detached case. Without an argument Definitions() answers null, which is how the
// tests reach the paths that run without NPC and object definitions.
class ModelRun : public ComponentRun {
public:
    explicit ModelRun(DefinitionManager* definitions = nullptr) : m_definitions(definitions)
    {
        // Reads the six component files of the group afresh on each call, so the two interface
        // numbers get separate packet lists even though their contents are the same.
        const auto files = [] {
            std::vector<PacketT> list;
            for (int f = 0; f < 6; ++f) list.push_back(PacketOf(ReadFixture("mgroup_" + std::to_string(f))));
            return list;
        };
        // The list has to be sized before the two groups are stored by index, and both have to be
        // stored before Lookup builds the interface from them. Both interface numbers must
        // therefore stay below 32.
        groups.groups.resize(32);
        groups.groups[kModels] = files();
        groups.groups[kModelsDetached] = files();
        models = Lookup(kModels, false);
    }
    ~ModelRun() override { models.reset(); }
    ModelRun(const ModelRun&) = delete;
    ModelRun& operator=(const ModelRun&) = delete;

    DefinitionManager* Definitions() override { return m_definitions; }
    int32_t LocalPlayerIndex() override { return localPlayer; }
    // Tells apart two states that the player instructions treat differently: no record at all,
    // where false is returned and index is left untouched, and a record that names no player,
    // where true is returned with index -1.
    bool LocalPlayerRecordIndex(int32_t& index) override
    {
        if (!hasRecord) return false;
        index = localPlayer;
        return true;
    }

    // The component in a slot as a model. The index must name a filled slot. A wrong type is
    // reported with EXPECT because gtest's ASSERT macros need a function returning void, and this
    // one returns a reference.
    ModelComponent& Model(int32_t index)
    {
        auto* model = dynamic_cast<ModelComponent*>(models->slots[size_t(index)].component.get());
        EXPECT_NE(model, nullptr) << index;
        return *model;
    }
    GraphicComponent& Graphic() { return static_cast<GraphicComponent&>(*models->slots[kGraphic].component); }
    Component& Item(int32_t index) { return *models->slots[size_t(index)].component; }
    // Whether the keyed store holds an entry for this component under kind. For recolours and
    // retextures pair is the slot number, so each slot has its own mark; the other kinds are
    // looked up with pair 0.
    bool Marked(KeyedKind kind, int32_t index, int32_t pair = 0) const
    {
        return keyed->Find(int32_t(kind), Id(index), pair) != nullptr;
    }
    // Runs text, expecting it to end.
    InstructionResult Ok(const std::string& text, const std::string& what)
    {
        // The return is appended here, so callers pass only the body. The result carries the
        // integers the script left on its stack, which is what the getter checks compare.
        InstructionResult r = Run(text + "return\n");
        ExpectEnded(r, what);
        return r;
    }

    std::shared_ptr<Interface> models;
    int32_t localPlayer = -1;
    bool hasRecord = true;

private:
    // Borrowed, not owned: the served definitions have to outlive the run. Null is a valid value
    // and means that there are none.
    DefinitionManager* m_definitions;
};

// ---- the frame: every opcode, its empty-component and short-stack failures ----

struct OpRow {
    // One instruction in its two forms. byId takes the component id from the top of the stack,
    // active uses the selected component. pops leaves out that id, so it is the same number for
    // both forms. target is the slot the table test runs the row on.
    const char* name;
    int32_t byId, active;
    int32_t pops;
    int32_t pushes;
    int32_t target;
};

// Objects on a model component need the definitions: the table runs them on the graphic.
const OpRow kRows[] = {
    {"SetComponentModel", 403, 1698, 1, 0, kPlain},
    {"SetComponentNpcHead", 304, 826, 1, 0, kPlain},
    {"SetComponentNpcModel", 1627, 100, 1, 0, kPlain},
    {"SetComponentLocalPlayerHead", 607, 610, 0, 0, kPlain},
    {"SetComponentPlayerModel", 178, 238, 1, 0, kPlain},
    {"SetComponentLocalPlayerModel", 584, 1441, 0, 0, kPlain},
    {"GetComponentModel", 1262, 1045, 0, 1, kPlain},
    {"SetComponentModelAnimation", 59, 927, 1, 0, kPlain},
    {"SetComponentRecolour", 1019, 1465, 3, 0, kPlain},
    {"SetComponentRetexture", 906, 1494, 3, 0, kPlain},
    {"SetComponentModelOffset", 16, 285, 2, 0, kPlain},
    {"SetComponentModelView", 986, 1010, 6, 0, kPlain},
    {"GetComponentModelRotationX", 1271, 1330, 0, 1, kPlain},
    {"GetComponentModelRotationY", 1535, 855, 0, 1, kPlain},
    {"GetComponentModelRotationZ", 200, 1428, 0, 1, kPlain},
    {"GetComponentModelZoom", 698, 593, 0, 1, kPlain},
    {"SetComponentModelZoom", 1594, 781, 1, 0, kPlain},
    {"GetComponentModelViewOffsetX", 1290, 718, 0, 1, kPlain},
    {"GetComponentModelViewOffsetY", 536, 223, 0, 1, kPlain},
    {"SetComponentModelPerspective", 226, 135, 1, 0, kPlain},
    {"SetComponentModelViewAux", 859, 941, 4, 0, kPlain},
    {"SetNpcModelPart", 1283, 1162, 2, 0, kPlain},
    {"SetNpcHeadModelPart", 1683, 1195, 2, 0, kPlain},
    {"SetNpcModelPartTransform", 1117, 26, 10, 0, kPlain},
    {"SetNpcModelPartPairA", 938, 275, 4, 0, kPlain},
    {"SetNpcHeadModelPartPairA", 1007, 1663, 4, 0, kPlain},
    {"SetNpcModelPartPairB", 312, 1222, 4, 0, kPlain},
    {"SetNpcHeadModelPartPairB", 225, 1284, 4, 0, kPlain},
    {"SetNpcModelRecolour", 1460, 126, 2, 0, kPlain},
    {"SetNpcModelRetexture", 320, 249, 2, 0, kPlain},
    {"SetComponentObject", 1051, 869, 2, 0, kGraphic},
    {"SetComponentObjectNoCount", 1721, 1096, 2, 0, kGraphic},
    {"SetComponentObjectAlwaysCount", 1610, 390, 2, 0, kGraphic},
    {"SetComponentPlayerObject", 325, 1456, 2, 0, kGraphic},
    {"SetComponentPlayerObjectNoCount", 548, 1134, 2, 0, kGraphic},
    {"SetComponentPlayerObjectAlwaysCount", 1695, 771, 2, 0, kGraphic},
};

std::string Operands(int32_t count)
{
    // Index 3 is the scale's denominator in the ten-operand transform, where 0 would fail the
    // script. Instructions with fewer than four operands get ones throughout, and for the others
    // the 2 is simply one more value.
    std::string text;
    // Part and pair numbers 1, a denominator of 2: every operand list is a valid one.
    for (int32_t i = 0; i < count; ++i) text += P(i == 3 ? 2 : 1);
    return text;
}

// Joins all rows into one script per form. A row that pushed or left behind one value too many or
// too few would change the final count: seven getters push one value each, so both scripts must
// end with seven integers.
TEST(ModelComponentFrame, EveryOpcodeRunsInBothForms)
{
    ModelRun run;
    std::string byId, active;
    size_t pushes = 0;
    for (const OpRow& row : kRows) {
        EXPECT_STREQ(ScriptOpName(uint16_t(row.byId)), row.name);
        EXPECT_EQ(std::string(ScriptOpName(uint16_t(row.active))), std::string(row.name) + "OnActive");
        // The two forms differ in where the component comes from. By id, its id goes on top of the
        // operands; in the active form it is selected before the operands are pushed, and the
        // opcode then finds nothing but its own operands on the stack.
        byId += Operands(row.pops) + P(Id(row.target)) + Op(row.byId);
        active += Select(Id(row.target)) + Operands(row.pops) + Op(row.active);
        pushes += size_t(row.pushes);
    }
    EXPECT_EQ(run.Ok(byId, "by id").ints.size(), pushes);
    EXPECT_EQ(run.Ok(active, "active").ints.size(), pushes);
}

// One script holds every failing case; the model id of the second model component chooses it.
TEST(ModelComponentFrame, EveryOpcodeFailsWithoutAComponentOrAnOperand)
{
    ModelRun run;
    std::vector<std::string> names;
    std::string table = "switch", cases;
    // Adds one case as a label with its code and one entry in the switch table. Names and labels
    // share their numbering, so entry k of names describes the code at label ck when a case
    // doesn't fail as expected.
    const auto add = [&](const std::string& name, const std::string& code) {
        const std::string label = "c" + std::to_string(names.size());
        table += " " + std::to_string(names.size()) + "=" + label;
        cases += label + ":\n" + code + "return\n";
        names.push_back(name);
    };
    for (const OpRow& row : kRows) {
        // The operands are complete here, so the failure can only come from id -1 naming no
        // component. The next case turns this round with a valid id and one operand missing. Rows
        // that pop nothing have no such second case: 36 rows give 36 + 27 cases, and the empty
        // active slot makes 64.
        add(std::string(row.name) + " without a component", Operands(row.pops) + P(-1) + Op(row.byId));
        if (row.pops > 0) {
            add(std::string(row.name) + " one operand short", Operands(row.pops - 1) + P(Id(row.target)) + Op(row.byId));
        }
    }
    add("an empty active slot", Operands(2) + Op(1162));
    // The script asks for the second model component's model id and switches on it. A value with
    // no entry would reach the plain return and end normally, which ExpectFailed would report.
    // Decoding once and running it for each case saves assembling 64 scripts.
    const std::shared_ptr<Script> script =
        run.Decode(1, P(Id(kSecond)) + Op(1262) + table + "\nreturn\n" + cases);
    ASSERT_TRUE(script);
    for (size_t k = 0; k < names.size(); ++k) {
        ModelComponent& chooser = run.Model(kSecond);
        // The getter answers the model id only for kind 1 and -1 for other kinds, so both fields
        // are set to steer the switch. They are written straight into the component because the
        // script under test has to start with the choice already made.
        chooser.modelKind = 1;
        chooser.modelId = int32_t(k);
        ExpectFailed(run.RunScript(script, ScriptSystem::kRunBudget), names[k]);
    }
}

// ---- sources ----

TEST(ModelComponentSources, ModelIdOnlyOnModelComponentsAndGetterPushesMinusOneElsewhere)
{
    ModelRun run;
    InstructionResult r = run.Ok(On(kTextItem, {55}, 403) + P(Id(kTextItem)) + Op(1262), "text");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{-1})) << "the operand consumed, -1 pushed";
    EXPECT_EQ(run.keyed->EntryCount(), 0u) << "a text is not marked";

    ModelComponent& model = run.Model(kPlain);
    // Starting from the NPC head kind shows that the instruction sets the kind as well as the id.
    // The getter would otherwise go on reading -1.
    model.modelKind = 2;
    r = run.Ok(On(kPlain, {55}, 403) + P(Id(kPlain)) + Op(1262) + Select(Id(kSecond)) + P(66) + Op(1698) + Op(1045),
               "model");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{55, 66}));
    EXPECT_EQ(model.modelKind, 1);
    EXPECT_EQ(model.modelId, 55);
    EXPECT_TRUE(run.Marked(KeyedKind::ComponentModel, kPlain));
    EXPECT_TRUE(run.Marked(KeyedKind::ComponentModel, kSecond));
    // Another kind reads -1.
    r = run.Ok(On(kPlain, {3}, 304) + P(Id(kPlain)) + Op(1262), "npc head");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{-1}));
}

TEST(ModelComponentSources, NpcSourcesRemoveTheCustomisationAndFlagOnlyAChange)
{
    ModelRun run;
    ModelComponent& model = run.Model(kPlain);
    struct Case {
        int32_t opcode, kind;
    };
    // Opcode 304 shows the NPC's head (kind 2) and 1627 its body (kind 6). Both must treat a
    // repeated id the same way: nothing happens on a plain model, while a customised one loses its
    // record.
    for (const Case c : {Case{304, 2}, Case{1627, 6}}) {
        run.Ok(On(kPlain, {7}, c.opcode), "first");
        EXPECT_EQ(model.modelKind, c.kind);
        EXPECT_EQ(model.modelId, 7);
        // The same NPC again, without a customisation: nothing to rebuild.
        model.rebuildModel = 0;
        run.Ok(On(kPlain, {7}, c.opcode), "same, plain");
        EXPECT_EQ(model.rebuildModel, 0) << c.opcode;
        // With one: removed, and the model rebuilt.
        run.Ok(On(kPlain, {1, 9}, 1283), "customised");
        ASSERT_NE(model.modelOverride, nullptr);
        // Customising the model has raised the flag itself, so it is cleared again. The 1 checked
        // below can then only come from setting the same NPC a second time.
        model.rebuildModel = 0;
        run.Ok(On(kPlain, {7}, c.opcode), "same, customised");
        EXPECT_EQ(model.modelOverride, nullptr) << c.opcode;
        EXPECT_EQ(model.rebuildModel, 1) << c.opcode;
        EXPECT_TRUE(run.Marked(KeyedKind::ComponentModel, kPlain));
    }
}

TEST(ModelComponentSources, PlayerSourcesResetTheAppearanceHashAndTakeTheLocalPlayer)
{
    ModelRun run;
    ModelComponent& model = run.Model(kPlain);
    run.Ok(On(kPlain, {3}, 178), "player 3");
    EXPECT_EQ(std::tuple(model.modelKind, model.modelId, model.appearanceHash), std::tuple(5, 3, 0));
    // The same index with a hash the renderer left: reset, so the next draw rebuilds.
    model.appearanceHash = 0x1234;
    model.rebuildModel = 0;
    run.Ok(On(kPlain, {3}, 178), "same player");
    EXPECT_EQ(model.appearanceHash, 0);
    EXPECT_EQ(model.rebuildModel, 1);
    // The index and the hash are now both what the instruction would write, so a repeated call
    // finds nothing to change and the flag must stay 0. Above, the leftover hash 0x1234 was the
    // one difference.
    model.rebuildModel = 0;
    run.Ok(On(kPlain, {3}, 178), "same player, hash 0");
    EXPECT_EQ(model.rebuildModel, 0);

    // Without a local-player record the index is 0; a record that names no player gives its
    // -1 as it is.
    run.hasRecord = false;
    // The client still knows an index of 9 while it has no record. The instruction must give 0,
    // which shows that it goes by the record and not by LocalPlayerIndex().
    run.localPlayer = 9;
    run.Ok(On(kPlain, {}, 607), "local head, no record");
    EXPECT_EQ(std::tuple(model.modelKind, model.modelId), std::tuple(3, 0));
    run.hasRecord = true;
    run.localPlayer = -1;
    run.Ok(On(kPlain, {}, 584), "local body, no player yet");
    EXPECT_EQ(std::tuple(model.modelKind, model.modelId), std::tuple(5, -1));
    run.Ok(On(kPlain, {}, 607), "local head, no player yet");
    EXPECT_EQ(std::tuple(model.modelKind, model.modelId), std::tuple(3, -1));
    run.localPlayer = 9;
    run.Ok(On(kPlain, {}, 584), "local body");
    EXPECT_EQ(std::tuple(model.modelKind, model.modelId), std::tuple(5, 9));
    run.Ok(Select(Id(kSecond)) + Op(610), "local head active");
    EXPECT_EQ(std::tuple(run.Model(kSecond).modelKind, run.Model(kSecond).modelId), std::tuple(3, 9));
}

TEST(ModelComponentSources, AnimationChangeRebuildsFromTheStartAndTheSameIdOnlyMarks)
{
    ModelRun run;
    ModelComponent& model = run.Model(kPlain);
    model.rebuildModel = 0;
    // Set by hand so that the 0 checked after the change to animation 4 has to come from the
    // instruction. The component starts with animation -1, which is why the first call counts as
    // the same id: it leaves a mark but asks for no rebuild.
    model.resyncAnimation = 1;
    run.Ok(On(kPlain, {-1}, 59), "same");
    EXPECT_EQ(model.rebuildModel, 0);
    EXPECT_TRUE(run.Marked(KeyedKind::ModelAnimation, kPlain));
    run.Ok(On(kPlain, {4}, 59), "new");
    EXPECT_EQ(model.animationId, 4);
    EXPECT_EQ(model.rebuildModel, 1);
    EXPECT_EQ(model.resyncAnimation, 0) << "the old frame position is not kept";
}

TEST(ModelComponentSources, RecolourAndRetextureSlotsAndValues)
{
    ModelRun run;
    ModelComponent& model = run.Model(kPlain);
    struct Case {
        int32_t slot, find, replace;
        bool stored;
        uint16_t storedFind;
    };
    // Slots run from 0 to 15. The numbers just outside, -1 and 16, consume their operands and
    // store and mark nothing. Values keep their low 16 bits: a find of 0x12345 is stored as 0x2345
    // and a replacement of 0x2FFFF as 0xFFFF.
    const Case recolours[] = {{-1, 5, 6, false, 0}, {16, 5, 6, false, 0}, {15, 0x12345, 0x2FFFF, true, 0x2345},
                              {0, 7, 8, true, 7}};
    for (const Case& c : recolours) {
        run.Ok(On(kPlain, {c.slot, c.find, c.replace}, 1019), "recolour");
        EXPECT_EQ(run.Marked(KeyedKind::Recolour, kPlain, c.slot), c.stored) << c.slot;
        if (!c.stored) continue;
        EXPECT_EQ(model.recolourFind.values[size_t(c.slot)], c.storedFind) << c.slot;
        EXPECT_EQ(model.recolourReplace.values[size_t(c.slot)], uint16_t(c.replace)) << c.slot;
    }
    // Slots 15 and 0 each left an entry of their own, because the slot is part of the key. The two
    // refused slots left none.
    EXPECT_EQ(run.keyed->EntryCount(), 2u);

    // Retexture: a find of 0xFFFF is refused by the tables but still marked.
    model.rebuildModel = 0;
    // The tables get their storage, but slot 3 stays 0 on both sides and no rebuild is asked for.
    // The find 0xFFFE used next is the highest one accepted. A replacement has no such limit: -1
    // is stored as 0xFFFF.
    run.Ok(On(kPlain, {3, 0xFFFF, 9}, 906), "retexture refused");
    ASSERT_TRUE(model.retextureFind.HasStorage());
    EXPECT_EQ(model.retextureFind.values[3], 0);
    EXPECT_EQ(model.retextureReplace.values[3], 0);
    EXPECT_EQ(model.rebuildModel, 0);
    EXPECT_TRUE(run.Marked(KeyedKind::Retexture, kPlain, 3));
    run.Ok(Select(Id(kPlain)) + P(4) + P(0xFFFE) + P(-1) + Op(1494), "retexture");
    EXPECT_EQ(model.retextureFind.values[4], 0xFFFE);
    EXPECT_EQ(model.retextureReplace.values[4], 0xFFFF);
    EXPECT_TRUE(run.Marked(KeyedKind::Retexture, kPlain, 4));
    // Another type consumes the operands and changes nothing.
    InstructionResult r = run.Ok(On(kGraphic, {1, 2, 3}, 1019) + On(kGraphic, {1, 2, 3}, 906), "graphic");
    EXPECT_TRUE(r.ints.empty());
    EXPECT_FALSE(run.Marked(KeyedKind::Recolour, kGraphic, 1));
}

TEST(ModelComponentSources, ASlotMarkHoldsBackOnlyTheServerPairOfThatSlot)
{
    ModelRun run;
    ModelComponent& model = run.Model(kPlain);
    // The script's write marks slot 1 of this component. The two pairs set on the keyed store
    // afterwards stand for the server's. At 1100 slot 0 takes its pair at once while slot 1 keeps
    // the script's 0x0A; by 1600 the mark has run out and the waiting pair is applied, so it was
    // delayed and not dropped.
    run.Ok(On(kPlain, {1, 0x0A, 0x0B}, 1019), "script slot 1");
    run.keyed->SetRecolour(true, Id(kPlain), 0, 0x100, 0x101);
    run.keyed->SetRecolour(true, Id(kPlain), 1, 0x200, 0x201);
    run.Tick(1100);
    EXPECT_EQ(model.recolourFind.values[0], 0x100) << "slot 0 is not held back";
    EXPECT_EQ(model.recolourFind.values[1], 0x0A) << "slot 1 waits";
    run.Tick(1600);
    EXPECT_EQ(model.recolourFind.values[1], 0x200);
    EXPECT_EQ(model.recolourReplace.values[1], 0x201);

    // The same for retextures.
    run.Ok(On(kPlain, {1, 0x0C, 0x0D}, 906), "script retexture slot 1");
    run.keyed->SetRetexture(true, Id(kPlain), 0, 0x300, 0x301);
    run.keyed->SetRetexture(true, Id(kPlain), 1, 0x400, 0x401);
    run.Tick(1700);
    EXPECT_EQ(model.retextureFind.values[0], 0x300);
    EXPECT_EQ(model.retextureFind.values[1], 0x0C);
    run.Tick(2200);
    EXPECT_EQ(model.retextureFind.values[1], 0x400);
}

TEST(ModelComponentSources, DynamicChildrenAndDetachedInterfacesAreNeverMarked)
{
    ModelRun run;
    // Creates child 1 under the root and leaves it as the active component, so the instructions
    // that follow can be chained in their active forms without an id.
    const std::string child = Select(Id(kRoot)) + P(6) + P(0) + P(1) + Op(803);
    run.Ok(child + P(55) + Op(1698) + P(4) + Op(927) + P(1) + P(2) + P(3) + Op(1465) + P(1) + P(2) + P(3) +
               Op(1494) + P(0) + P(1) + P(2) + P(3) + P(4) + P(5) + Op(1010) + P(9) + Op(781) + P(-1) + P(0) + Op(869),
           "dynamic child");
    const std::shared_ptr<Component> made = Component::FindChild(run.Item(kRoot), 1);
    ASSERT_TRUE(made);
    auto* model = dynamic_cast<ModelData*>(made.get());
    ASSERT_NE(model, nullptr);
    // The chain set model id 55 at its start, but its last instruction sets object -1, which puts
    // the model id back to -1. The order of the chain matters for this value.
    EXPECT_EQ(model->modelId, -1) << "the object cleared last";
    EXPECT_EQ(model->recolourFind.values[1], 2);
    EXPECT_EQ(model->zoom, 9);
    EXPECT_EQ(run.keyed->EntryCount(), 0u);

    ASSERT_TRUE(run.Lookup(kModelsDetached, true));
    // The detached copy is built from the same files, so slot kPlain is the same kind of component
    // as in the attached tests. What differs is how the interface was looked up, and that alone
    // must keep the store empty.
    run.Ok(P(1) + P(2) + P(3) + P(Packed(kModelsDetached, kPlain)) + Op(1019) + P(5) + P(Packed(kModelsDetached, kPlain)) +
               Op(403),
           "detached");
    EXPECT_EQ(run.keyed->EntryCount(), 0u);
}

// ---- view and lighting ----

TEST(ModelComponentView, ViewValuesGoThroughAFloatWhileTheZoomStaysExact)
{
    ModelRun run;
    ModelComponent& model = run.Model(kPlain);
    // The getters are called in the order of the setter's operands: both view offsets, the three
    // rotations, then the zoom. The expected list can thus be read against the input position by
    // position.
    const std::string get = P(Id(kPlain)) + Op(1290) + P(Id(kPlain)) + Op(536) + P(Id(kPlain)) + Op(1271) +
                            P(Id(kPlain)) + Op(1535) + P(Id(kPlain)) + Op(200) + P(Id(kPlain)) + Op(698);
    // The setter takes no z offset. A value other than 0 beforehand shows that it clears this
    // field and does not just leave it alone.
    model.viewOffsetZ = 5;
    InstructionResult r =
        run.Ok(On(kPlain, {16777217, -16777219, 2147483647, -7, 8193, 16777217}, 986) + get, "view");
    // A float has 24 bits of precision. From 16777216 up it holds even numbers only, so 16777217
    // becomes 16777216, and -16777219 lies between two floats and rounds to -16777220. 2147483647
    // becomes 2147483648.0 and reads back as the largest int, so the way back must saturate. The
    // zoom skips the float and keeps 16777217.
    EXPECT_EQ(r.ints, (std::vector<int32_t>{16777216, -16777220, 2147483647, -7, 8193, 16777217}));
    EXPECT_EQ(model.viewOffsetZ, 0);
    EXPECT_TRUE(run.Marked(KeyedKind::ModelAngles, kPlain));
    EXPECT_TRUE(run.Marked(KeyedKind::ModelOffsets, kPlain));

    r = run.Ok(Select(Id(kSecond)) + P(16777217) + Op(781) + Op(593), "zoom");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{16777217}));
    // A zoom is marked under the same kind as the rotations, not under the offsets.
    EXPECT_TRUE(run.Marked(KeyedKind::ModelAngles, kSecond));
    EXPECT_FALSE(run.Marked(KeyedKind::ModelOffsets, kSecond));

    run.Ok(On(kPlain, {-3, 4}, 16) + On(kPlain, {1, 2, 3, 4}, 859), "offset and aux");
    EXPECT_EQ(std::tuple(model.offsetX, model.offsetY), std::tuple(-3, 4));
    EXPECT_EQ(std::vector<int32_t>(model.viewAux, model.viewAux + 4), (std::vector<int32_t>{1, 2, 3, 4}));

    struct Flag {
        int32_t flag;
        bool orthographic;
    };
    // Only flag 1 gives perspective; 0 and 2 both give the orthographic view. The order makes
    // every step after the first change the value, so an instruction that did nothing would be
    // noticed.
    for (const Flag f : {Flag{1, false}, Flag{2, true}, Flag{1, false}, Flag{0, true}}) {
        run.Ok(On(kPlain, {f.flag}, 226), "perspective");
        EXPECT_EQ(model.orthographic, f.orthographic) << f.flag;
    }
    // A view instruction on another type does nothing; its getters push 0.
    r = run.Ok(On(kTextItem, {1, 2, 3, 4, 5, 6}, 986) + P(Id(kTextItem)) + Op(698) + P(Id(kTextItem)) + Op(1271),
               "text");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{0, 0}));
}

ModelSpriteLighting Lighting() { return ModelSpriteLighting::Get(); }

// Nine values in the order in which the reference script prints them, so the two lists are
// compared index by index.
std::vector<float> Values(const ModelSpriteLighting& l)
{
    return {l.ambientIntensity, l.sunIntensity, l.thirdIntensity, l.lightColour[0], l.lightColour[1],
            l.lightColour[2], l.lightDirection[0], l.lightDirection[1], l.lightDirection[2]};
}

TEST(ModelComponentLighting, SetValuesMatchThePythonReferenceWithAndWithoutAComponent)
{
    ModelRun run;
    FILE* pipe = ::popen((std::string(MRV_PYTHON) + " " + MRV_MODEL_LIGHTING).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    // Closing the pipe waits for the script and gives its exit status. A script that failed
    // halfway is caught here, before its partial output is parsed.
    ASSERT_EQ(::pclose(pipe), 0);
    std::istringstream lines(text);
    std::string line;
    int32_t cases = 0;
    // Each line holds the ten integers to push, the nine floats expected from them and the mode. A
    // line that is too short or holds something else leaves the stream failed, which the ASSERT
    // reports together with the line.
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::vector<int32_t> pushed(10);
        for (int32_t& v : pushed) in >> v;
        std::vector<float> expected(9);
        for (float& v : expected) in >> v;
        int32_t mode = 0;
        in >> mode;
        ASSERT_FALSE(in.fail()) << line;
        // By id with packed id -1, then through an empty active slot.
        for (const std::string& call : {P(-1) + Op(1423), Op(1164)}) {
            // The lighting is one state shared by the whole process. Without the reset, the second
            // call form would start from the values of the first and could pass without setting
            // anything. The fields checked as untouched also need their defaults here.
            ModelSpriteLighting::Reset();
            std::string script;
            for (int32_t v : pushed) script += P(v);
            run.Ok(script + call, line);
            const ModelSpriteLighting got = Lighting();
            const std::vector<float> values = Values(got);
            for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(values[i], expected[i], 1e-6) << line << " #" << i;
            EXPECT_EQ(got.modeValue, mode) << line;
            EXPECT_EQ(got.shadowDepthOffset, -0.0135f) << "value 9 is left";
            EXPECT_EQ(got.postValues[2], 5.0f) << "values 11 to 14 are left";
        }
        ++cases;
    }
    // An empty output would run no iteration and pass unnoticed, so the number of cases is checked
    // too.
    EXPECT_EQ(cases, 4);
}

TEST(ModelComponentLighting, ResetRestoresTheFifteenDefaults)
{
    // Neither form needs a component: id -1 and an empty active slot both work, where the
    // component instructions fail. The floats are compared exactly because the reset assigns
    // constants and computes nothing.
    ModelRun run;
    for (const std::string& call : {P(-1) + Op(1437), Op(1127)}) {
        ModelSpriteLighting changed;
        changed.ambientIntensity = 9.0f;
        changed.thirdIntensity = 3.0f;
        changed.lightDirection[2] = 1.0f;
        changed.shadowDepthOffset = 2.0f;
        changed.modeValue = 4;
        changed.postValues[3] = 0.0f;
        ModelSpriteLighting::Set(changed);
        run.Ok(call, "reset");
        const ModelSpriteLighting l = Lighting();
        const std::vector<float> got = {l.ambientIntensity, l.sunIntensity, l.thirdIntensity, l.lightColour[0],
                                        l.lightColour[1], l.lightColour[2], l.lightDirection[0], l.lightDirection[1],
                                        l.lightDirection[2], l.shadowDepthOffset, float(l.modeValue), l.postValues[0],
                                        l.postValues[1], l.postValues[2], l.postValues[3]};
        EXPECT_EQ(got, (std::vector<float>{2.0f, 2.5f, 0.0f, 1.0f, 1.0f, 1.0f, -50.0f, 10.0f, -50.0f, -0.0135f, -1.0f,
                                           1.0f, 0.0f, 5.0f, 1.0f}));
    }
}

// ---- over the standard definitions ----

class ServedModelTest : public ::testing::Test {
protected:
    // Starts the content server once per test suite. NpcCustomisation and ComponentObjects are two
    // names for this one fixture class, but gtest treats them as separate suites, so the shared
    // pointer is filled and released once for each. A failure leaves it null, and SetUp then
    // reports it in every test.
    static void SetUpTestSuite()
    {
        s_served = std::make_unique<ServedDefinitions>();
        if (!s_served->Start("")) {
            s_served.reset();
            return;
        }
        // Polls until the definition lists exist and each record the tests use is Ready. The
        // scripts don't wait for a record that is still loading, so a test started earlier could
        // see missing definitions. If the wait ends without success the pointer is reset, which
        // SetUp turns into a failure.
        const bool loaded = s_served->LoadUntil([] {
            DefinitionManager& m = *s_served->manager;
            if (m.Npcs() == nullptr || m.Objects() == nullptr) return false;
            const ArchiveStatus* status = nullptr;
            for (int32_t id : {kMiller, kLamplighter, kDyer}) {
                m.Npcs()->Get(id, &status);
                if (status != ArchiveStatus::Ready) return false;
            }
            for (int32_t id : {kCoin, kStoneBlock, kCrate}) {
                m.Objects()->Get(id, &status);
                if (status != ArchiveStatus::Ready) return false;
            }
            return true;
        });
        if (!loaded) s_served.reset();
    }
    static void TearDownTestSuite() { s_served.reset(); }
    void SetUp() override { ASSERT_NE(s_served, nullptr) << "the standard definitions did not load"; }
    static DefinitionManager* Manager() { return s_served->manager.get(); }

    static inline std::unique_ptr<ServedDefinitions> s_served;
};

std::vector<int32_t> Models(const ModelOverride& record)
{
    return std::vector<int32_t>(record.models.begin(), record.models.end());
}

using NpcCustomisation = ServedModelTest;

TEST_F(NpcCustomisation, PartsMakeABodyRecordFromTheNpcAndEditIt)
{
    ModelRun run(Manager());
    ModelComponent& model = run.Model(kPlain);
    // The Miller: body models 30, 31, head model 32.
    run.Ok(On(kPlain, {kMiller}, 1627) + On(kPlain, {1, 500}, 1283), "body part 1");
    ASSERT_NE(model.modelOverride, nullptr);
    ModelOverride& record = *model.modelOverride;
    EXPECT_TRUE(record.body);
    EXPECT_EQ(Models(record), (std::vector<int32_t>{500, 31}));
    const uint64_t first = record.stamp;
    model.rebuildModel = 0;
    // Whether a record is for a body or a head is settled when it is made, from what the component
    // shows at that time. The head instruction finds a record already there and edits it, so it
    // stays a body record and part 2 becomes 600.
    run.Ok(Select(Id(kPlain)) + P(2) + P(600) + Op(1195), "head part edits the body record");
    EXPECT_EQ(model.modelOverride.get(), &record);
    EXPECT_TRUE(record.body);
    EXPECT_EQ(Models(record), (std::vector<int32_t>{500, 600}));
    // Every edit gives the record a new stamp, so something built from the old one can be told to
    // be out of date. The low 32 bits are all set in it.
    EXPECT_NE(record.stamp, first);
    EXPECT_EQ(record.stamp & 0xFFFFFFFFu, 0xFFFFFFFFu);
    EXPECT_EQ(model.rebuildModel, 1);
    // Part 4 grows the list with -1; model id -1 clears a part.
    run.Ok(On(kPlain, {4, 7}, 1283) + On(kPlain, {1, -1}, 1283), "grow and clear");
    EXPECT_EQ(Models(record), (std::vector<int32_t>{-1, 600, -1, 7}));
    EXPECT_EQ(record.scales.Size(), 4u);

    // The Lamplighter has one body model: part 3 grows it to three.
    ModelComponent& second = run.Model(kSecond);
    run.Ok(On(kSecond, {kLamplighter}, 1627) + On(kSecond, {3, 9}, 1283), "part 3");
    ASSERT_NE(second.modelOverride, nullptr);
    EXPECT_EQ(Models(*second.modelOverride), (std::vector<int32_t>{33, -1, 9}));
}

TEST_F(NpcCustomisation, TransformsPairsAndTheirLimits)
{
    ModelRun run(Manager());
    ModelComponent& model = run.Model(kPlain);
    // The operands are the part, the model id, the scale as numerator and denominator, then the
    // rotation and the translation. Here that is part 2, model 70, scale 3 / 2 = 1.5, rotation 1,
    // 2, 3 and translation 4, 5, 6.
    run.Ok(On(kPlain, {kMiller}, 1627) + On(kPlain, {2, 70, 3, 2, 1, 2, 3, 4, 5, 6}, 1117), "body transform");
    ModelOverride& record = *model.modelOverride;
    EXPECT_EQ(Models(record), (std::vector<int32_t>{30, 70}));
    EXPECT_EQ(record.scales[1], 1.5f);
    EXPECT_EQ(record.translations[1], (Float3{4.0f, 5.0f, 6.0f})) << "the first vector is (b1, b2, b3)";
    EXPECT_EQ(record.rotations[1], (Float3{1.0f, 2.0f, 3.0f}));
    // Each part has a flat list in which pair n takes indices 2n - 2 and 2n - 1. Pair 3 of part 2
    // therefore grows that list to six entries, with -1 in the four before it, and 11 and 12 go to
    // indices 4 and 5. Naming part 2 also makes an empty list for part 1.
    run.Ok(On(kPlain, {2, 3, 11, 12}, 938) + On(kPlain, {1, 1, 13, 14}, 312), "pairs");
    ASSERT_EQ(record.retexturePairs.Size(), 2u);
    EXPECT_EQ(std::vector<int32_t>(record.retexturePairs[1].begin(), record.retexturePairs[1].end()),
              (std::vector<int32_t>{-1, -1, -1, -1, 11, 12}));
    ASSERT_EQ(record.recolourPairs.Size(), 1u);
    EXPECT_EQ(std::vector<int32_t>(record.recolourPairs[0].begin(), record.recolourPairs[0].end()),
              (std::vector<int32_t>{13, 14}));

    // Faults: a denominator of 0, a part or pair past 255.
    const uint64_t before = record.stamp;
    ExpectFailed(run.Run(On(kPlain, {1, 70, 3, 0, 1, 2, 3, 4, 5, 6}, 1117) + "return\n"), "denominator 0");
    ExpectFailed(run.Run(On(kPlain, {256, 1}, 1283) + "return\n"), "part 256");
    ExpectFailed(run.Run(On(kPlain, {256, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 1117) + "return\n"), "transform part 256");
    ExpectFailed(run.Run(On(kPlain, {1, 256, 1, 1}, 938) + "return\n"), "pair 256");
    ExpectFailed(run.Run(On(kPlain, {256, 1, 1, 1}, 225) + "return\n"), "head pair part 256");
    EXPECT_EQ(record.stamp, before);
    EXPECT_EQ(record.models.Size(), 2u);
    // Numbers of parts and pairs of 0 and below, down to the lowest 32-bit value, name no part: the
    // record keeps its lists.
    const int32_t lowest = std::numeric_limits<int32_t>::min();
    run.Ok(On(kPlain, {0, 5}, 1283) + On(kPlain, {lowest, 5}, 1683) +
               On(kPlain, {lowest, 70, 3, 2, 1, 2, 3, 4, 5, 6}, 1117) + On(kPlain, {lowest, 1, 1, 1}, 938) +
               On(kPlain, {1, lowest, 1, 1}, 1007) + On(kPlain, {0, 0, 1, 1}, 312) +
               On(kPlain, {lowest, lowest, 1, 1}, 225),
           "numbers 0 and below");
    EXPECT_EQ(Models(record), (std::vector<int32_t>{30, 70}));
    EXPECT_EQ(record.scales.Size(), 2u);
    ASSERT_EQ(record.retexturePairs.Size(), 2u);
    EXPECT_EQ(record.retexturePairs[0].Size(), 0u);
    EXPECT_EQ(record.retexturePairs[1].Size(), 6u);
    ASSERT_EQ(record.recolourPairs.Size(), 1u);
    EXPECT_EQ(std::vector<int32_t>(record.recolourPairs[0].begin(), record.recolourPairs[0].end()),
              (std::vector<int32_t>{13, 14}));
    // The upper end of the range: part 255 grows the models to 255 entries, and pair 255 needs 2 *
    // 255 = 510 values in the first part's list.
    run.Ok(On(kPlain, {255, 5}, 1283) + On(kPlain, {1, 255, 1, 2}, 1007), "255 is the last");
    EXPECT_EQ(record.models.Size(), 255u);
    EXPECT_EQ(record.retexturePairs[0].Size(), 510u);

    // A head record keeps only the id of a transform.
    ModelComponent& head = run.Model(kSecond);
    // Showing the Miller by opcode 304 makes the component a head, so the record starts from head
    // model 32. The body transform instruction still replaces the model id, but scale, rotation
    // and translation have no place in a head record, and the scales stay empty.
    run.Ok(On(kSecond, {kMiller}, 304) + On(kSecond, {1, 32}, 1683) + On(kSecond, {1, 71, 3, 2, 1, 2, 3, 4, 5, 6}, 1117),
           "head transform");
    ASSERT_NE(head.modelOverride, nullptr);
    EXPECT_FALSE(head.modelOverride->body);
    EXPECT_EQ(Models(*head.modelOverride), (std::vector<int32_t>{71})) << "the head list (32), replaced";
    EXPECT_EQ(head.modelOverride->scales.Size(), 0u);
}

TEST_F(NpcCustomisation, RecoloursAndRetexturesGoThroughTheSlotMaps)
{
    ModelRun run(Manager());
    ModelComponent& model = run.Model(kPlain);
    // The Dyer: four replacement colours (0x7F40, 0x1D7F, 0x3C20, 0x0010), two textures (3, 5);
    // recolour slots 2, 5 and 8 name replacements 0, 1 and 2, retexture slot 2 replacement 0.
    run.Ok(On(kPlain, {kDyer}, 1627), "dyer");
    struct Case {
        int32_t slot, colour;
        std::vector<uint16_t> after;
    };
    // The cases build on each other, since all of them edit one record: each list holds the
    // changes made so far. Slots 1 and 9 name no replacement and leave the colours alone, and
    // 0x12345 is cut to 0x2345.
    const Case cases[] = {{5, 0x12345, {0x7F40, 0x2345, 0x3C20, 0x0010}},
                          {2, 0x0001, {0x0001, 0x2345, 0x3C20, 0x0010}},
                          {1, 0x0002, {0x0001, 0x2345, 0x3C20, 0x0010}},
                          {9, 0x0003, {0x0001, 0x2345, 0x3C20, 0x0010}},
                          {8, 0x0004, {0x0001, 0x2345, 0x0004, 0x0010}}};
    uint64_t stamp = 0;
    for (const Case& c : cases) {
        model.rebuildModel = 0;
        run.Ok(On(kPlain, {c.slot, c.colour}, 1460), "recolour");
        ASSERT_NE(model.modelOverride, nullptr);
        const ModelOverride& record = *model.modelOverride;
        EXPECT_TRUE(record.body);
        EXPECT_EQ(std::vector<uint16_t>(record.recolourReplacements.begin(), record.recolourReplacements.end()),
                  c.after)
            << c.slot;
        EXPECT_NE(record.stamp, stamp) << "renewed also when nothing changed: " << c.slot;
        EXPECT_EQ(model.rebuildModel, 1);
        stamp = record.stamp;
    }
    // Retexture slot 2 leads to replacement 0, so texture 3 becomes the low 16 bits of 0x10009,
    // which is 9, and texture 5 stays.
    run.Ok(Select(Id(kPlain)) + P(2) + P(0x10009) + Op(249), "retexture");
    EXPECT_EQ(model.modelOverride->retextureReplacements[0], 9);
    EXPECT_EQ(model.modelOverride->retextureReplacements[1], 5);

    // Shown as a head, the record is a head record.
    ModelComponent& head = run.Model(kSecond);
    run.Ok(On(kSecond, {kDyer}, 304) + On(kSecond, {2, 0x0042}, 1460), "head recolour");
    ASSERT_NE(head.modelOverride, nullptr);
    EXPECT_FALSE(head.modelOverride->body);
    EXPECT_EQ(Models(*head.modelOverride), (std::vector<int32_t>{100}));
    EXPECT_EQ(head.modelOverride->recolourReplacements[0], 0x0042);
}

TEST_F(NpcCustomisation, ASlotMapOfFourAndSevenSendsSlotTwoToIndexSeven)
{
    // No mask of the record format decodes to {4, 7}: entry j of a decoded map counts the set
    // bits below bit j, so a map's entries count up from 0. The map and eight replacement
    // colours are put on the Dyer's loaded record for this case and put back after it.
    const ArchiveStatus* status = nullptr;
    const std::shared_ptr<NpcType>* entry = Manager()->Npcs()->Get(kDyer, &status);
    ASSERT_NE(entry, nullptr);
    // This is the record that the manager hands to every test of the suite, not a private one. The
    // arrays are therefore saved before they are resized and put back at the end; otherwise later
    // tests would see a changed Dyer.
    NpcType& dyer = **entry;
    const Array<int32_t> slots = dyer.recolourSlots;
    const Array<uint16_t> find = dyer.recolourFind, replace = dyer.recolourReplace;
    ASSERT_TRUE(dyer.recolourSlots.Resize(2, kArrayReallocate));
    dyer.recolourSlots[0] = 4;
    dyer.recolourSlots[1] = 7;
    ASSERT_TRUE(dyer.recolourFind.Resize(8, kArrayReallocate) && dyer.recolourReplace.Resize(8, kArrayReallocate));
    for (uint16_t i = 0; i < 8; ++i) {
        // Every index gets a different value, so the result shows which one was replaced.
        dyer.recolourFind[i] = uint16_t(0x100 + i);
        dyer.recolourReplace[i] = uint16_t(0x200 + i);
    }
    {
        ModelRun run(Manager());
        ModelComponent& model = run.Model(kPlain);
        // Slot s reads entry s - 1 of the map. Slot 2 reads entry 1, which holds 7, so the last of
        // the eight colours changes. Using the slot directly as an index would have changed 0x201.
        run.Ok(On(kPlain, {kDyer}, 1627) + On(kPlain, {2, 0x4321}, 1460), "slot 2");
        ASSERT_NE(model.modelOverride, nullptr);
        // A reference into the record, which the second script edits in place. It can be read
        // again below without being fetched anew.
        const Array<uint16_t>& after = model.modelOverride->recolourReplacements;
        EXPECT_EQ(std::vector<uint16_t>(after.begin(), after.end()),
                  (std::vector<uint16_t>{0x200, 0x201, 0x202, 0x203, 0x204, 0x205, 0x206, 0x4321}));
        // Slot 1 names index 4; slot 3 lies past the map and changes nothing.
        run.Ok(On(kPlain, {1, 0x1111}, 1460) + On(kPlain, {3, 0x2222}, 1460), "slots 1 and 3");
        EXPECT_EQ(std::vector<uint16_t>(after.begin(), after.end()),
                  (std::vector<uint16_t>{0x200, 0x201, 0x202, 0x203, 0x1111, 0x205, 0x206, 0x4321}));
    }
    dyer.recolourSlots = slots;
    dyer.recolourFind = find;
    dyer.recolourReplace = replace;
}

TEST(NpcCustomisationWithoutDefinitions, ARecordComesFromTheDefaultNpc)
{
    ModelRun run;
    ModelComponent& model = run.Model(kPlain);
    // With no manager the record starts from a default NPC, which has no models and no colours.
    // Part 2 then grows an empty list to -1, 77, and the recolour finds no slot to change, so the
    // replacements stay empty.
    run.Ok(On(kPlain, {kMiller}, 1627) + On(kPlain, {2, 77}, 1283) + On(kPlain, {1, 5}, 1460), "no definitions");
    ASSERT_NE(model.modelOverride, nullptr);
    EXPECT_EQ(Models(*model.modelOverride), (std::vector<int32_t>{-1, 77})) << "not the Miller's 30, 31";
    EXPECT_EQ(model.modelOverride->recolourReplacements.Count(), 0u);
    // Another type is left alone.
    run.Ok(On(kGraphic, {1, 5}, 1283), "graphic");
}

using ComponentObjects = ServedModelTest;

TEST_F(ComponentObjects, AModelComponentTakesTheObjectsViewScaledByItsHeight)
{
    ModelRun run(Manager());
    ModelComponent& model = run.Model(kPlain);
    // The crate: zoom 1000, rotations 512, 1024, 40000 (as signed -25536), offsets -12, 6.
    run.Ok(On(kPlain, {kCrate, 3}, 1051), "crate");
    EXPECT_EQ(std::tuple(model.GetObjectId(), model.GetObjectCount()), std::tuple(kCrate, 3));
    EXPECT_EQ(std::tuple(model.pitch, model.yaw, model.roll), std::tuple(512, 1024, -25536));
    EXPECT_EQ(std::tuple(model.viewOffsetX, model.viewOffsetY, model.viewOffsetZ), std::tuple(-12, 6, 0));
    EXPECT_EQ(model.zoom, 320) << "1000 * 32 / raw height 100";
    EXPECT_EQ(model.wornByLocalPlayer, 0);
    // This component carries a reference height of 48, which takes precedence over the raw height
    // of its model. The division is of integers: 32000 / 48 drops the remainder and gives 666.
    // Opcode 325 also sets the flag for the local player's look, which 1051 left at 0.
    run.Ok(On(kReferenced, {kCrate, 1}, 325), "reference height");
    EXPECT_EQ(run.Model(kReferenced).zoom, 666) << "1000 * 32 / reference height 48";
    EXPECT_EQ(run.Model(kReferenced).wornByLocalPlayer, 1);

    // The same object and count again: no rebuild, but all three marks again.
    run.Tick(2000);
    EXPECT_EQ(run.keyed->EntryCount(), 0u);
    model.rebuildModel = 0;
    run.Ok(On(kPlain, {kCrate, 3}, 1051), "again");
    EXPECT_EQ(model.rebuildModel, 0);
    for (KeyedKind kind : {KeyedKind::ComponentObject, KeyedKind::ModelAngles, KeyedKind::ModelOffsets}) {
        EXPECT_TRUE(run.Marked(kind, kPlain)) << int32_t(kind);
    }
    // Id -1: the plain-model kind with model -1, and no object.
    model.modelKind = 4;
    model.modelId = kCrate;
    run.Ok(Select(Id(kPlain)) + P(-1) + P(8) + Op(869), "clear");
    EXPECT_EQ(std::tuple(model.modelKind, model.modelId, model.GetObjectId()), std::tuple(1, -1, -1));
    EXPECT_EQ(model.GetObjectCount(), 3) << "the count is left";

    // A text changes nothing but is marked.
    run.Item(kTextItem).SetObjectId(kCoin);
    run.Ok(On(kTextItem, {kCrate, 1}, 1051) + On(kTextItem, {-1, 1}, 1051), "text");
    EXPECT_EQ(run.Item(kTextItem).GetObjectId(), kCoin);
    EXPECT_TRUE(run.Marked(KeyedKind::ComponentObject, kTextItem));
    EXPECT_TRUE(run.Marked(KeyedKind::ModelOffsets, kTextItem));
}

TEST_F(ComponentObjects, AGraphicTakesTheCountModeAndThePlayerLook)
{
    ModelRun run(Manager());
    GraphicComponent& graphic = run.Graphic();
    struct Case {
        int32_t opcode;
        int32_t mode;
        uint8_t look;
    };
    // The opcodes come in two groups of three, without and with the player look. Within each, the
    // plain count gives mode 2, no count 0 and an enforced count 1. Neighbouring cases differ in
    // mode, so after the first the dirty flag is raised by the mode alone, the object being the
    // same.
    const Case cases[] = {{1721, 0, 0}, {1610, 1, 0}, {1051, 2, 0}, {548, 0, 1}, {1695, 1, 1}, {325, 2, 1}};
    for (const Case& c : cases) {
        graphic.countTextDirty = 0;
        run.Ok(On(kGraphic, {kStoneBlock, 5}, c.opcode), "graphic");
        EXPECT_EQ(graphic.countMode, c.mode) << c.opcode;
        EXPECT_EQ(graphic.countTextDirty, 1) << c.opcode;
        EXPECT_EQ(graphic.sprite.wornByLocalPlayer, c.look) << c.opcode;
        EXPECT_EQ(std::tuple(graphic.GetObjectId(), graphic.GetObjectCount()), std::tuple(kStoneBlock, 5));
    }
    // The same mode again flags no redraw; -1 clears only the id.
    graphic.countTextDirty = 0;
    run.Ok(On(kGraphic, {kStoneBlock, 5}, 325), "same");
    EXPECT_EQ(graphic.countTextDirty, 0);
    // Opcode 1721 with an object would set mode 0 and look 0, and count 9. With id -1 none of this
    // is applied, so the count of 5, mode 2 and look 1 from the previous call remain.
    run.Ok(On(kGraphic, {-1, 9}, 1721), "clear");
    EXPECT_EQ(graphic.GetObjectId(), -1);
    EXPECT_EQ(graphic.GetObjectCount(), 5);
    EXPECT_EQ(graphic.countMode, 2);
    EXPECT_EQ(graphic.sprite.wornByLocalPlayer, 1);

    // A button takes the object and its count for its icon.
    ASSERT_TRUE(run.Lookup(kLooks, false));
    run.Ok(P(kCoin) + P(4) + P(Packed(kLooks, kLookButton)) + Op(1051), "button");
    const Component& button = *run.Lookup(kLooks, false)->slots[kLookButton].component;
    EXPECT_EQ(std::tuple(button.GetObjectId(), button.GetObjectCount()), std::tuple(kCoin, 4));

    // Count mode 2 and count 1: no count for the stone block, "1" for the stacking coin.
    run.Ok(On(kGraphic, {kStoneBlock, 1}, 1051), "one block");
    EXPECT_EQ(ObjectSprite::FormatStackCount(graphic, graphic.countMode, Manager(), 0), "");
    run.Ok(On(kGraphic, {kCoin, 1}, 1051), "one coin");
    const std::string count = ObjectSprite::FormatStackCount(graphic, graphic.countMode, Manager(), 0);
    EXPECT_NE(count.find(">1<"), std::string::npos) << count;
}

TEST(ComponentObjectsWithoutDefinitions, AModelComponentFailsAfterTakingTheObject)
{
    ModelRun run;
    ModelComponent& model = run.Model(kPlain);
    // The object and its count are stored and marked before the definition is needed for the view.
    // When the script then fails, these changes stay and the zoom keeps its old value. A graphic
    // takes no view from the definition, so the same instruction ends normally on it.
    ExpectFailed(run.Run(On(kPlain, {kCrate, 2}, 1051) + "return\n"), "no definitions");
    EXPECT_EQ(std::tuple(model.GetObjectId(), model.GetObjectCount()), std::tuple(kCrate, 2));
    EXPECT_TRUE(run.Marked(KeyedKind::ComponentObject, kPlain));
    EXPECT_EQ(model.zoom, 100) << "no view taken";
    run.Ok(On(kGraphic, {kCrate, 2}, 1051), "a graphic needs none");
    EXPECT_EQ(run.Graphic().GetObjectId(), kCrate);
}

}  // namespace
}  // namespace mrv
