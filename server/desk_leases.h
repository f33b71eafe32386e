#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "connection_id.h"
#include "node_id.h"
#include "redis_reply.h"

namespace kelvor::signal {

// The presence leases of the desks registered on this node, without I/O: each event says which
// Redis commands to issue and what to do with their answers. A lease is the key desk:<id> naming the
// node; it is set only while absent, renewed with the ping sweep and lapses on its own when its node
// dies. The same desk (its key proven already) registering on another node takes the lease over at
// once and the old node is told to close its copy, so a dead node's leases never hold a desk up.
class DeskLeases {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    // Three ping intervals: a lease outlives two late or failed renewals, and a dead node's desks
    // look online for at most this long to calls (which learn sooner that its channel is deaf).
    static constexpr std::chrono::milliseconds kDefaultLeaseTime{60000};
    // The ping interval.
    static constexpr std::chrono::milliseconds kDefaultRenewInterval{20000};

    struct Options {
        std::string nodeId;
        std::chrono::milliseconds leaseTime = kDefaultLeaseTime;
        std::chrono::milliseconds renewInterval = kDefaultRenewInterval;
    };

    struct Action {
        enum class Kind {
            // Issue `words` and hand the answer to reply() with `ticket`.
            Command,
            // The desk holds its lease: finish its registration.
            Registered,
            // Redis could not give the desk a lease: refuse the registration with `text`.
            Refused,
            // Another node holds the desk's lease now: close the desk here.
            CloseDesk,
            // The desk was on `node` until now: tell that node to close it.
            CloseElsewhere,
            Log,
        };
        Kind kind = Kind::Log;
        std::string deskId;
        // Which of this node's connections Registered, Refused and CloseDesk are about.
        ConnectionId connection = 0;
        std::uint64_t ticket = 0;
        std::vector<std::string> words;
        std::string node;
        std::string text;
    };
    using Actions = std::vector<Action>;

    // Renews the lease if it still names this node, takes it back if it lapsed; 1, or 0 when
    // another node holds it. KEYS[1] the lease, ARGV[1] the node, ARGV[2] the lease time in ms.
    static constexpr std::string_view kRenewScript =
        "local holder = redis.call('GET', KEYS[1]) "
        "if holder == ARGV[1] then redis.call('PEXPIRE', KEYS[1], ARGV[2]) return 1 end "
        "if not holder then redis.call('SET', KEYS[1], ARGV[1], 'PX', ARGV[2]) return 1 end "
        "return 0";
    // Deletes the lease only if it still names this node.
    static constexpr std::string_view kReleaseScript =
        "if redis.call('GET', KEYS[1]) == ARGV[1] then return redis.call('DEL', KEYS[1]) end return 0";

    explicit DeskLeases(Options options);

    static std::string leaseKey(std::string_view deskId);

    // A desk proved its key here on the connection: claim its lease; Registered or Refused follows
    // a reply. A newer connection of the same desk on this node takes the lease on.
    Actions claim(const std::string& deskId, ConnectionId connection, TimePoint now);
    // The connection is gone; nothing if the desk has a newer one here.
    Actions release(const std::string& deskId, ConnectionId connection);
    // The ping sweep, once a renew interval: renews every lease last confirmed half an interval ago
    // or more. A whole interval would skip a lease claimed just after the last sweep until the one
    // after next, 40 s old, when one more missed renewal would leave it 20 s.
    // At most `limit` of them, so that a sweep can send its renewals in slices; the rest stay due.
    Actions renewDue(TimePoint now, std::size_t limit = std::numeric_limits<std::size_t>::max());
    // Redis is back: renews every lease now, taking back those that lapsed meanwhile.
    Actions renewAll(TimePoint now);
    Actions reply(std::uint64_t ticket, const RedisReply& reply, TimePoint now);

    // When renewDue next has work, if ever.
    std::optional<TimePoint> nextRenewal() const;
    bool holds(const std::string& deskId) const;
    std::size_t heldCount() const;

private:
    enum class Step { Claim, TakeOver, Renew, Release };
    struct Lease {
        ConnectionId connection = 0;
        bool held = false;
        // When the last command that set or renewed it was sent: Redis keeps it at least a lease
        // time from then.
        TimePoint confirmedAt{};
        bool renewing = false;
        // Released while its claim was still under way.
        bool leaving = false;
    };
    struct Pending {
        Step step;
        std::string deskId;
        TimePoint sentAt;
    };

    void issue(Actions& actions, Step step, const std::string& deskId, std::vector<std::string> words,
               TimePoint now);
    void issueRenew(Actions& actions, const std::string& deskId, TimePoint now);
    void issueRelease(Actions& actions, const std::string& deskId);
    void registered(Actions& actions, const std::string& deskId, TimePoint sentAt);
    void refused(Actions& actions, const std::string& deskId, const RedisReply& reply);
    std::string leaseTimeText() const;
    TimePoint renewalDue(const Lease& lease) const { return lease.confirmedAt + m_options.renewInterval / 2; }

    const Options m_options;
    std::unordered_map<std::string, Lease> m_leases;
    std::unordered_map<std::uint64_t, Pending> m_pending;
    std::uint64_t m_nextTicket = 1;
    // One log line per run of failed renewals, not one per desk.
    bool m_renewFailing = false;
};

}  // namespace kelvor::signal
