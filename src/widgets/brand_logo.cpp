/*
 * Builds a row from a painted square and two stacked text lines. The constructor loads the image
 * first, because the square takes its own copy of the pixmap when it is made and would not see a
 * later load. On each paint the square draws its glow, then either the clipped image or, with a
 * null pixmap, the gradient and letter.
 */
#include "widgets/brand_logo.h"

#include "theme/fonts.h"
#include "theme/palette.h"
#include "widgets/text_label.h"

#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVBoxLayout>

namespace kelvor {

namespace {

constexpr int kMarkSide = 32;
constexpr double kMarkRadius = 8.0;
// Room around the square for the glow, which spreads mostly downwards.
constexpr int kGlowMargin = 6;
constexpr int kGlowDrop = 5;
constexpr int kWordPixelSize = 16;
constexpr double kWordSpacing = 2.5;
constexpr int kEditionPixelSize = 10;
constexpr double kEditionSpacing = 3.5;

// The square itself: painted, because the image is clipped to its rounded corners.
class LogoMark : public QWidget {
public:
    LogoMark(const QPixmap& image, QWidget* parent) : QWidget(parent), m_image(image) {
        setObjectName(QStringLiteral("brandMark"));
        // 32 + 2 * 6 = 44 pixels a side: a widget cannot paint outside its own rectangle, so the
        // glow's room has to be part of its size.
        setFixedSize(kMarkSide + 2 * kGlowMargin, kMarkSide + 2 * kGlowMargin);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        const QRectF square(kGlowMargin, kGlowMargin, kMarkSide, kMarkSide);

        // Centre (22, 22 + 5) = (22, 27) and radius 24: the glow starts at y = 3 above, while
        // below it would run to y = 51, so the widget's edge at 44 ends it in its faint outer
        // part.
        QRadialGradient glow(square.center() + QPointF(0, kGlowDrop), kMarkSide * 0.75);
        glow.setColorAt(0.0, palette::withOpacity(palette::accentCyan, 0.35));
        glow.setColorAt(0.6, palette::withOpacity(palette::accentCyan, 0.10));
        glow.setColorAt(1.0, palette::withOpacity(palette::accentCyan, 0.0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawRect(rect());

        QPainterPath rounded;
        rounded.addRoundedRect(square, kMarkRadius, kMarkRadius);
        if (!m_image.isNull()) {
            // The clip stays on for the rest of this painter's life, so it is set after the glow,
            // which must spread beyond the square.
            painter.setClipPath(rounded);
            painter.drawPixmap(square.topLeft(), scaledImage());
            return;
        }
        QLinearGradient gradient(square.bottomLeft(), square.topRight());
        gradient.setColorAt(0.0, palette::primaryBlue);
        gradient.setColorAt(1.0, palette::accentCyan);
        painter.fillPath(rounded, gradient);
        // The glow was drawn with NoPen, and text drawn without a pen does not appear.
        painter.setPen(palette::white);
        painter.setFont(Fonts::ui(18, QFont::Black));
        painter.drawText(square, Qt::AlignCenter, QStringLiteral("K"));
    }

private:
    // Scaled once per device pixel ratio rather than on every paint.
    const QPixmap& scaledImage() {
        const qreal ratio = devicePixelRatioF();
        // The ratio can change while the widget lives, for example when its window moves to
        // another screen, so the cached copy is checked against the current one.
        if (m_scaled.isNull() || !qFuzzyCompare(m_scaled.devicePixelRatio(), ratio)) {
            // At ratio 1.5 the copy is 48 x 48 device pixels; giving it the same ratio makes it
            // cover 32 x 32 logical pixels again. An image that is not square is stretched to fit.
            const int side = qRound(kMarkSide * ratio);
            m_scaled = m_image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            m_scaled.setDevicePixelRatio(ratio);
        }
        return m_scaled;
    }

    QPixmap m_image;
    QPixmap m_scaled;
};

QLabel* makeLine(const QString& text, const QString& objectName, int pixelSize, double spacing,
                 const QColor& colour, QWidget* parent) {
    QFont font = Fonts::ui(pixelSize, QFont::Black);
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    QLabel* label = makeTextLabel(text, font, colour, parent);
    label->setObjectName(objectName);
    return label;
}

}  // namespace

BrandLogo::BrandLogo(QWidget* parent) : BrandLogo(defaultImagePath(), parent) {}

BrandLogo::BrandLogo(const QString& imagePath, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("brandLogo"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // An empty path leaves the pixmap null, just as a failed load does, and so selects the
    // fallback mark.
    if (!imagePath.isEmpty()) {
        m_image.load(imagePath);
    }

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // 10 - 6 = 4: the mark already brings a 6-pixel margin on its right, so 10 pixels are seen
    // between square and text.
    row->setSpacing(10 - kGlowMargin);
    row->addWidget(new LogoMark(m_image, this), 0, Qt::AlignVCenter);

    auto* lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    lines->addWidget(makeLine(QStringLiteral("KELVOR"), QStringLiteral("brandWord"), kWordPixelSize,
                              kWordSpacing, palette::white, this));
    lines->addWidget(makeLine(QStringLiteral("ATRIUM"), QStringLiteral("brandEdition"), kEditionPixelSize,
                              kEditionSpacing, palette::accentCyan, this));
    row->addLayout(lines);
    // Works only after addLayout(), since the row looks for the layout among its own items.
    row->setAlignment(lines, Qt::AlignVCenter);
}

QString BrandLogo::defaultImagePath() {
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral("assets/images/kelvor_logo.png"));
}

}  // namespace kelvor
