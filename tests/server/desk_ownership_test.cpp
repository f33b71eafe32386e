/*
 * Checks which key may claim a desk ID, when an unseen ID can pass to another key, and what is
 * written to the store along the way. Time is an argument of the calls, so months pass without
 * waiting. A successful claim makes the desk held; leave or leaveAll then saves its last-seen time
 * and drops it from the held ones. RecordedBindings sits between DeskOwnership and an in-memory
 * store, which lets the tests count lookups, inspect saves and make lookups fail.
 */
#include <gtest/gtest.h>

#include <vector>

#include "desk_ownership.h"

using kelvor::signal::DeskBinding;
using kelvor::signal::DeskOwnership;
using kelvor::signal::MemoryBindings;
using kelvor::signal::WallTime;
using Claim = DeskOwnership::Claim;
using std::chrono::days;

namespace {

// Far enough from the epoch that the tests can go back hundreds of days and stay after it.
const WallTime kStart = WallTime{} + days{20000};

// Memory bindings that keep every save, and can be made to fail a lookup.
class RecordedBindings final : public kelvor::signal::Bindings {
public:
    // The result says whether the lookup worked, not whether the ID was found: an unknown ID
    // succeeds and leaves binding empty. A forced failure returns before memory is asked, yet
    // still counts as a lookup.
    bool find(const std::string& deskId, std::optional<DeskBinding>& binding) override {
        ++lookups;
        return !lookupFails && memory.find(deskId, binding);
    }
    // Keeps repeated saves of one ID as separate entries, so tests can count writes and not just
    // see the last one.
    void save(const DeskBinding& binding) override {
        saves.push_back(binding);
        memory.save(binding);
    }
    void releaseUnseenSince(WallTime cutoff) override { memory.releaseUnseenSince(cutoff); }
    bool isFailing() const override { return memory.isFailing(); }

    // Reads memory directly, so looking at the result neither raises the lookup count nor is
    // stopped by lookupFails.
    std::optional<DeskBinding> stored(const std::string& deskId) {
        std::optional<DeskBinding> binding;
        memory.find(deskId, binding);
        return binding;
    }

