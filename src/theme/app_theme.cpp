/*
 * Builds a dark look as a value and installs it on the application in a separate step. The same
 * colour constants feed two channels: a QPalette, which the style reads when it paints, and a
 * style sheet, whose rules override the palette for the stock controls they name. A colour changed
 * at its constant therefore reaches both, while a role remapped in one of them has to be remapped
 * in the other as well. Building the theme changes nothing on screen; only apply() does.
 */
#include "theme/app_theme.h"

#include "theme/fonts.h"
#include "theme/palette.h"

#include <QApplication>
#include <QStyleFactory>

namespace kelvor {

namespace {

// The only text size set here; the paddings and heights in the style sheet are fixed pixels and
// don't follow it.
constexpr int kBaseTextPixelSize = 14;

QPalette buildPalette() {
    QPalette result;
    // Writes the Active, Inactive and Disabled groups at once, so a window that loses focus keeps
    // its colours.
    auto setAll = [&result](QPalette::ColorRole role, const QColor& colour) {
        result.setColor(QPalette::All, role, colour);
    };
    setAll(QPalette::Window, palette::windowBackground);
    setAll(QPalette::WindowText, palette::white);
    setAll(QPalette::Base, palette::surface);
    setAll(QPalette::AlternateBase, palette::raisedPanel);
    setAll(QPalette::Text, palette::white);
    setAll(QPalette::Button, palette::surface);
    setAll(QPalette::ButtonText, palette::white);
    setAll(QPalette::BrightText, palette::error);
    setAll(QPalette::Highlight, palette::primaryBlue);
    setAll(QPalette::HighlightedText, palette::black);
    setAll(QPalette::Link, palette::accentCyan);
    setAll(QPalette::LinkVisited, palette::accentCyan);
    setAll(QPalette::ToolTipBase, palette::raisedPanel);
    setAll(QPalette::ToolTipText, palette::white);
    setAll(QPalette::PlaceholderText, palette::mutedText);
    // lighter() takes a percentage of the brightness: a border value of 50 gives 80 at 160 and 65
    // at 130, so Light, Midlight and Mid step down in order.
    setAll(QPalette::Light, palette::border.lighter(160));
    setAll(QPalette::Midlight, palette::border.lighter(130));
    setAll(QPalette::Mid, palette::border);
    setAll(QPalette::Dark, palette::navigationBackground);
    setAll(QPalette::Shadow, palette::black);

    // Has to follow the setAll calls, which also write the Disabled group and would otherwise
    // overwrite these muted colours.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        result.setColor(QPalette::Disabled, role, palette::mutedText);
    }
    result.setColor(QPalette::Disabled, QPalette::Highlight, palette::border);
    return result;
}

QString buildStyleSheet() {
    // Written once with the role colours substituted; the stock controls only. Fonts stay out of
    // it on purpose: a font rule in a style sheet would override every widget's setFont().
    QString sheet = QStringLiteral(R"(
QToolTip {
    color: @white; background-color: @raisedPanel; border: 1px solid @border;
    border-radius: 6px; padding: 4px 8px;
}
QLineEdit {
    color: @white; background-color: @windowBackground; border: 1px solid @border;
    border-radius: 8px; padding: 7px 10px;
    selection-background-color: @primaryBlue; selection-color: @white;
}
QLineEdit:focus { border-color: @primaryBlue; }
QLineEdit:disabled { color: @mutedText; }
QLineEdit[frame="false"] { border: none; background: transparent; padding: 4px 2px; }
QComboBox {
    color: @white; background-color: @surface; border: 1px solid @border;
    border-radius: 8px; padding: 6px 10px;
}
QComboBox:focus { border-color: @primaryBlue; }
QComboBox::drop-down { border: none; width: 24px; }
QComboBox QAbstractItemView, QMenu {
    color: @white; background-color: @raisedPanel; border: 1px solid @border;
    selection-background-color: @selectedEntry; selection-color: @white; outline: none;
}
QMenu { padding: 4px; }
QMenu::item { padding: 6px 20px; border-radius: 4px; }
QMenu::item:selected { background-color: @selectedEntry; }
QMenu::separator { height: 1px; background: @border; margin: 4px 8px; }
QScrollArea { background: transparent; border: none; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: @border; border-radius: 3px; min-height: 32px; }
QScrollBar::handle:horizontal { background: @border; border-radius: 3px; min-width: 32px; }
QScrollBar::handle:hover { background: @mutedText; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QProgressBar {
    background-color: @border; border: none; border-radius: 3px; max-height: 6px;
    color: transparent; text-align: center;
}
QProgressBar::chunk { background-color: @primaryBlue; border-radius: 3px; }
)");
    // Each @name used in the sheet needs an entry here, or it stays in the text as an invalid
    // colour. No name may be the beginning of another: the shorter one, replaced first, would also
    // eat into the longer one.
    const std::pair<const char*, QColor> roles[] = {
        {"@windowBackground", palette::windowBackground},
        {"@raisedPanel", palette::raisedPanel},
        {"@surface", palette::surface},
        {"@border", palette::border},
        {"@primaryBlue", palette::primaryBlue},
        {"@selectedEntry", palette::selectedEntry},
        {"@mutedText", palette::mutedText},
        {"@white", palette::white},
    };
    for (const auto& [name, colour] : roles) {
        // name() yields "#rrggbb" without alpha, so a translucent colour would become opaque here
        // though the palette keeps its alpha.
        sheet.replace(QLatin1String(name), colour.name());
    }
    return sheet;
}

}  // namespace

AppTheme AppTheme::darkTheme() {
    AppTheme theme;
    theme.palette = buildPalette();
    theme.styleSheet = buildStyleSheet();
    theme.font = Fonts::ui(kBaseTextPixelSize);
    return theme;
}

void AppTheme::apply(QApplication& application) const {
    // Fusion follows the palette on every platform; native styles ignore parts of a dark one.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        // The application takes ownership of the style. If the factory returns null, the current
        // style stays and the rest of the theme is still applied.
        QApplication::setStyle(fusion);
    }
    // Comes after the style, so the theme's palette is the last one set.
    QApplication::setPalette(palette);
    QApplication::setFont(font);
    application.setStyleSheet(styleSheet);
}

}  // namespace kelvor
