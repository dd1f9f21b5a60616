// The component instruction tests' fixture: the interfaces the record packer wrote
// (records/component_interfaces.py) decoded by the real interface list of an interface manager
// over an 800 x 600 back buffer, the test client's keyed value store attached to it and the
// frame clock set by the test, with the script text helpers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/config/DefinitionLists.h"
#include "client/script/instructions/tests/InstructionRun.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/tests/InterfaceTestSupport.h"
#include "core/time/FrameClock.h"

namespace mrv::test {

// Interfaces 20 and 23: group 0 of the packer; 21: the same group, decoded detached; 22: group 1.
constexpr int32_t kMain = 20;
constexpr int32_t kDetached = 21;
constexpr int32_t kUnnamed = 22;
constexpr int32_t kUnloaded = 23;
// 24: group 2, the components with sprite and text blocks.
constexpr int32_t kLooks = 24;
// 25: group 3, a root with a world view at index 2.
constexpr int32_t kWorldRoot = 25;
constexpr int32_t kWorldViewIndex = 2;
// The packed id of component index of interface 24.
constexpr int32_t LookId(int32_t index) { return Packed(kLooks, index); }
// The packer's model interface, once as loaded and once decoded detached, and its components.
constexpr int32_t kModels = 30;
constexpr int32_t kModelsDetached = 31;
constexpr int32_t kRoot = 0, kPlain = 1, kReferenced = 2, kGraphic = 3, kTextItem = 4, kSecond = 5;
// Standard set npc records (tools/contentpack/standard/content.py).
constexpr int32_t kMiller = 0, kLamplighter = 1, kDyer = 4;
// Components of group 0.
constexpr int32_t kContainer = 0;
constexpr int32_t kRectangle = 1;
constexpr int32_t kText = 2;
constexpr int32_t kBox = 3;
constexpr int32_t kGrid = 4;
// Components of group 2.
constexpr int32_t kLookGraphic = 1;
constexpr int32_t kLookButton = 2;
constexpr int32_t kLookTextButton = 3;
constexpr int32_t kLookField = 4;
constexpr int32_t kLookDropDown = 5;
constexpr int32_t kLookText = 6;

inline std::string P(int64_t value) { return "push_int " + std::to_string(value) + "\n"; }
inline std::string S(const std::string& text) { return "push_string \"" + text + "\"\n"; }
inline std::string Op(int32_t opcode, int32_t operand = 0)
{
    return "op " + std::to_string(opcode) + " " + std::to_string(operand) + "\n";
}
// Selects the component into the active slot the operand names, dropping the 1 pushed.
inline std::string Select(int32_t packedId, int32_t operand = 0) { return P(packedId) + Op(1576, operand) + "pop_int_discard\n"; }

class FixedHost final : public IInterfaceHost {
public:
    bool BackBufferSize(int32_t& width, int32_t& height) const override
    {
        width = 800;
        height = 600;
        return true;
    }
    IScriptRunner* Scripts() const override { return scripts; }

    // Where the manager runs hooks; none unless a test sets it.
    IScriptRunner* scripts = nullptr;
};

inline GroupTable MakeGroups()
{
    GroupTable table;
    table.groups.resize(26);
    const auto group = [](int32_t g, int32_t count) {
        std::vector<PacketT> files;
        for (int32_t f = 0; f < count; ++f) {
            const std::string name = "cgroup" + std::to_string(g) + "_" + std::to_string(f);
            files.push_back(g == 0 && f == 5 ? PacketT(size_t(0)) : PacketOf(ReadFixture(name)));
        }
        return files;
    };
    table.groups[kMain] = group(0, 7);
    table.groups[kDetached] = group(0, 7);
    table.groups[kUnloaded] = group(0, 7);
    table.groups[kUnnamed] = group(1, 5);
    table.groups[kLooks] = group(2, 7);
    table.groups[kWorldRoot] = group(3, 3);
    return table;
}

class ComponentRun : public InstructionRun {
public:
    ComponentRun()
    {
        FrameClock::UpdateAt(1000u * 1000000u);
        groups = MakeGroups();
        manager = std::make_unique<InterfaceManager>(app.get(), &host);
        manager->CreateInterfaceList(&groups, nullptr);
        keyed->Attach(nullptr, nullptr, nullptr, manager.get());
        main = Lookup(kMain, false);
        if (main) manager->LayoutSlots(InterfaceManager::RootSlotsOf(*main), 800, 600, false);
    }
    ~ComponentRun() override
    {
        main.reset();
        system.reset();
        keyed.reset();
        manager.reset();
        FrameClock::Reset();
    }
    ComponentRun(const ComponentRun&) = delete;
    ComponentRun& operator=(const ComponentRun&) = delete;

    InterfaceList* Interfaces() override { return manager->Interfaces(); }
    InterfaceManager* InterfaceRuntime() override { return manager.get(); }

    std::shared_ptr<Interface> Lookup(int32_t id, bool detached)
    {
        const ArchiveStatus* status = ArchiveStatus::Missing;
        std::shared_ptr<Interface> iface = manager->Interfaces()->GetInterface(status, id, detached);
        EXPECT_EQ(status, ArchiveStatus::Ready) << id;
        return iface;
    }
    Component& At(int32_t index) { return *main->slots[size_t(index)].component; }
    template <typename T>
    T& As(int32_t index)
    {
        return static_cast<T&>(At(index));
    }
    void Tick(int64_t ms)
    {
        FrameClock::UpdateAt(uint64_t(ms) * 1000000u);
        keyed->ApplyDue(FrameClock::NowMs());
    }

    GroupTable groups;
    FixedHost host;
    std::unique_ptr<InterfaceManager> manager;
    std::shared_ptr<Interface> main;
};

inline void ExpectFailed(const InstructionResult& r, const std::string& what)
{
    ASSERT_TRUE(r.failed) << what;
    ASSERT_EQ(r.reports.size(), 1u) << what;
    EXPECT_TRUE(r.reportFrames[0]) << what << ": the report carries the backtrace";
}

}  // namespace mrv::test
