#pragma once

#include <QWidget>

namespace kelvor {

class ElidedLabel;
struct DesktopShellState;

// The dot and one line at the bottom of the navigation column: "Ready to connect" or
// "Connecting...". A part of the shell: it shows the shell's state and has none of its own.
class ConnectionStatusLine : public QWidget {
    Q_OBJECT

public:
    explicit ConnectionStatusLine(QWidget* parent = nullptr);

    void render(const DesktopShellState& state);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What the dot was last drawn for.
    bool m_shownConnected = false;
    ElidedLabel* m_label;
};

}  // namespace kelvor
