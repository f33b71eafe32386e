#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

namespace kelvor {

// Dialogs as panels inside the main window, over a dimmed backdrop. Panels stack: a later one
// opens centred above the earlier ones, and the window is dimmed once however many are open. Only a
// dismissible panel closes on a click on the backdrop or on Esc; every panel can be closed by code (its own
// buttons). Keyboard focus stays in the top panel (Tab cycles within it) and returns to where it was when the
// panel closes. The host is an overlay child of the widget it covers and is hidden while no panel is open.
class ModalHost : public QWidget {
    Q_OBJECT

public:
    // Least distance between a panel and the host's edges when the panel would not fit.
    static constexpr int kEdgeMargin = 24;

    explicit ModalHost(QWidget* host);
    ~ModalHost() override;

    // The host of the nearest covered widget at or above the widget, up to its window; when
    // there is none, one is installed on the window.
    static ModalHost* forWidget(QWidget* widget);
    // Closes the panel in whichever host shows it; false when it is not open in one.
    static bool closePanel(QWidget* panel);

    // Takes ownership. The panel keeps its fixed size, or else its size hint, shrunk (never
    // below its layout's minimum) to stay kEdgeMargin inside the host.
    void open(QWidget* panel, bool dismissible);
    // Hides the panel at once and deletes it later, so a panel may close itself from one of its
    // own signal handlers. False when the panel is not open here.
    bool close(QWidget* panel);

    int count() const { return static_cast<int>(m_layers.size()); }
    QWidget* topPanel() const;
    bool isDismissible(QWidget* panel) const;

signals:
    void panelOpened(QWidget* panel);
    // Emitted by close() while the panel still exists.
    void panelClosed(QWidget* panel);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Layer {
        QWidget* layerWidget;
        QWidget* panel;
        bool dismissible;
        // A fixed-size panel's size, kept here because the host lifts the fixed size to shrink it.
        QSize fixedSize;
        QPointer<QWidget> previousFocus;
    };

    void placePanel(const Layer& layer) const;
    void dismissTop();
    void removeLayer(std::size_t index);
    void keepFocusInside(QWidget* now);
    int indexOfPanel(const QWidget* panel) const;

    QPointer<QWidget> m_host;
    std::vector<Layer> m_layers;
};

}  // namespace kelvor
