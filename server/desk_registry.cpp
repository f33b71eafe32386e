#include "desk_registry.h"

#include <variant>

#include "protocol/desk_proof.h"
#include "protocol/frame_type.h"
#include "protocol/message_codec.h"
#include "protocol/message_types.h"
#include "protocol/refusals.h"
#include "source_key.h"

namespace kelvor::signal {

namespace {

constexpr std::uint16_t kInternalError = 1011;

}  // namespace

DeskRegistry::DeskRegistry(const RouterOptions& options, DeskOwnership& ownership, WallClockReader wallClock)
    : m_proofTimeout(options.proofTimeout)
    , m_claimsLeases(!options.nodeId.empty())
    , m_sharedBindings(options.sharedBindings)
    , m_serverNames(options.serverNames)
    , m_ownership(ownership)
    , m_wallClock(wallClock ? std::move(wallClock) : [] { return WallClock::now(); })
    , m_newIds(options.newIdsPerAddressPerHour, options.newIdsPerHour) {}

void DeskRegistry::start(TimePoint now) {
    m_ownership.holdReleases(true);
    m_inGrace = true;
    // Shared bindings expire in Redis, and their releases are held there.
    if (!m_sharedBindings) {
        m_nextRelease = now + kReleaseGrace;
    }
    m_nextStamp = now + kStampInterval;
}

void DeskRegistry::challenge(ConnectionId connection, const RegistrationRequest& request,
                             const std::string& sourceAddress, const LocalEndpoint& local, TimePoint now,
                             RouterActions& actions) {
    std::string nonce = protocol::randomNonce();
    if (nonce.empty()) {
        closeConnection(actions, connection, kInternalError, std::string(protocol::kServerError));
        logLine(actions, "desk " + request.deskId + " dropped on #" + std::to_string(connection) +
                             ": no random nonce for its challenge");
        return;
    }
    sendFrame(actions, connection, protocol::encode(protocol::Challenge{nonce}));
    m_proving.insert_or_assign(connection,
                               ProvingDesk{request, sourceAddress, local, std::move(nonce), std::nullopt});
    m_proofDeadlines.emplace_back(now + m_proofTimeout, connection);
}

std::optional<DeskRegistry::ValidProof> DeskRegistry::checkProof(ConnectionId connection,
                                                                 std::string_view frame,
                                                                 RouterActions& actions) {
    const auto proving = m_proving.find(connection);
    const std::string& deskId = proving->second.request.deskId;
    protocol::DeskMessage message = protocol::decodeDeskMessage(frame);
    auto* proof = std::get_if<protocol::Proof>(&message);
    if (proof == nullptr) {
        const bool malformedProof = std::holds_alternative<protocol::DecodeError>(message) &&
                                    protocol::frameType(frame) == protocol::kProofType;
        refuse(proving, std::string(malformedProof ? protocol::kInvalidProof : protocol::kExpectedProof),
               actions);
        return std::nullopt;
    }
    if (!proof->server) {
        refuse(proving, std::string(protocol::kOutdatedProof), actions);
        return std::nullopt;
    }
    if (!protocol::verifySignature(
            proof->publicKey,
            protocol::proofMessage(*proof->server, protocol::DeskId(deskId), proving->second.nonce),
            proof->signature)) {
        refuse(proving, std::string(protocol::kInvalidProof), actions);
        return std::nullopt;
    }
    // Signed for a name this server does not answer to: another server passed its challenge on,
    // or desks dial a name missing from --server-name.
    if (!answersTo(m_serverNames, proving->second.local, *proof->server)) {
        logLine(actions, "desk " + deskId + " on #" + std::to_string(connection) + " dialled " +
                             proof->server->host + ":" + std::to_string(proof->server->port) +
                             ", not a name of this server");
        refuse(proving, std::string(protocol::kProofForAnotherServer), actions);
        return std::nullopt;
    }
    ValidProof valid{std::move(proof->publicKey), std::nullopt};
    if (!replaceOnline(proving, valid.publicKey, valid.replaced, actions)) {
        return std::nullopt;
    }
    return valid;
}

bool DeskRegistry::replaceOnline(Proving::iterator proving, const std::string& publicKey,
                                 std::optional<ConnectionId>& replaced, RouterActions& actions) {
    const ConnectionId connection = proving->first;
    const std::string& deskId = proving->second.request.deskId;
    const auto online = m_connectionByDeskId.find(deskId);
    if (online == m_connectionByDeskId.end()) {
        return true;
    }
    // Online under another key can only mean that key owns it: a binding is never released while
    // its desk is online.
    if (m_desks.at(online->second).publicKey != publicKey) {
        refuse(proving, std::string(protocol::kDeskIdOwnedElsewhere), actions);
        return false;
    }
    closeConnection(actions, online->second, protocol::kReplacedCode,
                    std::string(protocol::kReplacedByNewerConnection));
    logLine(actions, "desk " + deskId + " on #" + std::to_string(online->second) + " replaced by #" +
                         std::to_string(connection));
    replaced = online->second;
    return true;
}

bool DeskRegistry::bind(ConnectionId connection, std::string publicKey, TimePoint now,
                        RouterActions& actions) {
    const auto proving = m_proving.find(connection);
    if (m_sharedBindings) {
        claimDesk(actions, connection,
                  {proving->second.request.deskId, publicKey, sourceKey(proving->second.sourceAddress),
                   m_wallClock()});
        proving->second.claimingKey = std::move(publicKey);
        return true;
    }
    NewBindingBudget::Verdict budget = NewBindingBudget::Verdict::Allowed;
    const auto mayBindNew = [&] {
        budget = m_newIds.spend(sourceKey(proving->second.sourceAddress), now);
        return budget == NewBindingBudget::Verdict::Allowed;
    };
    const DeskOwnership::Claim claim =
        m_ownership.claim(proving->second.request.deskId, publicKey, m_wallClock(), mayBindNew);
    if (!accept(proving, {claim, budget}, actions)) {
        return false;
    }
    goOnline(proving, std::move(publicKey), actions);
    return true;
}

DeskRegistry::ClaimOutcome DeskRegistry::claimed(ConnectionId connection, const ClaimVerdict& verdict,
                                                 RouterActions& actions) {
    const auto proving = m_proving.find(connection);
    if (proving == m_proving.end() || !proving->second.claimingKey || !accept(proving, verdict, actions)) {
        return {};
    }
    // The same desk may have registered here while this claim was on its way.
    ClaimOutcome outcome{true, std::nullopt};
    if (!replaceOnline(proving, *proving->second.claimingKey, outcome.replaced, actions)) {
        return {};
    }
    return outcome;
}

void DeskRegistry::finishClaim(ConnectionId connection, RouterActions& actions) {
    const auto proving = m_proving.find(connection);
    std::string publicKey = std::move(*proving->second.claimingKey);
    goOnline(proving, std::move(publicKey), actions);
}

bool DeskRegistry::isClaiming(ConnectionId connection) const {
    const auto proving = m_proving.find(connection);
    return proving != m_proving.end() && proving->second.claimingKey;
}

bool DeskRegistry::accept(Proving::iterator proving, const ClaimVerdict& verdict, RouterActions& actions) {
    switch (verdict.claim) {
        case DeskOwnership::Claim::Refused:
            refuse(proving, std::string(protocol::kDeskIdOwnedElsewhere), actions);
            return false;
        case DeskOwnership::Claim::Held:
            return deferBinding(proving, "its old owner may still come back after the start", actions);
        case DeskOwnership::Claim::Unstorable:
            return deferBinding(proving, "desk bindings cannot be stored", actions);
        case DeskOwnership::Claim::OverBudget:
            return deferBinding(proving,
                                verdict.budget == NewBindingBudget::Verdict::SourceSpent
                                    ? "new Desk IDs from " + sourceKey(proving->second.sourceAddress) +
                                          " used up for this hour"
                                    : std::string("new Desk IDs used up for this hour"),
                                actions);
        case DeskOwnership::Claim::Bound:
        case DeskOwnership::Claim::Owner:
            break;
    }
    return true;
}

void DeskRegistry::goOnline(Proving::iterator proving, std::string publicKey, RouterActions& actions) {
    const ConnectionId connection = proving->first;
    ProvingDesk proven = std::move(proving->second);
    m_proving.erase(proving);
    dropSettledDeadlines();
    OnlineDesk desk;
    desk.deskId = std::move(proven.request.deskId);
    desk.name = std::move(proven.request.name);
    desk.sourceAddress = std::move(proven.sourceAddress);
    desk.publicKey = std::move(publicKey);
    const std::string& deskId = m_desks.emplace(connection, std::move(desk)).first->second.deskId;
    m_connectionByDeskId.emplace(deskId, connection);
    if (m_claimsLeases) {
        claimLease(actions, connection, deskId);
    }
    sendFrame(
        actions, connection,
        protocol::encode(protocol::Registered{protocol::DeskId(deskId), std::to_string(m_desks.size())}));
    logLine(actions, "desk " + deskId + " registered on #" + std::to_string(connection) + " (" +
                         std::to_string(m_desks.size()) + " online)");
}

bool DeskRegistry::deferBinding(Proving::iterator proving, std::string_view why, RouterActions& actions) {
    refuse(proving, std::string(protocol::kTryAgainLater), actions, protocol::kTryAgainLaterCode, why);
    return false;
}

// The connection must have a desk online, or the lookup for the log line throws.
void DeskRegistry::dropForUnexpectedProof(ConnectionId connection, RouterActions& actions) {
    closeConnection(actions, connection, kPolicyViolation, std::string(protocol::kUnexpectedProof));
    logLine(actions, "desk " + m_desks.at(connection).deskId + " dropped on #" + std::to_string(connection) +
                         ": unexpected proof");
}

void DeskRegistry::refuse(Proving::iterator proving, std::string reason, RouterActions& actions,
                          std::uint16_t code, std::string_view why) {
    const ConnectionId connection = proving->first;
    logLine(actions, "desk " + proving->second.request.deskId + " refused on #" + std::to_string(connection) +
                         ": " + reason + (why.empty() ? "" : " (" + std::string(why) + ")"));
    closeConnection(actions, connection, code, std::move(reason));
    m_proving.erase(proving);
    dropSettledDeadlines();
}

void DeskRegistry::dropSettledDeadlines() {
    // Stops at the first connection still proving. With deadlines for 1, 2 and 3, settling 2
    // removes nothing; settling 1 then removes both. The front, which nextDeadline reports, thus
    // belongs to a connection still waiting.
    while (!m_proofDeadlines.empty() && !m_proving.contains(m_proofDeadlines.front().second)) {
        m_proofDeadlines.pop_front();
    }
}

bool DeskRegistry::disconnected(ConnectionId connection) {
    if (m_proving.erase(connection) != 0) {
        dropSettledDeadlines();
    }
    return m_desks.contains(connection);
}

void DeskRegistry::remove(ConnectionId connection, RouterActions& actions) {
    const auto desk = m_desks.find(connection);
    const std::string deskId = desk->second.deskId;
    if (m_sharedBindings) {
        stampSeen(actions, {deskId, desk->second.publicKey, {}, m_wallClock()});
    } else {
        m_ownership.leave(deskId, m_wallClock());
    }
    m_connectionByDeskId.erase(deskId);
    m_desks.erase(desk);
    logLine(actions, "desk " + deskId + " offline (" + std::to_string(m_desks.size()) + " online)");
}

void DeskRegistry::expire(TimePoint now, RouterActions& actions) {
    while (!m_proofDeadlines.empty() && m_proofDeadlines.front().first <= now) {
        const ConnectionId connection = m_proofDeadlines.front().second;
        m_proofDeadlines.pop_front();
        const auto proving = m_proving.find(connection);
        if (proving != m_proving.end()) {
            refuse(proving, std::string(protocol::kProofTimeout), actions);
        }
    }
    if (m_nextStamp && now >= *m_nextStamp) {
        if (m_sharedBindings) {
            stampOnline(actions);
        } else {
            m_ownership.stampHeld(m_wallClock());
        }
        m_nextStamp = now + kStampInterval;
    }
    if (m_nextRelease && now >= *m_nextRelease) {
        if (m_inGrace) {
            m_inGrace = false;
            m_ownership.holdReleases(false);
        }
        m_ownership.releaseUnseen(m_wallClock());
        m_nextRelease = now + kReleaseInterval;
    }
    m_newIds.expire(now);
}

void DeskRegistry::stampOnline(RouterActions& actions) {
    if (!m_sharedBindings) {
        return;
    }
    const WallTime seen = m_wallClock();
    for (const auto& [connection, desk] : m_desks) {
        stampSeen(actions, {desk.deskId, desk.publicKey, {}, seen});
    }
}

std::optional<DeskRegistry::TimePoint> DeskRegistry::nextDeadline() const {
    std::optional<TimePoint> next;
    const std::optional<TimePoint> firstProof =
        m_proofDeadlines.empty() ? std::nullopt : std::optional(m_proofDeadlines.front().first);
    for (const std::optional<TimePoint> due :
         {firstProof, m_nextStamp, m_nextRelease, m_newIds.nextDeadline()}) {
        if (due && (!next || *due < *next)) {
            next = due;
        }
    }
    return next;
}

const DeskRegistry::OnlineDesk* DeskRegistry::online(ConnectionId connection) const {
    const auto desk = m_desks.find(connection);
    return desk == m_desks.end() ? nullptr : &desk->second;
}

std::optional<ConnectionId> DeskRegistry::connectionOf(const std::string& deskId) const {
    const auto online = m_connectionByDeskId.find(deskId);
    if (online == m_connectionByDeskId.end()) {
        return std::nullopt;
    }
    return online->second;
}

}  // namespace kelvor::signal
