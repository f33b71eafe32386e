#pragma once

#include <QWidget>

namespace kelvor {

class ElidedLabel;

// The dot and one line at the bottom of the navigation column: "Ready to connect" or
// "Connecting...", for the latest connection state it was given.
class ConnectionStatusLine : public QWidget {
    Q_OBJECT

public:
    explicit ConnectionStatusLine(bool connected, QWidget* parent = nullptr);

    void setConnected(bool connected);
    bool connected() const { return m_connected; }
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    bool m_connected;
    ElidedLabel* m_label;
};

}  // namespace kelvor
