#pragma once

#include "protocol/access_kind.h"

#include <QHash>

#include <functional>

class QWidget;

namespace kelvor {

class CallSession;

// What a live session shows, by its kind of access: one maker per kind. A kind without one, or a
// session whose kind text names no kind, gets the placeholder panel.
class LiveViewFactory {
public:
    // Makes the view for a session that has gone live; the caller owns it.
    using Maker = std::function<QWidget*(CallSession& session)>;

    // The program's: every kind of access with its view.
    static const LiveViewFactory& instance();

    // The panel a live session shows while its kind has no view of its own.
    static QWidget* placeholder(CallSession& session);

    // A later registration for the same kind replaces the earlier one.
    void add(protocol::AccessKind kind, Maker maker);
    QWidget* make(CallSession& session) const;

private:
    QHash<protocol::AccessKind, Maker> m_makers;
};

}  // namespace kelvor
