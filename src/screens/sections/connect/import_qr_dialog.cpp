/*
 * Stacks an image tile, a heading, one tile per recent preset and a tip box in the panel's body,
 * and turns a click on a tile into a QrImport. The click handler builds the import first, with
 * importFromImage or importFromPreset, and passes it to choose, which closes the panel and emits
 * it. Both tile classes paint themselves from fixed heights and the current width, so text that
 * does not fit is elided, not wrapped. What they paint is not visible to assistive technology by
 * itself, so their constructors also set it as text and description.
 */
#include "screens/sections/connect/import_qr_dialog.h"

#include "theme/fonts.h"
#include "widgets/icon.h"
#include "widgets/painted_button.h"
#include "widgets/text_label.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvor {

namespace {

constexpr QSize kMaximumSize{420, 520};
constexpr double kTileRadius = 12.0;

// Draws one line cut to the width, vertically centred in its box.
void drawLine(QPainter& painter, const QRectF& box, const QString& text, const QFont& font,
              const QColor& colour, Qt::Alignment alignment = Qt::AlignLeft) {
    painter.setFont(font);
    painter.setPen(colour);
    // Measures with the font it paints with, so the cut text fits. The cast rounds the width down,
    // for example 180.7 to 180, which errs on the short side.
    painter.drawText(box, alignment | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(text, Qt::ElideRight, static_cast<int>(box.width())));
}

// Full width, an accent-cyan border, an upload icon above two centred lines.
class ImageTile : public PaintedButton {
public:
    explicit ImageTile(QWidget* parent = nullptr) : PaintedButton(parent) {
        setObjectName(QStringLiteral("qrImageTile"));
        setText(QStringLiteral("Select Downloaded QR Code Image"));
        setAccessibleDescription(detail());
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override { return {300, kHeight}; }
    QSize minimumSizeHint() const override { return {120, kHeight}; }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half of the 1.5 pixel pen. A stroke is centred on its path, so without this inset the
        // outer half of the border would be clipped at the widget's edge.
        const QRectF area = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        painter.setBrush(palette::withOpacity(palette::accentCyan, hovered() || isDown() ? 0.10 : 0.05));
        painter.setPen(QPen(palette::accentCyan, 1.5));
        painter.drawRoundedRect(area, kTileRadius, kTileRadius);
        // The vertical positions are fixed and have to fit in kHeight: icon from 18 to 54, title
        // from 62 to 84, detail from 84 to 102, which leaves 16 of the 118 pixels below.
        Icon::paint(painter, QRectF(0, 18, width(), 36), QStringLiteral("upload_file"), palette::accentCyan,
                    34);
        drawLine(painter, QRectF(12, 62, width() - 24, 22), text(), Fonts::ui(14, QFont::DemiBold),
                 palette::white, Qt::AlignHCenter);
        drawLine(painter, QRectF(12, 84, width() - 24, 18), detail(), Fonts::ui(12), palette::mutedText,
                 Qt::AlignHCenter);
        if (showsFocusRing()) {
            paintFocusRing(painter, rect(), kTileRadius);
        }
    }

private:
    static constexpr int kHeight = 118;
    static QString detail() { return QStringLiteral("Supports PNG, JPG, WebP from Kelvor app"); }
};

// One recent preset: icon, title over "ID: ... \u2022 when", then "Import & Fill" and an arrow.
class PresetTile : public PaintedButton {
public:
    explicit PresetTile(const QrPreset& preset, QWidget* parent = nullptr)
        : PaintedButton(parent)
        , m_iconName(preset.iconName)
        , m_idLine(QStringLiteral("ID: ") + preset.id + QStringLiteral(" \u2022 ") + preset.when) {
        setText(preset.title);
        setAccessibleDescription(m_idLine + QStringLiteral(". ") + action());
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override { return {300, kHeight}; }
    QSize minimumSizeHint() const override { return {160, kHeight}; }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(
            QPen(hovered() ? palette::withOpacity(palette::accentCyan, 0.4) : palette::border, 1.0));
        painter.setBrush(isDown() ? palette::border : palette::windowBackground);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        Icon::paint(painter, QRectF(12, 0, 28, height()), m_iconName, palette::accentCyan, 24);

        // The right side is measured first and the text gets what is left. At width 300 the arrow
        // starts at 300 - 12 - 16 = 272; an action label 80 wide then starts at 272 - 2 - 80 =
        // 190, and the text is 190 - 10 - 52 = 128 wide.
        const QFont actionFont = Fonts::ui(12, QFont::DemiBold);
        const int actionWidth = QFontMetrics(actionFont).horizontalAdvance(action());
        const double arrowLeft = width() - 12 - kArrow;
        const double actionLeft = arrowLeft - 2 - actionWidth;
        // The extra pixel gives the label some slack over its measured width, so that rounding
        // does not get it elided.
        drawLine(painter, QRectF(actionLeft, 0, actionWidth + 1, height()), action(), actionFont,
                 palette::accentCyan);
        Icon::paint(painter, QRectF(arrowLeft, 0, kArrow, height()), QStringLiteral("arrow_forward"),
                    palette::accentCyan, kArrow);

        const double textLeft = 52;
        // Narrow tiles would give a negative width: at 160 with an 80 pixel action label,
        // actionLeft is 50 and the sum is -12, so it is held at zero.
        const double textWidth = std::max(0.0, actionLeft - 10 - textLeft);
        drawLine(painter, QRectF(textLeft, 10, textWidth, 20), text(), Fonts::ui(14, QFont::DemiBold),
                 palette::white);
        drawLine(painter, QRectF(textLeft, 30, textWidth, 18), m_idLine, Fonts::monospace(11),
                 palette::mutedText);
        if (showsFocusRing()) {
            paintFocusRing(painter, rect(), 10);
        }
    }

private:
    static constexpr int kHeight = 58;
    static constexpr int kArrow = 16;
    // The ampersand is painted as it stands, because drawText takes it for a mnemonic only with
    // Qt::TextShowMnemonic.
    static QString action() { return QStringLiteral("Import & Fill"); }

