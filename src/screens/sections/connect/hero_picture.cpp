#include "screens/sections/connect/hero_picture.h"

#include <QCoreApplication>
#include <QDir>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace kelvor {

namespace {
// Where along the picture's width (from its left) it reaches full strength.
constexpr double kFadeEnd = 0.6;
// The picture stays behind text, so it never shows at full strength.
constexpr double kStrongestOpacity = 0.75;
// Share of the height over which the top and bottom edges fade.
constexpr double kEdgeFade = 0.15;
}  // namespace

HeroPicture::HeroPicture(const QString& imagePath, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("heroPicture"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    if (imagePath.isEmpty() || !m_image.load(imagePath)) {
        return;
    }
    m_file = ImageFile(imagePath);
    m_hasPicture = true;
}

QString HeroPicture::defaultImagePath() {
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral("assets/images/hero_globe_bg.jpg"));
}

void HeroPicture::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_composed = QPixmap();
}

const QPixmap& HeroPicture::composed() {
    const qreal ratio = devicePixelRatioF();
    const QSize target = size() * ratio;
    if (!m_composed.isNull() || target.isEmpty()) {
        return m_composed;
    }
    if (m_image.isNull()) {
        m_image = m_file.toImage();
    }
    // Full height, right-aligned; a picture wider than the place loses its left part.
    const QImage scaled = m_image.scaledToHeight(target.height(), Qt::SmoothTransformation);
    m_image = QImage();
    const int shownWidth = std::min(scaled.width(), target.width());
    QImage piece = scaled.copy(scaled.width() - shownWidth, 0, shownWidth, target.height())
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&piece);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient fromLeft(0, 0, shownWidth, 0);
        fromLeft.setColorAt(0.0, Qt::transparent);
        fromLeft.setColorAt(kFadeEnd, QColor(0, 0, 0, qRound(255 * kStrongestOpacity)));
        fromLeft.setColorAt(1.0, QColor(0, 0, 0, qRound(255 * kStrongestOpacity)));
        painter.fillRect(piece.rect(), fromLeft);
        // Soft top and bottom edges, so the picture's own ground never shows as a box.
        QLinearGradient edges(0, 0, 0, target.height());
        edges.setColorAt(0.0, Qt::transparent);
        edges.setColorAt(kEdgeFade, Qt::black);
        edges.setColorAt(1.0 - kEdgeFade, Qt::black);
        edges.setColorAt(1.0, Qt::transparent);
        painter.fillRect(piece.rect(), edges);
    }
    // Only the picture is kept: the place left of it would be transparent, which paints nothing.
    m_composedLeft = (target.width() - shownWidth) / ratio;
    m_composed = QPixmap::fromImage(piece);
    m_composed.setDevicePixelRatio(ratio);
    return m_composed;
}

void HeroPicture::paintEvent(QPaintEvent* /*event*/) {
    if (!m_hasPicture) {
        return;
    }
    QPainter painter(this);
    const QPixmap& picture = composed();
    painter.drawPixmap(QPointF(m_composedLeft, 0), picture);
}

}  // namespace kelvor
