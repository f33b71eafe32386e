/*
 * Builds the Redis commands that claim, stamp and copy Desk ID bindings, and turns the reply to a
 * claim into a verdict. Sending them is left to the caller. Times go out as whole milliseconds,
 * and the decisions are made inside the scripts, so the order of the words here must match the
 * KEYS and ARGV the scripts read.
 */
#include "shared_bindings.h"

namespace kelvor::signal {

namespace {

std::string millisecondsText(std::chrono::milliseconds time) {
    return std::to_string(time.count());
}

}  // namespace

SharedBindings::SharedBindings(Options options) : m_options(options) {}

std::string SharedBindings::bindingKey(std::string_view deskId) {
    return "binding:" + std::string(deskId);
}

std::string SharedBindings::sourceBudgetKey(std::string_view source) {
    return "new-ids:from:" + std::string(source);
}

std::int64_t SharedBindings::toMilliseconds(WallTime time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// With a release time of 30 days this gives 31. The claim script adds up the same two spans
// itself, so a change here must be made there too.
std::chrono::milliseconds SharedBindings::keptFor() const {
    return m_options.releaseAfter + kKeptPastRelease;
}

std::vector<std::string> SharedBindings::claimCommand(const DeskClaimRequest& request) const {
    const std::string now = std::to_string(toMilliseconds(request.now));
    // Unique to the claim: a Desk ID is bound anew at most once in a ms.
    std::string member = request.deskId + ":" + now;
    // The "4" tells Redis that four keys follow; the rest become ARGV, from publicKey as ARGV[1]
    // to member as ARGV[8].
    return {"EVAL",
            std::string(kClaimScript),
            "4",
            bindingKey(request.deskId),
            std::string(kReleasesHeldKey),
            sourceBudgetKey(request.source),
            std::string(kAllBudgetKey),
            request.publicKey,
            now,
            millisecondsText(m_options.releaseAfter),
            std::to_string(m_options.newIdsPerSourcePerHour),
            std::to_string(m_options.newIdsPerHour),
            millisecondsText(NewBindingBudget::kWindow),
            millisecondsText(kKeptPastRelease),
            std::move(member)};
}

ClaimVerdict SharedBindings::verdictOf(const RedisReply& reply) {
    using Claim = DeskOwnership::Claim;
    using Budget = NewBindingBudget::Verdict;
    // A reply without a number counts as 0 and falls to the default.
    switch (reply.number().value_or(0)) {
        case 1:
            return {Claim::Bound};
        case 2:
            return {Claim::Owner};
        case 3:
            return {Claim::Refused};
        // Held differs from Refused in that the release time has passed and only kReleasesHeldKey
        // stands in the way.
        case 4:
            return {Claim::Held};
        // The script's budget loop returns i + 2: KEYS[3], the source, gives 5 and KEYS[4], all,
        // gives 6.
        case 5:
            return {Claim::OverBudget, Budget::SourceSpent};
        case 6:
            return {Claim::OverBudget, Budget::AllSpent};
        default:
            // Unreachable, an error or nonsense: whether anything was written is unknown.
            return {Claim::Unstorable};
    }
}

std::vector<std::string> SharedBindings::stampCommand(const std::string& deskId, const std::string& publicKey,
                                                      WallTime seen) const {
    return {"EVAL",
            std::string(kStampScript),
            "1",
            bindingKey(deskId),
            publicKey,
            std::to_string(toMilliseconds(seen)),
            millisecondsText(keptFor())};
}

// A plain SET replaces a hold already running, so its time starts afresh. The scripts only test
// that the key exists, not its value. Redis refuses a time that is not positive.
std::vector<std::string> SharedBindings::holdReleasesCommand(std::chrono::milliseconds time) {
    return {"SET", std::string(kReleasesHeldKey), "1", "PX", millisecondsText(time)};
}

std::optional<std::vector<std::string>> SharedBindings::copyCommand(const DeskBinding& binding,
                                                                    WallTime now) const {
    // The copy script takes a point in time, unlike the stamp script, which adds a span itself. If
    // bindings are kept 31 days, one last seen 32 days ago yields no command.
    const WallTime expires = binding.lastSeen + keptFor();
    if (expires <= now) {
        return std::nullopt;
    }
    return std::vector<std::string>{"EVAL",
                                    std::string(kCopyScript),
                                    "1",
                                    bindingKey(binding.deskId),
                                    binding.publicKey,
                                    std::to_string(toMilliseconds(binding.firstSeen)),
                                    std::to_string(toMilliseconds(binding.lastSeen)),
                                    std::to_string(toMilliseconds(expires))};
}

}  // namespace kelvor::signal
