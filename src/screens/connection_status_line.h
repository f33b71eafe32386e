#pragma once

#include <QColor>
#include <QWidget>

namespace kelvor {

class ElidedLabel;
struct DesktopShellState;

// The dot and one line at the bottom of the navigation column: "Ready to connect",
// "Connecting..." or, while the server says another device owns this desk's ID, "Desk ID claimed
// elsewhere". A part of the shell: it shows the shell's state and has none of its own.
class ConnectionStatusLine : public QWidget {
    Q_OBJECT

public:
    explicit ConnectionStatusLine(QWidget* parent = nullptr);

    void render(const DesktopShellState& state);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_dotColour;
    ElidedLabel* m_label;
};

}  // namespace kelvor
