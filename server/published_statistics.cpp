#include "published_statistics.h"

namespace kelvor::signal {

void PublishedStatistics::publish(const ServerStatistics& figures) {
    m_connections = figures.connections;
    m_desksOnline = figures.desksOnline;
    m_sessions = figures.sessions;
    m_malformedFrames = figures.malformedFrames;
    m_droppedMessages = figures.droppedMessages;
    m_malformedNodeMessages = figures.malformedNodeMessages;
    m_refusedProxyHeaders = figures.refusedProxyHeaders;
}

ServerStatistics PublishedStatistics::read() const {
    return {m_connections,     m_desksOnline,           m_sessions,           m_malformedFrames,
            m_droppedMessages, m_malformedNodeMessages, m_refusedProxyHeaders};
}

}  // namespace kelvor::signal
