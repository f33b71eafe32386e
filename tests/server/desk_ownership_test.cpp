/*
 * Checks how a desk ID is bound to the first key that claims it, how that key is recognised again,
 * and when another key may take the ID over. The tests pass the wall time in by hand, so months go
 * by without waiting. Recorded collects the bindings that DeskOwnership reports through its change
 * handler, and the tests compare that list with what find returns.
 */
#include <gtest/gtest.h>

#include <vector>

#include "desk_ownership.h"

using kelvor::signal::DeskBinding;
using kelvor::signal::DeskOwnership;
using kelvor::signal::WallTime;
using Claim = DeskOwnership::Claim;
using std::chrono::days;

namespace {

// Far enough from the epoch that a binding can be dated before it, as with kStart - days{9}, and
// stay positive.
const WallTime kStart = WallTime{} + days{20000};

struct Recorded {
    std::vector<DeskBinding> changes;
    // The handler keeps a pointer to this object, so a Recorded must stay in place and outlive the
    // DeskOwnership that holds its handler. Declaring it first gives that order.
    DeskOwnership::ChangeHandler handler() {
        return [this](const DeskBinding& binding) {
            changes.push_back(binding);
        };
    }
};

TEST(DeskOwnership, TheFirstKeyBindsAndTheOwnerIsSeenAgain) {
    Recorded recorded;
    DeskOwnership ownership(days{180}, {}, recorded.handler());
    EXPECT_EQ(ownership.claim("824631908", "key-a", kStart), Claim::Bound);
    EXPECT_EQ(ownership.claim("824631908", "key-a", kStart + days{3}), Claim::Owner);
    ownership.touch("824631908", kStart + days{4});
    // No key holds this ID, so the touch must neither create a binding nor report a change.
    ownership.touch("111", kStart + days{4});

    const DeskBinding& binding = *ownership.find("824631908");
    EXPECT_EQ(binding.publicKey, "key-a");
    EXPECT_EQ(binding.firstSeen, kStart);
    EXPECT_EQ(binding.lastSeen, kStart + days{4});
    EXPECT_EQ(ownership.find("111"), nullptr);
    // One change each for the claim that bound, the owner's claim on day 3 and the touch on day 4.
    ASSERT_EQ(recorded.changes.size(), std::size_t{3});
    EXPECT_EQ(recorded.changes.back().lastSeen, kStart + days{4});
}

TEST(DeskOwnership, AnotherKeyIsRefusedUntilTheIdGoesUnseenForTheReleaseTime) {
    EXPECT_EQ(kelvor::signal::kDefaultReleaseAfter, days{180});
    struct Case {
        const char* name;
        std::chrono::system_clock::duration unseen;
        Claim expected;
    };
    for (const Case& row :
         {Case{"at once", {}, Claim::Refused},
          Case{"just short of the time", days{180} - std::chrono::seconds{1}, Claim::Refused},
          Case{"exactly the time", days{180}, Claim::Bound}, Case{"long after", days{4000}, Claim::Bound}}) {
        SCOPED_TRACE(row.name);
        Recorded recorded;
        // First seen is nine days before last seen, so a release time counted from first seen
        // would free the ID early and fail the second row.
        DeskOwnership ownership(kelvor::signal::kDefaultReleaseAfter,
                                {DeskBinding{"824631908", "key-a", kStart - days{9}, kStart}},
                                recorded.handler());
        const WallTime now = kStart + row.unseen;
        EXPECT_EQ(ownership.claim("824631908", "key-b", now), row.expected);
        const DeskBinding& binding = *ownership.find("824631908");
        if (row.expected == Claim::Refused) {
            EXPECT_EQ(binding.publicKey, "key-a");
            // A refused claim must not refresh last seen, or repeated tries by another key would
            // put the release off for ever.
            EXPECT_EQ(binding.lastSeen, kStart);
            EXPECT_TRUE(recorded.changes.empty());
        } else {
            // A released ID starts afresh: first seen is the new owner's.
            EXPECT_EQ(binding.publicKey, "key-b");
            EXPECT_EQ(binding.firstSeen, now);
            ASSERT_EQ(recorded.changes.size(), std::size_t{1});
            EXPECT_EQ(recorded.changes[0].publicKey, "key-b");
        }
    }
}

TEST(DeskOwnership, TheOwnerKeepsItsIdHoweverLongItWasAway) {
    DeskOwnership ownership(days{1}, {DeskBinding{"824631908", "key-a", kStart, kStart}});
    EXPECT_EQ(ownership.claim("824631908", "key-a", kStart + days{5000}), Claim::Owner);
    // The owner's claim has just moved last seen to day 5000, so the ID has been unseen for no
    // time at all against a release time of one day.
    EXPECT_EQ(ownership.claim("824631908", "key-b", kStart + days{5000}), Claim::Refused);
    EXPECT_EQ(ownership.size(), std::size_t{1});
}

}  // namespace
