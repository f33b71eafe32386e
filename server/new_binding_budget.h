#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelvor::signal {

inline constexpr std::size_t kDefaultNewIdsPerAddressPerHour = 30;
inline constexpr std::size_t kDefaultNewIdsPerHour = 1000;

// How many Desk IDs may be bound to a new key in an hour, by one source (an IPv4 address or an
// IPv6 /64, see sourceKey) and in all: without it one host binds IDs for good as fast as it can
// prove, and fills the disk. A limit of 0 is no limit.
class NewBindingBudget {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::hours kWindow{1};

    enum class Verdict { Allowed, SourceSpent, AllSpent };

    NewBindingBudget(std::size_t perSourcePerHour, std::size_t perHour);

    // Counts a new binding from the source if both budgets have room.
    Verdict spend(std::string_view source, TimePoint now);
    // Drops the counts of sources quiet for an hour, once an hour while any are kept.
    void expire(TimePoint now);
    std::optional<TimePoint> nextDeadline() const { return m_nextSweep; }
    // Sources with a new binding counted in the last hour, or not yet swept.
    std::size_t sourcesKept() const { return m_bySource.size(); }

private:
    // Times of the new bindings of the last hour, oldest first.
    using RecentTimes = std::vector<TimePoint>;
    static void trim(RecentTimes& recent, TimePoint now);

    std::size_t m_perSource;
    std::size_t m_perHour;
    std::unordered_map<std::string, RecentTimes> m_bySource;
    RecentTimes m_all;
    std::optional<TimePoint> m_nextSweep;
};

}  // namespace kelvor::signal
