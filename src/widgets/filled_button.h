#pragma once

#include "widgets/painted_button.h"

#include <QColor>

namespace kelvor {

class Spinner;

// The kit's one filled button: one of a few named variants (a solid or left-to-right gradient
// fill, or none with a border or without), an optional leading icon that a spinner replaces while
// busy, an optional trailing icon (a drop-down arrow), and one of three sizes. Busy does not
// disable it; the owner decides that. Laid out narrower than its content (a share of a row of
// buttons), it scales the content down to fit rather than cut it.
class FilledButton : public PaintedButton {
    Q_OBJECT

public:
    // Large: a card's call to action. Medium: a form or dialog answer. Small: a header action.
    enum class Size { Large, Medium, Small };
    // Fill, border and lettering; setTextColour() still changes the lettering alone.
    enum class Variant {
        // Solid primary blue, white lettering.
        Primary,
        // Primary blue into online green: the Connect card's call to action.
        Gradient,
        // No fill, a border in the border colour, lettering in the secondary text colour.
        Outlined,
        // The window's ground inside a border, as the search field beside it; secondary lettering.
        Field,
        // Neither fill nor border: lettering in the secondary text colour only.
        Text,
        // No fill, border and lettering in danger red.
        Danger,
    };

    explicit FilledButton(const QString& text, const QString& iconName = {}, Size size = Size::Medium,
                          QWidget* parent = nullptr);
    FilledButton(const QString& text, const QString& iconName, Size size, Variant variant,
                 QWidget* parent = nullptr);

    void setFill(const QColor& colour);
    void setFill(const QColor& start, const QColor& end);
    void setTextColour(const QColor& colour);
    void setBorderColour(const QColor& colour);
    void setTrailingIcon(const QString& iconName);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void textChanged() override;

private:
    struct Metrics {
        int height;
        int textPixelSize;
        int leadingSide;
        int iconPixelSize;
        int gap;
        int horizontalPadding;
        double radius;
    };
    static Metrics metricsFor(Size size);

    bool hasLeading() const { return !m_iconName.isEmpty() || m_busy; }
    bool hasTrailing() const { return !m_trailingIconName.isEmpty(); }
    int contentWidth() const;
    void placeSpinner();

    Metrics m_metrics;
    QString m_iconName;
    QString m_trailingIconName;
    QColor m_start;
    QColor m_end;
    QColor m_textColour;
    QColor m_borderColour;
    bool m_busy = false;
    // Made on the first busy turn: most buttons never spin.
    Spinner* m_spinner = nullptr;
};

}  // namespace kelvor
