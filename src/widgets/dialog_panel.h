#pragma once

#include "theme/palette.h"
#include "widgets/card.h"

class QHBoxLayout;

namespace kelvor {

// The top row of a dialog: an icon (on a faint tile of its colour, or bare), the title, an
// optional caption below it, and the close cross at the right.
struct DialogHeading {
    QString title;
    QString iconName;
    QString caption{};
    QColor iconColour = palette::accentCyan;
    bool iconOnTile = true;
};

// A dark dialog for ModalHost: the heading row, a body that scrolls when the window is too
// short, and a row of actions at the right. It asks for its full width and as much height as
// its content needs, never more than its maximum. Screen readers hear it as a dialog named by
// its title. The cross and closeDialog() close it.
class DialogPanel : public Card {
    Q_OBJECT

public:
    DialogPanel(const DialogHeading& heading, QSize maximumSize, QWidget* parent = nullptr);

    // Opens the panel in the window of `anchor`, closable by a click on the backdrop.
    void openOver(QWidget* anchor);
    void closeDialog();

    QVBoxLayout* bodyLayout() const { return m_body; }
    // Right-aligned; add the buttons in reading order.
    QHBoxLayout* actionsLayout() const { return m_actions; }

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QVBoxLayout* m_body;
    QHBoxLayout* m_actions;
};

// A tinted box in a dialog's body with an icon before a line that wraps: a hint, a tip or a
// statement, never a control.
QWidget* makeNoteBox(const QString& iconName, const QString& text, const QColor& tint = palette::accentCyan);

}  // namespace kelvor
