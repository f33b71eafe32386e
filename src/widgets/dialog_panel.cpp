/*
 * Assembles a dialog from a header, a scrolling body and a row of actions, and shows it in the
 * ModalHost found for an anchor widget or, without a host, directly. The constructor stacks the
 * three parts in that order and leaves the body layout empty and the action row with just a
 * leading stretch. Closing follows the same fork: the host is asked first, and a plain close() is
 * the fallback. A separate helper makes tinted note boxes.
 */
#include "widgets/dialog_panel.h"

#include "theme/fonts.h"
#include "widgets/elided_label.h"
#include "widgets/icon.h"
#include "widgets/icon_button.h"
#include "widgets/modal_host.h"
#include "widgets/page_scroll.h"
#include "widgets/text_label.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvor {

namespace {

constexpr int kPadding = 24;
constexpr int kIconTileSide = 40;

// Qt asks installed factories for each class name up an object's inheritance chain, so classes
// derived from DialogPanel also get the dialog role. Null leaves the object to other factories.
QAccessibleInterface* accessibleDialog(const QString& className, QObject* object) {
    if (className == QLatin1String(DialogPanel::staticMetaObject.className())) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Dialog);
    }
    return nullptr;
}

// Asks for the whole body, so the dialog is as tall as its content until the window is shorter.
class BodyScroll : public QScrollArea {
public:
    // The stock hint is capped at a size derived from the font height, which would make long
    // bodies scroll even where the window has room.
    QSize sizeHint() const override {
        return widget() != nullptr ? widget()->sizeHint() : QScrollArea::sizeHint();
    }
    // Lets the layout shrink this area alone when height runs short; the content then scrolls.
    QSize minimumSizeHint() const override { return {0, 0}; }
};

// The result has no parent yet; the layout it is added to supplies one.
QWidget* iconFor(const DialogHeading& heading) {
    if (!heading.iconOnTile) {
        return new Icon(heading.iconName, 24, heading.iconColour);
    }
    auto* tile = new Card;
    tile->setBackground(palette::withOpacity(heading.iconColour, 0.12));
    tile->setBorderColour(QColor());
    tile->setRadius(10.0);
    tile->setFixedSize(kIconTileSide, kIconTileSide);
    tile->contentLayout()->setContentsMargins(0, 0, 0, 0);
    tile->contentLayout()->addWidget(new Icon(heading.iconName, 22, heading.iconColour), 0, Qt::AlignCenter);
    return tile;
}

}  // namespace

DialogPanel::DialogPanel(const DialogHeading& heading, QSize maximumSize, QWidget* parent)
    : Card(parent), m_body(new QVBoxLayout), m_actions(new QHBoxLayout) {
    // A static initialiser runs once, so the factory is installed with the first panel and not
    // again for later ones.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(accessibleDialog);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setAccessibleName(heading.title);
    setBackground(palette::raisedPanel);
    setRadius(16.0);
    setMaximumSize(maximumSize);
    setFocusPolicy(Qt::StrongFocus);

    QVBoxLayout* column = contentLayout();
    // No side margins here: header, body and actions each bring their own, so the scroll area
    // reaches the panel's edges.
    column->setContentsMargins(0, kPadding - 4, 0, kPadding - 4);
    column->setSpacing(16);

    // The widgets made below have no parent until addLayout() ties the header to the panel's
    // column.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(kPadding, 0, kPadding - 8, 0);
    header->setSpacing(12);
    header->addWidget(iconFor(heading), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new ElidedLabel(heading.title);
    title->setObjectName(QStringLiteral("dialogTitle"));
    title->setFont(Fonts::ui(17, QFont::Bold));
    texts->addWidget(title);
    if (!heading.caption.isEmpty()) {
        auto* caption = new ElidedLabel(heading.caption);
        caption->setObjectName(QStringLiteral("dialogCaption"));
        caption->setFont(Fonts::ui(12));
        caption->setTextColour(palette::mutedText);
        texts->addWidget(caption);
    }
    header->addLayout(texts, 1);
    auto* close = new IconButton(QStringLiteral("close"), QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("dialogCloseButton"));
    close->setIconColour(palette::secondaryText);
    // Goes through closeDialog() rather than close(), so that a hosting ModalHost takes part in
    // the closing.
    connect(close, &IconButton::clicked, this, &DialogPanel::closeDialog);
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);

    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("dialogBody"));
    body->setLayout(m_body);
    m_body->setContentsMargins(kPadding, 0, kPadding, 0);
    m_body->setSpacing(14);
    auto* scroll = new BodyScroll;
    scroll->setObjectName(QStringLiteral("dialogScroll"));
    // The panel's own colour shows through.
    setScrolledPage(scroll, body);
    // The only stretch in the column: extra height goes to the body, not to the header or actions.
    column->addWidget(scroll, 1);

    m_actions->setContentsMargins(kPadding, 4, kPadding, 0);
    m_actions->setSpacing(10);
    // Buttons added after this stretch line up at the right.
    m_actions->addStretch(1);
    column->addLayout(m_actions);
}

void DialogPanel::openOver(QWidget* anchor) {
    if (ModalHost* host = ModalHost::forWidget(anchor)) {
        host->open(this, true);
    } else {
        // Without a host, the close() in closeDialog() deletes the panel, so pointers to it must
        // not be used after that.
        setAttribute(Qt::WA_DeleteOnClose);
        show();
    }
}

void DialogPanel::closeDialog() {
    // False means that no host closed the panel, as when openOver() showed it directly.
    if (!ModalHost::closePanel(this)) {
        close();
    }
}

// The width is the maximum whatever the content asks for, and the height is capped: with a maximum
// of 480 x 600, content of 320 x 700 gives 480 x 600 and content of 320 x 400 gives 480 x 400. The
// constructor therefore needs a real limit for the width.
QSize DialogPanel::sizeHint() const {
    const QSize wanted = Card::sizeHint();
    return {maximumWidth(), std::min(wanted.height(), maximumHeight())};
}

// The tint colours only background and border; the icon stays cyan. The box is returned without a
// parent, for the caller to place in a layout.
QWidget* makeNoteBox(const QString& iconName, const QString& text, const QColor& tint) {
    auto* box = new Card;
    box->setBackground(palette::withOpacity(tint, 0.07));
    box->setBorderColour(palette::withOpacity(tint, 0.22));
    box->setRadius(10.0);
    box->contentLayout()->setContentsMargins(12, 10, 12, 10);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(new Icon(iconName, 18, palette::accentCyan), 0, Qt::AlignVCenter);
    QLabel* line = makeTextLabel(text, Fonts::ui(12), palette::secondaryText);
    line->setWordWrap(true);
    row->addWidget(line, 1);
    box->contentLayout()->addLayout(row);
    return box;
}

void DialogPanel::showEvent(QShowEvent* event) {
    Card::showEvent(event);
    // Tells assistive tools that a dialog has opened, each time the panel is shown. The event can
    // live on the stack because it is used only during the call.
    QAccessibleEvent opened(this, QAccessible::DialogStart);
    QAccessible::updateAccessibility(&opened);
}

}  // namespace kelvor
