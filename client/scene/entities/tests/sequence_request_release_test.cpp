// What a sequence slot releases when it ends: its registered tick ticket first, then its
// companion, model and instance references in that order; an unregistered ticket leaves the
// tick-sync table alone, and a reference held elsewhere keeps its object.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/config/TickSyncTable.h"
#include "client/renderer/models/Model.h"
#include "client/scene/entities/EntityModelComponent.h"

namespace mrv {
namespace {

constexpr int32_t kReleaseTick = 40;

struct Releases {
    std::vector<std::string> order;
    // Whether the ticket's entry was still in the table when each reference went.
    std::vector<bool> ticketThen;
};

size_t EntriesAt(int32_t tick)
{
    const TickBucket* bucket = TickSyncTable::Instance() != nullptr ? TickSyncTable::Instance()->FindBucket(tick) : nullptr;
    return bucket != nullptr ? bucket->entries.Size() : 0;
}

template <typename T>
std::shared_ptr<T> Recorded(T* object, Releases& releases, const char* name)
{
    return std::shared_ptr<T>(object, [&releases, name](T* p) {
        releases.order.push_back(name);
        releases.ticketThen.push_back(EntriesAt(kReleaseTick) != 0);
        delete p;
    });
}

class SequenceSlotRelease : public ::testing::Test {
protected:
    void SetUp() override
    {
        TickSyncTable::Install(new TickSyncTable);
        TickSyncTable::Instance()->SetCurrentTick(kReleaseTick);
    }
    void TearDown() override { TickSyncTable::DestroyInstance(); }
};

TEST_F(SequenceSlotRelease, ARegisteredTicketGoesFirstThenTheCompanionTheModelAndTheInstance)
{
    Releases releases;
    {
        SequenceRequest slot;
        slot.sequenceId = 12;
        slot.state = Recorded(new SequenceState(nullptr, nullptr, 12, 0, false, false), releases, "instance");
        slot.model = Recorded(new Model(), releases, "model");
        slot.sourceModel = Recorded(new Model(), releases, "companion");
        slot.ticket.Init(TickTicket::kKeyAnimation);
        TickSyncTable::AddTicket(slot.ticket, kReleaseTick);
        ASSERT_TRUE(slot.ticket.IsRegistered());
        ASSERT_EQ(EntriesAt(kReleaseTick), 1u);
    }
    EXPECT_EQ(releases.order, (std::vector<std::string>{"companion", "model", "instance"}));
    EXPECT_EQ(releases.ticketThen, (std::vector<bool>{false, false, false})) << "the ticket left before any reference";
    EXPECT_EQ(EntriesAt(kReleaseTick), 0u);
}

TEST_F(SequenceSlotRelease, AnUnregisteredTicketLeavesTheTableAndAReferenceHeldElsewhereKeepsItsObject)
{
    // Another ticket of the same tick stays registered throughout.
    TickTicket other(TickTicket::kKeyAnimation);
    TickSyncTable::AddTicket(other, kReleaseTick);
    ASSERT_EQ(EntriesAt(kReleaseTick), 1u);
    Releases releases;
    std::shared_ptr<Model> kept = Recorded(new Model(), releases, "model");
    std::weak_ptr<Model> watched = kept;
    {
        SequenceRequest slot;
        slot.model = kept;
        slot.sourceModel = Recorded(new Model(), releases, "companion");
        ASSERT_FALSE(slot.ticket.IsRegistered());
    }
    EXPECT_EQ(releases.order, std::vector<std::string>{"companion"});
    EXPECT_FALSE(watched.expired()) << "held by the test too";
    EXPECT_EQ(EntriesAt(kReleaseTick), 1u) << "the table is untouched";
    {
        // A slot that was reset, or never asked for anything, releases nothing.
        SequenceRequest empty;
        empty.Reset();
    }
    EXPECT_EQ(EntriesAt(kReleaseTick), 1u);
    kept.reset();
    EXPECT_TRUE(watched.expired());
}

}  // namespace
}  // namespace mrv
