/*
 * Stacks a two-coloured title, a subtitle and a row of badges in a column, over a picture that
 * covers the right part of the band. The text is placed by the layout, while the picture stays
 * outside it and gets its geometry by hand on each resize. That is what lets the two overlap.
 */
#include "screens/sections/connect/title_band.h"

#include "screens/sections/connect/hero_picture.h"
#include "theme/fonts.h"
#include "theme/palette.h"
#include "widgets/flow_layout.h"
#include "widgets/icon.h"
#include "widgets/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace kelvor {

namespace {

constexpr int kTitlePixelSize = 44;
constexpr int kSubtitlePixelSize = 16;
constexpr int kBadgeIconPixelSize = 22;
// Share of the band's width (from the right) that the picture covers.
constexpr double kPictureWidthShare = 0.65;

}  // namespace

// Hands over to the other constructor with the default picture, so the band is built in one place.
TitleBand::TitleBand(QWidget* parent) : TitleBand(HeroPicture::defaultImagePath(), parent) {}

TitleBand::TitleBand(const QString& pictureImagePath, QWidget* parent)
    : QWidget(parent), m_picture(new HeroPicture(pictureImagePath, this)) {
    setObjectName(QStringLiteral("titleBand"));
    // Painted first, so the text lies over it.
    m_picture->lower();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 24, 0, 24);
    column->setSpacing(10);

    // Two colours on one line: rich text keeps both runs in one label and one baseline.
    auto* title = new QLabel(this);
    title->setObjectName(QStringLiteral("productTitle"));
    title->setTextFormat(Qt::RichText);
    title->setFont(Fonts::ui(kTitlePixelSize, QFont::Black));
    // Both colours are filled in by a single arg() call, white for %1 and cyan for %2. The
    // non-breaking space keeps the two words from being split across lines.
    title->setText(
        QStringLiteral("<span style=\"color:%1\">Kelvor&nbsp;</span><span style=\"color:%2\">Atrium</span>")
            .arg(palette::white.name(), palette::accentCyan.name()));
    // The label's text is markup, so the plain name is given separately for screen readers.
    title->setAccessibleName(QStringLiteral("Kelvor Atrium"));
    column->addWidget(title);

    auto* subtitle = makeTextLabel(QStringLiteral("Connect to Windows, macOS and Linux. Work Anywhere."),
                                   Fonts::ui(kSubtitlePixelSize), palette::secondaryText, this);
    subtitle->setObjectName(QStringLiteral("productSubtitle"));
    // Lets the sentence break in a narrow band instead of forcing a minimum width on it.
    subtitle->setWordWrap(true);
    column->addWidget(subtitle);
    column->addSpacing(8);

    // Made without a parent; addLayout() below gives it to the column.
    auto* badges = new FlowLayout(nullptr, 28, 12);
    badges->addWidget(buildFeatureBadge(QStringLiteral("shield"), QStringLiteral("Secure"),
                                        QStringLiteral("End-to-End Encrypted"), this));
    badges->addWidget(buildFeatureBadge(QStringLiteral("bolt"), QStringLiteral("Fast"),
                                        QStringLiteral("Low Latency"), this));
    badges->addWidget(buildFeatureBadge(QStringLiteral("public"), QStringLiteral("Reliable"),
                                        QStringLiteral("Works Anywhere"), this));
    column->addLayout(badges);
}

// Static and independent of any band: the badge belongs to the given parent, and its icon and
// labels belong to the badge.
QWidget* TitleBand::buildFeatureBadge(const QString& iconName, const QString& label, const QString& caption,
                                      QWidget* parent) {
    auto* badge = new QWidget(parent);
    badge->setObjectName(QStringLiteral("featureBadge"));
    auto* row = new QHBoxLayout(badge);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new Icon(iconName, kBadgeIconPixelSize, palette::accentCyan, badge), 0, Qt::AlignVCenter);

    auto* lines = new QVBoxLayout;
    // No gap, so the label and its caption read as one block beside the icon.
    lines->setSpacing(0);
    lines->addWidget(makeTextLabel(label, Fonts::ui(14, QFont::Bold), palette::white, badge));
    lines->addWidget(makeTextLabel(caption, Fonts::ui(12), palette::secondaryText, badge));
    row->addLayout(lines);
    return badge;
}

void TitleBand::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The left edge comes from the rounded width, so the picture ends exactly at the band's right
    // edge. A band 1001 wide gives 650.65, rounded to 651, and a left edge of 350.
    const int pictureWidth = qRound(width() * kPictureWidthShare);
    m_picture->setGeometry(width() - pictureWidth, 0, pictureWidth, height());
}

}  // namespace kelvor
