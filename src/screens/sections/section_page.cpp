#include "screens/sections/section_page.h"

#include "screens/sections/card_arrangement.h"
#include "theme/fonts.h"
#include "theme/palette.h"
#include "widgets/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kelvor {

QVBoxLayout* makeScrollingPage(QWidget* section, const QString& pageName) {
    auto* page = new QWidget;
    page->setObjectName(pageName);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(kScreenMargin, kScreenMargin, kScreenMargin, kScreenMargin);
    column->setSpacing(20);

    auto* scroll = new QScrollArea(section);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(page);
    auto* fill = new QVBoxLayout(section);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(scroll);
    return column;
}

QWidget* makeSectionHeading(const SectionHeading& heading, QWidget* parent) {
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(makeTextLabel(heading.title, Fonts::ui(22, QFont::Bold), palette::white, header));
    QLabel* caption = makeTextLabel(heading.caption, Fonts::ui(13), palette::mutedText, header);
    caption->setObjectName(heading.captionName);
    caption->setWordWrap(true);
    texts->addWidget(caption);
    row->addLayout(texts, 1);
    if (heading.action != nullptr) {
        row->addWidget(heading.action, 0, Qt::AlignVCenter);
    }
    return header;
}

PillLook selectableLook(bool selected, const QColor& idleBackground, const QColor& idleBorder) {
    PillLook look;
    look.pixelSize = 13;
    look.radius = 8.0;
    look.weight = selected ? QFont::Bold : QFont::Medium;
    look.textColour = selected ? palette::white : palette::secondaryText;
    look.background = selected ? palette::primaryBlue : idleBackground;
    look.borderColour = selected ? QColor() : idleBorder;
    return look;
}

}  // namespace kelvor
