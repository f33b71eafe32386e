/*
 * Shows the connection status as a coloured dot beside one line of text. render() chooses words
 * and colours from the shell's state, and paintEvent() later draws the dot from the stored colour,
 * placed by the label's geometry.
 */
#include "screens/connection_status_line.h"

#include "screens/desktop_shell_state.h"
#include "theme/fonts.h"
#include "theme/palette.h"
#include "widgets/elided_label.h"

#include <QHBoxLayout>
#include <QPainter>

namespace kelvor {

namespace {
constexpr int kDotSize = 8;
constexpr int kDotSpace = 18;
}  // namespace

ConnectionStatusLine::ConnectionStatusLine(QWidget* parent)
    : QWidget(parent), m_label(new ElidedLabel(QString(), this)) {
    setObjectName(QStringLiteral("connectionStatusLine"));
    m_label->setObjectName(QStringLiteral("connectionStatusText"));
    m_label->setFont(Fonts::ui(13, QFont::Medium));
    auto* layout = new QHBoxLayout(this);
    // The extra left margin makes room for the dot: the label starts at 16 + 18 = 34, so the dot
    // starts at 16.
    layout->setContentsMargins(16 + kDotSpace, 12, 16, 16);
    layout->addWidget(m_label);
}

QString ConnectionStatusLine::text() const {
    return m_label->text();
}

void ConnectionStatusLine::render(const DesktopShellState& state) {
    // A live connection outranks a dispute, whatever the other flag says.
    if (state.isConnected) {
        m_dotColour = palette::onlineGreen;
        m_label->setText(QStringLiteral("Ready to connect"));
        m_label->setTextColour(palette::secondaryText);
    } else if (state.deskIdDisputed) {
        m_dotColour = palette::dangerRed;
        m_label->setText(QStringLiteral("Desk ID claimed elsewhere"));
        m_label->setTextColour(palette::dangerRed);
    } else {
        m_dotColour = palette::connectingOrange;
        m_label->setText(QStringLiteral("Connecting..."));
        m_label->setTextColour(palette::connectingOrange);
    }
    setAccessibleName(m_label->text());
    // The dot is painted, not a widget, so a new colour needs its own repaint.
    update();
}

void ConnectionStatusLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_dotColour);
    const QRect labelRect = m_label->geometry();
    painter.drawEllipse(QRectF(labelRect.left() - kDotSpace, labelRect.center().y() - kDotSize / 2.0 + 0.5,
                               kDotSize, kDotSize));
}

}  // namespace kelvor
