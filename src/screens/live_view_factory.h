#pragma once

#include <QHash>
#include <QString>

#include <functional>

class QWidget;

namespace kelvor {

class CallSession;

// What a live session shows, by its kind of access: one maker per kind, keyed by the kind's text
// as it travels ("Remote Desktop"). A kind without one, or a text no kind has, gets the
// placeholder panel.
class LiveViewFactory {
public:
    // Makes the view for a session that has gone live; the caller owns it.
    using Maker = std::function<QWidget*(CallSession& session)>;

    // The program's: every kind of access with its view.
    static const LiveViewFactory& instance();

    // The panel a live session shows while its kind has no view of its own.
    static QWidget* placeholder(CallSession& session);

    // A later registration for the same kind replaces the earlier one.
    void add(const QString& kind, Maker maker);
    QWidget* make(CallSession& session) const;

private:
    QHash<QString, Maker> m_makers;
};

}  // namespace kelvor
