/*
 * Builds the whole page in its constructor: a bold heading, a wrapping note in muted text, and a
 * stretch that takes the spare height so both stay at the top. Each label's palette is copied,
 * changed and set again, because palette() returns a read-only reference. The labels belong to the
 * widget and go with it.
 */
#include "screens/sections/placeholder_section.h"

#include "theme/fonts.h"
#include "theme/palette.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kelvor {

PlaceholderSection::PlaceholderSection(const QString& title, const QString& caption, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(6);

    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("sectionTitle"));
    heading->setFont(Fonts::ui(24, QFont::Bold));
    QPalette headingPalette = heading->palette();
    headingPalette.setColor(QPalette::WindowText, palette::white);
    heading->setPalette(headingPalette);

    auto* note = new QLabel(caption, this);
    note->setWordWrap(true);
    note->setFont(Fonts::ui(13));
    QPalette notePalette = note->palette();
    notePalette.setColor(QPalette::WindowText, palette::mutedText);
    note->setPalette(notePalette);

    layout->addWidget(heading);
    layout->addWidget(note);
    layout->addStretch(1);
}

}  // namespace kelvor
