/*
 * Provides the building blocks that section screens share: a heading, a scrolling page, a search
 * box and the look of selectable pills. makeScrollingPage() creates the page and its column, hands
 * the page to setScrollingPage(), and returns the column for the caller to fill. The functions
 * keep nothing, so the caller holds on to whatever it needs later.
 */
#include "screens/sections/section_page.h"

#include "screens/sections/card_arrangement.h"
#include "theme/fonts.h"
#include "theme/palette.h"
#include "widgets/card.h"
#include "widgets/icon.h"
#include "widgets/page_scroll.h"
#include "widgets/split_row.h"
#include "widgets/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kelvor {

// The returned widget has no parent yet, so the caller must place it in a layout or own it.
// Without controls the text block is returned by itself, with no SplitRow around it.
QWidget* makeSectionHeading(const QString& title, const QString& subtitle, const QList<QWidget*>& controls,
                            const QString& subtitleName) {
    auto* texts = new QWidget;
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(makeTextLabel(title, Fonts::ui(28, QFont::Bold), palette::white));
    QLabel* caption = makeTextLabel(subtitle, Fonts::ui(14), palette::mutedText);
    caption->setObjectName(subtitleName);
    caption->setWordWrap(true);
    column->addWidget(caption);
    if (controls.isEmpty()) {
        return texts;
    }
    auto* tools = new QWidget;
    auto* row = new QHBoxLayout(tools);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    for (QWidget* control : controls) {
        row->addWidget(control, 0, Qt::AlignVCenter);
    }
    auto* heading = new SplitRow(texts, tools);
    heading->setSpacing(12, 16);
    return heading;
}

// The section must not have a layout yet, because a QWidget accepts only one and this function
// installs it.
void setScrollingPage(QWidget* section, QWidget* page, const QString& scrollObjectName) {
    auto* scroll = new QScrollArea(section);
    scroll->setObjectName(scrollObjectName);
    setScrolledPage(scroll, page);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
}

QVBoxLayout* makeScrollingPage(QWidget* section, const QString& pageName) {
    auto* page = new QWidget;
    page->setObjectName(pageName);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(kScreenMargin, kScreenMargin, kScreenMargin, kScreenMargin);
    column->setSpacing(20);
    // The scroll area's object name derives from the page's: "devicesPage" would give
    // "devicesPageScroll".
    setScrollingPage(section, page, pageName + QStringLiteral("Scroll"));
    return column;
}

SearchBox makeSearchBox(const QString& fieldName, QWidget* parent) {
    auto* box = new Card(parent);
    box->setObjectName(QStringLiteral("searchBox"));
    box->setRadius(8);
    // Created without a parent; addLayout() below hands it to the card's content layout.
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(new Icon(QStringLiteral("search"), 18, palette::mutedText, box));
    auto* field = new QLineEdit(box);
    field->setObjectName(fieldName);
    field->setFrame(false);
    field->setFont(Fonts::ui(13));
    const QString hint = QStringLiteral("Search devices...");
    field->setPlaceholderText(hint);
    // The placeholder disappears once text is typed, so the hint is also set as the accessible
    // name.
    field->setAccessibleName(hint);
    row->addWidget(field, 1);
    box->contentLayout()->addLayout(row);
    return {box, field};
}

PillLook selectableLook(bool selected, const QColor& idleBackground, const QColor& idleBorder) {
    PillLook look;
    look.pixelSize = 13;
    look.radius = 8.0;
    look.weight = selected ? QFont::Bold : QFont::Medium;
    look.textColour = selected ? palette::white : palette::secondaryText;
    look.background = selected ? palette::primaryBlue : idleBackground;
    // An invalid QColor means no outline, so a selected pill loses its border even when idleBorder
    // is given.
    look.borderColour = selected ? QColor() : idleBorder;
    return look;
}

}  // namespace kelvor
