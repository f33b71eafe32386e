/*
 * Draws a filled button whose leading slot holds either a painted icon or a child Spinner of the
 * same size. contentLeft() centres slot and text as one block, and both paintEvent() and
 * placeSpinner() start from it, so the two agree. Whatever alters the text, font or size must
 * therefore place the spinner again, as setLabel(), changeEvent() and resizeEvent() do.
 */
#include "screens/sections/busy_button.h"

#include "theme/fonts.h"
#include "widgets/icon.h"
#include "widgets/spinner.h"

#include <QEvent>
#include <QPainter>

namespace kelvor {

namespace {
constexpr int kHeight = 44;
constexpr int kHorizontalPadding = 22;
constexpr int kLeadingSide = 18;
constexpr int kGap = 10;
constexpr double kRadius = 10.0;
constexpr int kTextPixelSize = 14;
}  // namespace

BusyButton::BusyButton(const QString& text, const QString& iconName, QWidget* parent)
    : PaintedButton(parent)
    , m_iconName(iconName)
    , m_spinner(new Spinner(palette::white, kLeadingSide, this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // setFont() sends a font change to changeEvent(), which moves the spinner, so the spinner has
    // to exist before this line.
    setFont(Fonts::ui(kTextPixelSize, QFont::DemiBold));
    setText(text);
    m_spinner->setLineWidth(2.0);
    // Lets clicks that land on the spinner reach the button beneath it.
    m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spinner->hide();
}

void BusyButton::setLabel(const QString& text, bool busy) {
    setText(text);
    m_busy = busy;
    m_spinner->setVisible(busy);
    // The hint depends on the text, so the layout must ask again; if it then resizes the button,
    // resizeEvent() corrects the spinner's place.
    updateGeometry();
    placeSpinner();
    update();
}

QSize BusyButton::sizeHint() const {
    return {2 * kHorizontalPadding + kLeadingSide + kGap + fontMetrics().horizontalAdvance(text()), kHeight};
}

// For a text 72 pixels wide the block is 18 + 10 + 72 = 100; at the hinted width of 144 it starts
// at (144 - 100) / 2 = 22, the horizontal padding.
double BusyButton::contentLeft() const {
    const int contentWidth = kLeadingSide + kGap + fontMetrics().horizontalAdvance(text());
    return (width() - contentWidth) / 2.0;
}

void BusyButton::placeSpinner() {
    m_spinner->move(static_cast<int>(contentLeft()), (height() - kLeadingSide) / 2);
}

void BusyButton::resizeEvent(QResizeEvent* event) {
    PaintedButton::resizeEvent(event);
    placeSpinner();
}

void BusyButton::changeEvent(QEvent* event) {
    PaintedButton::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        placeSpinner();
    }
}

void BusyButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette::primaryBlue;
    // Disabled wins over pressed, and pressed over hovered.
    if (!isEnabled()) {
        fill = palette::withOpacity(fill, 0.55);
    } else if (isDown()) {
        fill = fill.darker(115);
    } else if (hovered()) {
        fill = fill.lighter(112);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);

    const double left = contentLeft();
    if (!m_busy) {
        Icon::paint(painter, QRectF(left, (height() - kLeadingSide) / 2.0, kLeadingSide, kLeadingSide),
                    m_iconName, palette::white, kLeadingSide);
    }
    const double textLeft = left + kLeadingSide + kGap;
    painter.setPen(palette::white);
    painter.setFont(font());
    painter.drawText(QRectF(textLeft, 0, width() - textLeft, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text());
    if (showsFocusRing()) {
        paintFocusRing(painter, rect(), kRadius, palette::white);
    }
}

}  // namespace kelvor
