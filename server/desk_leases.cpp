#include "desk_leases.h"

#include <algorithm>

namespace kelvor::signal {

namespace {

DeskLeases::Action deskAction(DeskLeases::Action::Kind kind, const std::string& deskId,
                              ConnectionId connection, std::string text = {}) {
    DeskLeases::Action action;
    action.kind = kind;
    action.deskId = deskId;
    action.connection = connection;
    action.text = std::move(text);
    return action;
}

}  // namespace

DeskLeases::DeskLeases(Options options) : m_options(std::move(options)) {}

std::string DeskLeases::leaseKey(std::string_view deskId) {
    return "desk:" + std::string(deskId);
}

std::string DeskLeases::leaseTimeText() const {
    return std::to_string(m_options.leaseTime.count());
}

void DeskLeases::issue(Actions& actions, Step step, const std::string& deskId, std::vector<std::string> words,
                       TimePoint now) {
    const std::uint64_t ticket = m_nextTicket++;
    m_pending.emplace(ticket, Pending{step, deskId, now});
    Action action;
    action.kind = Action::Kind::Command;
    action.deskId = deskId;
    action.ticket = ticket;
    action.words = std::move(words);
    actions.push_back(std::move(action));
}

void DeskLeases::issueRenew(Actions& actions, const std::string& deskId, TimePoint now) {
    m_leases[deskId].renewing = true;
    issue(actions, Step::Renew, deskId,
          {"EVAL", std::string(kRenewScript), "1", leaseKey(deskId), m_options.nodeId, leaseTimeText()}, now);
}

void DeskLeases::issueRelease(Actions& actions, const std::string& deskId) {
    issue(actions, Step::Release, deskId,
          {"EVAL", std::string(kReleaseScript), "1", leaseKey(deskId), m_options.nodeId}, TimePoint{});
}

DeskLeases::Actions DeskLeases::claim(const std::string& deskId, ConnectionId connection, TimePoint now) {
    Actions actions;
    const auto [entry, added] = m_leases.try_emplace(deskId);
    entry->second.connection = connection;
    if (!added) {
        // Already ours (the desk came back to this node) or being claimed: that answer serves both.
        entry->second.leaving = false;
        if (entry->second.held) {
            actions.push_back(deskAction(Action::Kind::Registered, deskId, connection));
        }
        return actions;
    }
    issue(actions, Step::Claim, deskId,
          {"SET", leaseKey(deskId), m_options.nodeId, "NX", "PX", leaseTimeText()}, now);
    return actions;
}

DeskLeases::Actions DeskLeases::release(const std::string& deskId, ConnectionId connection) {
    Actions actions;
    const auto found = m_leases.find(deskId);
    // Not for a newer connection of the desk on this node.
    if (found == m_leases.end() || found->second.connection != connection) {
        return actions;
    }
    if (!found->second.held) {
        // A claim still under way is given back when its answer comes.
        found->second.leaving = true;
        return actions;
    }
    m_leases.erase(found);
    issueRelease(actions, deskId);
    return actions;
}

DeskLeases::Actions DeskLeases::renewDue(TimePoint now, std::size_t limit) {
    Actions actions;
    std::size_t issued = 0;
    for (auto& [deskId, lease] : m_leases) {
        if (issued == limit) {
            break;
        }
        if (lease.held && !lease.renewing && now >= renewalDue(lease)) {
            issueRenew(actions, deskId, now);
            ++issued;
        }
    }
    return actions;
}

DeskLeases::Actions DeskLeases::renewAll(TimePoint now) {
    Actions actions;
    for (auto& [deskId, lease] : m_leases) {
        if (lease.held && !lease.renewing) {
            issueRenew(actions, deskId, now);
        }
    }
    return actions;
}

void DeskLeases::registered(Actions& actions, const std::string& deskId, TimePoint sentAt) {
    const auto found = m_leases.find(deskId);
    if (found == m_leases.end() || found->second.leaving) {
        // The desk left while its claim was on the way: give back what the claim took.
        if (found != m_leases.end()) {
            m_leases.erase(found);
        }
        issueRelease(actions, deskId);
        return;
    }
    found->second.held = true;
    found->second.confirmedAt = sentAt;
    actions.push_back(deskAction(Action::Kind::Registered, deskId, found->second.connection));
}

void DeskLeases::refused(Actions& actions, const std::string& deskId, const RedisReply& reply) {
    const auto found = m_leases.find(deskId);
    if (found == m_leases.end()) {
        return;
    }
    const bool leaving = found->second.leaving;
    const ConnectionId connection = found->second.connection;
    m_leases.erase(found);
    if (leaving) {
        return;
    }
    actions.push_back(deskAction(Action::Kind::Refused, deskId, connection, "Redis is unreachable"));
    actions.push_back(deskAction(Action::Kind::Log, deskId, connection,
                                 "no lease for desk " + deskId + ": " + reply.describe()));
}

DeskLeases::Actions DeskLeases::reply(std::uint64_t ticket, const RedisReply& reply, TimePoint now) {
    Actions actions;
    const auto pendingEntry = m_pending.find(ticket);
    if (pendingEntry == m_pending.end()) {
        return actions;
    }
    const Pending pending = std::move(pendingEntry->second);
    m_pending.erase(pendingEntry);
    const std::string& deskId = pending.deskId;

    switch (pending.step) {
        case Step::Claim:
            if (reply.isStatus("OK")) {
                registered(actions, deskId, pending.sentAt);
            } else if (reply.kind == RedisReply::Kind::Nil) {
                // Held elsewhere, or by a copy of this desk that has not lapsed: the desk proved its key,
                // so it replaces that copy. GET says whose it was, in the same step.
                const auto found = m_leases.find(deskId);
                if (found != m_leases.end() && found->second.leaving) {
                    m_leases.erase(found);
                } else if (found != m_leases.end()) {
                    issue(actions, Step::TakeOver, deskId,
                          {"SET", leaseKey(deskId), m_options.nodeId, "PX", leaseTimeText(), "GET"}, now);
                }
            } else {
                refused(actions, deskId, reply);
            }
            break;
        case Step::TakeOver:
            if (reply.kind == RedisReply::Kind::Nil || reply.kind == RedisReply::Kind::String) {
                const std::string previous =
                    reply.kind == RedisReply::Kind::String ? reply.text : std::string();
                if (!previous.empty() && previous != m_options.nodeId) {
                    if (isNodeId(previous)) {
                        Action tell = deskAction(Action::Kind::CloseElsewhere, deskId, 0);
                        tell.node = previous;
                        actions.push_back(std::move(tell));
                    } else {
                        actions.push_back(deskAction(Action::Kind::Log, deskId, 0,
                                                     "the lease of desk " + deskId + " named no valid node"));
                    }
                }
                registered(actions, deskId, pending.sentAt);
            } else {
                refused(actions, deskId, reply);
            }
            break;
        case Step::Renew: {
            const auto found = m_leases.find(deskId);
            if (found == m_leases.end() || !found->second.held) {
                break;
            }
            found->second.renewing = false;
            const auto result = reply.number();
            if (result == 1) {
                found->second.confirmedAt = pending.sentAt;
                if (m_renewFailing) {
                    m_renewFailing = false;
                    actions.push_back(
                        deskAction(Action::Kind::Log, deskId, 0, "desk leases are renewed again"));
                }
            } else if (result == 0) {
                const ConnectionId connection = found->second.connection;
                m_leases.erase(found);
                actions.push_back(
                    deskAction(Action::Kind::CloseDesk, deskId, connection, "replaced on another node"));
            } else if (!m_renewFailing) {
                // Kept: the desk is still here, and the next sweep or renewAll takes the lease back.
                m_renewFailing = true;
                actions.push_back(deskAction(Action::Kind::Log, deskId, 0,
                                             "cannot renew desk leases: " + reply.describe()));
            }
            break;
        }
        case Step::Release:
            // A lease that was not released lapses on its own.
            break;
    }
    return actions;
}

std::optional<DeskLeases::TimePoint> DeskLeases::nextRenewal() const {
    std::optional<TimePoint> next;
    for (const auto& [deskId, lease] : m_leases) {
        if (lease.held && !lease.renewing) {
            const TimePoint due = renewalDue(lease);
            if (!next || due < *next) {
                next = due;
            }
        }
    }
    return next;
}

bool DeskLeases::holds(const std::string& deskId) const {
    const auto found = m_leases.find(deskId);
    return found != m_leases.end() && found->second.held;
}

std::size_t DeskLeases::heldCount() const {
    return static_cast<std::size_t>(
        std::count_if(m_leases.begin(), m_leases.end(), [](const auto& entry) { return entry.second.held; }));
}

}  // namespace kelvor::signal
