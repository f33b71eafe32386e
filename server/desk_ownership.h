#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// Which key owns which Desk ID: the first key to register an ID keeps it until the ID goes unseen
// for releaseAfter. No I/O: every binding it makes or touches is handed to onChange, which stores it.
class DeskOwnership {
public:
    enum class Claim {
        Bound,    // the ID was free, or released, and is now this key's
        Owner,    // this key already owned it
        Refused,  // another key owns it; nothing changed
    };
    using ChangeHandler = std::function<void(const DeskBinding&)>;

    explicit DeskOwnership(std::chrono::days releaseAfter = kDefaultReleaseAfter,
                           std::vector<DeskBinding> bindings = {}, ChangeHandler onChange = {});

    Claim claim(const std::string& deskId, std::string_view publicKey, WallTime now);
    // The owner was seen (it left, say); nothing for an ID without a binding.
    void touch(const std::string& deskId, WallTime now);

    // The binding of this ID, or null.
    const DeskBinding* find(const std::string& deskId) const;
    std::size_t size() const { return m_bindings.size(); }

private:
    void changed(const DeskBinding& binding) const;

    std::chrono::days m_releaseAfter;
    std::unordered_map<std::string, DeskBinding> m_bindings;
    ChangeHandler m_onChange;
};

}  // namespace kelvor::signal