    QString m_iconName;
    QString m_idLine;
};

}  // namespace

ImportQrDialog::ImportQrDialog(QWidget* parent)
    : DialogPanel({.title = QStringLiteral("Import QR Code"),
                   .iconName = QStringLiteral("qr_code_scanner"),
                   .caption = QStringLiteral("Connect instantly using a saved QR code")},
                  kMaximumSize, parent) {
    setObjectName(QStringLiteral("importQrDialog"));
    QVBoxLayout* body = bodyLayout();
    body->setSpacing(10);

    // Created without a parent, like the preset tiles below: adding a widget to a layout hands it
    // to the widget that the layout belongs to.
    auto* imageTile = new ImageTile;
    connect(imageTile, &ImageTile::clicked, this, [this] { choose(importFromImage()); });
    body->addWidget(imageTile);
    body->addSpacing(4);
    body->addWidget(makeTextLabel(QStringLiteral("Or choose recent QR presets:"),
                                  Fonts::ui(13, QFont::Medium), palette::secondaryText));
    int index = 0;
    for (const QrPreset& preset : qrPresets()) {
        auto* tile = new PresetTile(preset);
        // Numbered from zero in the order shown: qrPresetTile0, qrPresetTile1 and so on.
        tile->setObjectName(QStringLiteral("qrPresetTile%1").arg(index++));
        // The preset is captured by value, so the handler has its own copy and does not depend on
        // the loop variable.
        connect(tile, &PaintedButton::clicked, this, [this, preset] { choose(importFromPreset(preset)); });
        body->addWidget(tile);
    }
    body->addSpacing(4);

    QWidget* tip =
        makeNoteBox(QStringLiteral("info_outline"),
                    QStringLiteral("Tip: Mobile app can also scan this desktop to pair automatically."),
                    palette::primaryBlue);
    tip->setObjectName(QStringLiteral("importTipBox"));
    body->addWidget(tip);
}

// Closing comes first, so receivers of imported run after closeDialog has returned. The import is
// a temporary of the click handler and lives until this call ends, so the reference is still good
// for the emit. The dialog itself must also outlive closeDialog, since the signal is sent from it.
void ImportQrDialog::choose(const QrImport& import) {
    closeDialog();
    emit imported(import);
}

}  // namespace kelvor