    // Public so that tests can seed bindings here without them showing up in saves.
    MemoryBindings memory;
    std::vector<DeskBinding> saves;
    int lookups = 0;
    // Separate from memory.setFailing, under which lookups still work and a known owner is still
    // recognised.
    bool lookupFails = false;
};

TEST(DeskOwnership, TheFirstKeyBindsAndTheOwnerIsSeenAgain) {
    RecordedBindings bindings;
    DeskOwnership ownership(bindings, days{180});
    EXPECT_EQ(ownership.claim("824631908", "key-a", kStart), Claim::Bound);
    ownership.leave("824631908", kStart + days{1});
    EXPECT_EQ(ownership.claim("824631908", "key-a", kStart + days{3}), Claim::Owner);
    ownership.leave("824631908", kStart + days{4});
    // Nothing is held for an ID whose desk is not online.
    ownership.leave("111111111", kStart + days{4});

    const DeskBinding binding = *bindings.stored("824631908");
    EXPECT_EQ(binding.publicKey, "key-a");
    EXPECT_EQ(binding.firstSeen, kStart);
    EXPECT_EQ(binding.lastSeen, kStart + days{4});
    EXPECT_FALSE(bindings.stored("111111111"));
    // Two claims and two leaves write once each; the leave for the unknown ID writes nothing.
    ASSERT_EQ(bindings.saves.size(), std::size_t{4});
    EXPECT_EQ(ownership.heldCount(), std::size_t{0});
}

// Online desks are held: their bindings are stamped without a lookup, and only theirs.
TEST(DeskOwnership, HeldBindingsAreStampedAndForgottenWhenTheirDeskLeaves) {
    RecordedBindings bindings;
    DeskOwnership ownership(bindings);
    ownership.claim("100000001", "key-a", kStart);
    ownership.claim("100000002", "key-b", kStart);
    ownership.leave("100000002", kStart);
    // Taken after both claims, so any later lookup shows up as a difference.
    const int lookups = bindings.lookups;
    ownership.stampHeld(kStart + std::chrono::hours{1});
    EXPECT_EQ(bindings.stored("100000001")->lastSeen, kStart + std::chrono::hours{1});
    EXPECT_EQ(bindings.stored("100000002")->lastSeen, kStart);
    // The desk is still held, so its second claim is answered from the held binding, without going
    // to the store.
    EXPECT_EQ(ownership.claim("100000001", "key-a", kStart + std::chrono::hours{2}), Claim::Owner);
    EXPECT_EQ(bindings.lookups, lookups);
    // held gives a null pointer for a desk that has left, although its binding is still stored.
    ASSERT_NE(ownership.held("100000001"), nullptr);
    EXPECT_EQ(ownership.held("100000002"), nullptr);
    // At a stop, desks whose ends were never reported are let go, stamped.
    ownership.leaveAll(kStart + std::chrono::hours{3});
    EXPECT_EQ(ownership.heldCount(), std::size_t{0});
    EXPECT_EQ(bindings.stored("100000001")->lastSeen, kStart + std::chrono::hours{3});
}

TEST(DeskOwnership, AnotherKeyIsRefusedUntilTheIdGoesUnseenForTheReleaseTime) {
    EXPECT_EQ(kelvor::signal::kDefaultReleaseAfter, days{180});
    struct Case {
        const char* name;
        // Time between the stored last-seen moment, kStart, and the rival key's claim.
        std::chrono::system_clock::duration unseen;
        Claim expected;
    };
    // The limit is inclusive: one second short of 180 days the ID still belongs to key-a, and at
    // exactly 180 days key-b gets it.
    for (const Case& row :
         {Case{"at once", {}, Claim::Refused},
          Case{"just short of the time", days{180} - std::chrono::seconds{1}, Claim::Refused},
          Case{"exactly the time", days{180}, Claim::Bound}, Case{"long after", days{4000}, Claim::Bound}}) {
        SCOPED_TRACE(row.name);
        RecordedBindings bindings;
        // Seeded past the recorder, so saves holds only what the claim itself writes.
        bindings.memory.save(DeskBinding{"824631908", "key-a", kStart - days{9}, kStart});
        DeskOwnership ownership(bindings);
        const WallTime now = kStart + row.unseen;
        EXPECT_EQ(ownership.claim("824631908", "key-b", now), row.expected);
        const DeskBinding binding = *bindings.stored("824631908");
        if (row.expected == Claim::Refused) {
            EXPECT_EQ(binding.publicKey, "key-a");
            EXPECT_EQ(binding.lastSeen, kStart);
            // A refused claim must write nothing. If it moved last seen, repeated attempts with a
            // wrong key would keep putting off the release.
            EXPECT_TRUE(bindings.saves.empty());
        } else {
            // A released ID starts afresh: first seen is the new owner's.
            EXPECT_EQ(binding.publicKey, "key-b");
            EXPECT_EQ(binding.firstSeen, now);
            ASSERT_EQ(bindings.saves.size(), std::size_t{1});
        }
    }
}

// The release time only lets another key in; it does not expire the owner. The owner's claim after
// 5000 days also renews last seen, so key-b is refused at that same moment despite the release
// time of one day.
TEST(DeskOwnership, TheOwnerKeepsItsIdHoweverLongItWasAway) {
    RecordedBindings bindings;
    bindings.memory.save(DeskBinding{"824631908", "key-a", kStart, kStart});
    DeskOwnership ownership(bindings, days{1});
    EXPECT_EQ(ownership.claim("824631908", "key-a", kStart + days{5000}), Claim::Owner);
    EXPECT_EQ(ownership.claim("824631908", "key-b", kStart + days{5000}), Claim::Refused);
    EXPECT_EQ(bindings.memory.size(), std::size_t{1});
}

// What cannot be bound for now is deferred, and nothing changes; owners are served throughout.
TEST(DeskOwnership, NewBindingsWaitForTheStoreTheBudgetAndTheEndOfHeldReleases) {
    // This owner was last seen 200 days ago, past the default 180, so another key could take the
    // ID unless something holds it back.
    const auto withOwner = [](RecordedBindings& bindings) {
        bindings.memory.save(DeskBinding{"100000001", "key-a", kStart - days{400}, kStart - days{200}});
    };
    {
        SCOPED_TRACE("the store fails");
        RecordedBindings bindings;
        withOwner(bindings);
        bindings.memory.setFailing(true);
        DeskOwnership ownership(bindings);
        // A fresh ID and a releasable one are both put off, as either would need a new binding
        // saved. The owner needs none and gets in.
        EXPECT_EQ(ownership.claim("100000002", "key-b", kStart), Claim::Unstorable);
        EXPECT_EQ(ownership.claim("100000001", "key-c", kStart), Claim::Unstorable);
        EXPECT_EQ(ownership.claim("100000001", "key-a", kStart), Claim::Owner);
        bindings.memory.setFailing(false);
        EXPECT_EQ(ownership.claim("100000002", "key-b", kStart), Claim::Bound);
    }
    {
        SCOPED_TRACE("a lookup fails, for a fresh ID and a bound one");
        RecordedBindings bindings;
        withOwner(bindings);
        bindings.lookupFails = true;
        DeskOwnership ownership(bindings);
        EXPECT_EQ(ownership.claim("100000002", "key-b", kStart), Claim::Unstorable);
        // Without an answer from the store the owner can't be told from a stranger, so here even
        // the right key has to wait.
        EXPECT_EQ(ownership.claim("100000001", "key-a", kStart), Claim::Unstorable);
        EXPECT_TRUE(bindings.saves.empty());
    }
    {
        SCOPED_TRACE("over budget; the owner is never asked about");
        RecordedBindings bindings;
        withOwner(bindings);
        DeskOwnership ownership(bindings);
        int asked = 0;
        // Plays a spent budget and counts how often it is consulted.
        const auto refuse = [&] {
            ++asked;
            return false;
        };
        EXPECT_EQ(ownership.claim("100000002", "key-b", kStart, refuse), Claim::OverBudget);
        EXPECT_EQ(ownership.claim("100000001", "key-a", kStart, refuse), Claim::Owner);
        // Only the fresh ID asked. An owner coming back must not use up the allowance for new
        // bindings.
        EXPECT_EQ(asked, 1);
        EXPECT_FALSE(bindings.stored("100000002"));
    }
    {
        SCOPED_TRACE("releases held");
        RecordedBindings bindings;
        withOwner(bindings);
        DeskOwnership ownership(bindings);
        ownership.holdReleases(true);
        // key-b would be bound here if releases were not on hold; Held tells that apart from a
        // plain refusal.
        EXPECT_EQ(ownership.claim("100000001", "key-b", kStart), Claim::Held);
        // The sweep respects the hold as well, so the overdue binding survives it.
        ownership.releaseUnseen(kStart);
        EXPECT_TRUE(bindings.stored("100000001"));
        // A fresh ID is no release.
        EXPECT_EQ(ownership.claim("100000002", "key-b", kStart), Claim::Bound);
        ownership.holdReleases(false);
        // With the hold lifted the same sweep drops the ID unseen for 200 days and keeps the one
        // bound at kStart.
        ownership.releaseUnseen(kStart);
        EXPECT_FALSE(bindings.stored("100000001"));
        EXPECT_TRUE(bindings.stored("100000002"));
    }
}

}  // namespace
