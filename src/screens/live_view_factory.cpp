#include "screens/live_view_factory.h"

#include "screens/live_screen_view.h"

#include "services/call_session.h"
#include "services/caller_text.h"
#include "theme/fonts.h"
#include "theme/palette.h"
#include "widgets/card.h"
#include "widgets/elided_label.h"
#include "widgets/icon.h"

#include <QVBoxLayout>

#include <optional>

namespace kelvor {

namespace {

constexpr QSize kPlaceholderSize{860, 520};

// A centred line naming the other desk, cut to the panel however long the name.
ElidedLabel* centredLine(const QString& text, const QFont& font, const QColor& colour,
                         const QString& objectName) {
    auto* label = new ElidedLabel(text);
    label->setObjectName(objectName);
    label->setFont(font);
    label->setTextColour(colour);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Asks for its full size and is centred at it; the layout shrinks it when the dialog is smaller.
// Its wrapped lines must not trade its height for width, which would shrink it to the text.
class PlaceholderPanel : public Card {
public:
    QSize sizeHint() const override { return kPlaceholderSize; }
    bool hasHeightForWidth() const override { return false; }
};

}  // namespace

const LiveViewFactory& LiveViewFactory::instance() {
    static const LiveViewFactory factory = [] {
        LiveViewFactory views;
        // One line per kind: a kind's own view takes the placeholder's place on its line.
        views.add(protocol::AccessKind::RemoteDesktop,
                  [](CallSession& session) -> QWidget* { return new LiveScreenView(session); });
        views.add(protocol::AccessKind::SshTerminal, &LiveViewFactory::placeholder);
        views.add(protocol::AccessKind::SftpFileTransfer, &LiveViewFactory::placeholder);
        return views;
    }();
    return factory;
}

void LiveViewFactory::add(protocol::AccessKind kind, Maker maker) {
    m_makers.insert(kind, std::move(maker));
}

QWidget* LiveViewFactory::make(CallSession& session) const {
    const std::optional<protocol::AccessKind> kind =
        protocol::accessKindFromWire(session.state().inputs().protocol.toStdString());
    const auto maker = kind ? m_makers.constFind(*kind) : m_makers.cend();
    return maker != m_makers.cend() ? (*maker)(session) : placeholder(session);
}

QWidget* LiveViewFactory::placeholder(CallSession& session) {
    const RemoteSessionInputs& inputs = session.state().inputs();
    auto* panel = new PlaceholderPanel;
    panel->setObjectName(QStringLiteral("livePanel"));
    panel->setBackground(palette::raisedPanel);
    QVBoxLayout* content = panel->contentLayout();
    content->setSpacing(14);
    content->addStretch();
    content->addWidget(new Icon(QStringLiteral("monitor"), 72, palette::accentCyan), 0, Qt::AlignHCenter);
    const QString target = callerName(inputs.target);
    content->addWidget(centredLine(QStringLiteral("Live Session with ") + target, Fonts::ui(22, QFont::Bold),
                                   palette::white, QStringLiteral("liveTitle")));
    content->addWidget(centredLine(inputs.isHost
                                       ? QStringLiteral("Your desktop is being shared with ") + target
                                       : QStringLiteral("P2P WebRTC Data & Signaling Stream Active"),
                                   Fonts::ui(14), palette::secondaryText, QStringLiteral("liveSubtitle")));
    content->addStretch();

    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel, 0, Qt::AlignCenter);
    return view;
}

}  // namespace kelvor
