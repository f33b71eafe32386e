/*
 * Budgets new bindings over a sliding hour, per source and in total: a request drops expired
 * times, checks both limits, then records its time under each limit in force. A periodic sweep
 * removes sources with no times left.
 */
#include "new_binding_budget.h"

#include <algorithm>

namespace kelvor::signal {

NewBindingBudget::NewBindingBudget(std::size_t perSourcePerHour, std::size_t perHour)
    : m_perSource(perSourcePerHour), m_perHour(perHour) {}

NewBindingBudget::Verdict NewBindingBudget::spend(std::string_view source, TimePoint now) {
    RecentTimes* fromSource = nullptr;
    if (m_perSource != 0) {
        fromSource = &m_bySource[std::string(source)];
        trim(*fromSource, now);
        if (!m_nextSweep) {
            m_nextSweep = now + kWindow;
        }
        // Both limits are checked before either count grows, so a refused request uses up neither.
        // A source refused by the total may keep an empty entry until the sweep.
        if (fromSource->size() >= m_perSource) {
            return Verdict::SourceSpent;
        }
    }
    if (m_perHour != 0) {
        trim(m_all, now);
        if (m_all.size() >= m_perHour) {
            return Verdict::AllSpent;
        }
        m_all.push_back(now);
    }
    if (fromSource != nullptr) {
        fromSource->push_back(now);
    }
    return Verdict::Allowed;
}

void NewBindingBudget::expire(TimePoint now) {
    if (!m_nextSweep || now < *m_nextSweep) {
        return;
    }
    for (auto entry = m_bySource.begin(); entry != m_bySource.end();) {
        trim(entry->second, now);
        entry = entry->second.empty() ? m_bySource.erase(entry) : std::next(entry);
    }
    trim(m_all, now);
    m_nextSweep.reset();
    if (!m_bySource.empty()) {
        m_nextSweep = now + kWindow;
    }
}

void NewBindingBudget::trim(RecentTimes& recent, TimePoint now) {
    // Needs times in ascending order, as it cuts at the first one still inside the window. At
    // 10:00 a binding from 09:00 exactly is dropped and one from 09:01 stays.
    recent.erase(recent.begin(), std::find_if(recent.begin(), recent.end(),
                                              [&](TimePoint time) { return time > now - kWindow; }));
}

}  // namespace kelvor::signal
