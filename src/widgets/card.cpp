/*
 * Paints a rounded panel with an optional border and builds the heading that goes on top of one.
 * The setters store a value and ask for a repaint, with no new layout, because the content margins
 * depend on neither colour nor radius. The heading is appended to the end of the column it is
 * given, so it has to be added before the content that belongs under it.
 */
#include "widgets/card.h"

#include "theme/fonts.h"
#include "theme/palette.h"
#include "widgets/elided_label.h"
#include "widgets/icon.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace kelvor {

namespace {
constexpr int kContentMargin = 20;
constexpr int kContentSpacing = 12;
}  // namespace

Card::Card(QWidget* parent)
    : QFrame(parent)
    , m_layout(new QVBoxLayout(this))
    , m_background(palette::surface)
    , m_borderColour(palette::border) {
    setObjectName(QStringLiteral("card"));
    setFrameShape(QFrame::NoFrame);
    m_layout->setContentsMargins(kContentMargin, kContentMargin, kContentMargin, kContentMargin);
    m_layout->setSpacing(kContentSpacing);
}

void Card::setBackground(const QColor& colour) {
    m_background = colour;
    update();
}

void Card::setBorderColour(const QColor& colour) {
    m_borderColour = colour;
    update();
}

void Card::setRadius(double radius) {
    m_radius = radius;
    update();
}

void Card::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(m_background);
    if (m_borderColour.isValid()) {
        painter.setPen(QPen(m_borderColour, 1.0));
    } else {
        // A new painter starts with a black pen, which would outline the panel.
        painter.setPen(Qt::NoPen);
    }
    // Half a pixel in, so the 1-pixel border lands on whole pixels.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(area, m_radius, m_radius);
}

// The column must already belong to a widget: otherwise parentWidget() is null and the icon and
// labels start without a parent.
ElidedLabel* addCardHeading(QVBoxLayout* column, const CardHeading& heading) {
    QWidget* parent = column->parentWidget();
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    if (!heading.iconName.isEmpty()) {
        row->addWidget(new Icon(heading.iconName, 22, heading.iconColour, parent));
    }
    auto* title = new ElidedLabel(heading.title, parent);
    title->setFont(Fonts::ui(heading.titlePixelSize, heading.titleWeight));
    // The title takes all spare width, which keeps the action at the right edge.
    row->addWidget(title, 1);
    if (heading.action != nullptr) {
        row->addWidget(heading.action);
    }
    // Joining the column also makes the column's widget the parent of the action, which then is
    // deleted with it.
    column->addLayout(row);

    if (!heading.caption.isEmpty()) {
        auto* caption = new ElidedLabel(heading.caption, parent);
        caption->setFont(Fonts::ui(13));
        caption->setTextColour(palette::mutedText);
        column->addWidget(caption);
    }
    return title;
}

}  // namespace kelvor
