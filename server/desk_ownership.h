#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "new_binding_budget.h"

namespace kelvor::signal {

using WallClock = std::chrono::system_clock;
using WallTime = WallClock::time_point;

// A Desk ID and the public key that owns it.
struct DeskBinding {
    std::string deskId;
    std::string publicKey;
    WallTime firstSeen;
    WallTime lastSeen;
};

inline constexpr std::chrono::days kDefaultReleaseAfter{180};
inline constexpr std::chrono::days kMinReleaseAfter{1};
inline constexpr std::chrono::days kMaxReleaseAfter{36500};

// Where the bindings are kept, asked for one at a time so that bindings nobody uses cost no memory.
class Bindings {
public:
    virtual ~Bindings() = default;
    // The binding of this ID as last saved, written yet or not, or nothing when it has none; false
    // when it could not be looked up.
    virtual bool find(const std::string& deskId, std::optional<DeskBinding>& binding) = 0;
    // Keeps the binding, or queues it to be kept; a later one for the same ID replaces it.
    virtual void save(const DeskBinding& binding) = 0;
    // Drops every binding last seen before the cutoff, whenever that can be done.
    virtual void releaseUnseenSince(WallTime cutoff) = 0;
    // True from a failed write until one succeeds: a binding made now might be lost.
    virtual bool isFailing() const = 0;
};

// Bindings for this process only: for tests, and a server without a data folder.
class MemoryBindings final : public Bindings {
public:
    bool find(const std::string& deskId, std::optional<DeskBinding>& binding) override;
    void save(const DeskBinding& binding) override;
    void releaseUnseenSince(WallTime cutoff) override;
    bool isFailing() const override { return m_failing; }

    // Tests make the store fail, and recover.
    void setFailing(bool failing) { m_failing = failing; }
    std::size_t size() const { return m_bindings.size(); }

private:
    std::unordered_map<std::string, DeskBinding> m_bindings;
    bool m_failing = false;
};

// Which key owns which Desk ID: the first key to register an ID keeps it until the ID goes unseen
// for releaseAfter. No I/O of its own: it asks the bindings for what it needs and hands them every
// binding it makes or touches. The bindings of online desks are held, to be stamped as seen.
class DeskOwnership {
public:
    enum class Claim {
        Bound,    // the ID was free, or released, and is now this key's
        Owner,    // this key already owned it
        Refused,  // another key owns it; nothing changed
        // Not bound for now, nothing changed: the desk may try again later.
        Held,        // the ID is due for release, but releases are held
        Unstorable,  // the store is failing, and the binding could be lost
        OverBudget,  // the new binding check said no
    };
    // Asked before an ID is bound to a new key, and counts it; false when it is over budget.
    using NewBindingCheck = std::function<bool()>;

    // Both outlive the ownership.
    explicit DeskOwnership(Bindings& bindings, std::chrono::days releaseAfter = kDefaultReleaseAfter);

    // On Bound and Owner the binding is held until leave.
    Claim claim(const std::string& deskId, std::string_view publicKey, WallTime now,
                const NewBindingCheck& mayBindNew = {});
    // The desk of a held binding went offline: it is stamped as seen and no longer held.
    void leave(const std::string& deskId, WallTime now);
    // Stamps every held binding as seen, so that a crash loses at most the time since.
    void stampHeld(WallTime now);
    // The server stopped: every held binding is stamped and no longer held, whether or not its
    // connection reported its end in time.
    void leaveAll(WallTime now);
    // While held, no ID goes to another key and nothing is dropped for being unseen: a desk that
    // was online when the server last stopped has an old last seen and needs time to come back.
    void holdReleases(bool held) { m_releasesHeld = held; }
    // Drops the bindings unseen for releaseAfter, unless releases are held.
    void releaseUnseen(WallTime now);

    // The held binding of this ID (its desk is online), or null.
    const DeskBinding* held(const std::string& deskId) const;
    std::size_t heldCount() const { return m_held.size(); }
    std::chrono::days releaseAfter() const { return m_releaseAfter; }

private:
    Bindings& m_bindings;
    std::chrono::days m_releaseAfter;
    std::unordered_map<std::string, DeskBinding> m_held;
    bool m_releasesHeld = false;
};

// One claim of a Desk ID, as a cluster node hands it to Redis.
struct DeskClaimRequest {
    std::string deskId;
    std::string publicKey;
    // Whose new-ID budget a new binding spends (see sourceKey).
    std::string source;
    WallTime now;
};

// What a claim came to; budget says which budget was spent when the claim is OverBudget.
struct ClaimVerdict {
    DeskOwnership::Claim claim = DeskOwnership::Claim::Unstorable;
    NewBindingBudget::Verdict budget = NewBindingBudget::Verdict::Allowed;
};

}  // namespace kelvor::signal
