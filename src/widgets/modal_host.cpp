/*
 * Stacks panels over a covered widget and holds keyboard focus in the topmost one. open() wraps a
 * panel in a Backdrop, appends a Layer to m_layers and moves focus in; close(), a dismissal
 * through the backdrop and the panel's own destruction lead to removeLayer(), which drops the
 * entry before it hides anything. The order of m_layers is the stacking order: the front layer
 * dims, the back one holds the focus. Resizes and layout requests run placePanel() again, and the
 * application's focusChanged signal brings stray focus back to the top panel.
 */
#include "widgets/modal_host.h"

#include "theme/animation.h"
#include "theme/palette.h"
#include "widgets/transient_messages.h"
#include "widgets/window_overlay.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <functional>

namespace kelvor {

namespace {

constexpr int kFadeMs = 150;

// The widgets of the panel that Tab visits, in focus-chain order, as the toolkit would pick them.
QList<QWidget*> tabChain(QWidget* panel) {
    // A widget with a focus proxy passes its focus on to another widget, so counting it would give
    // that one two stops. isVisibleTo() asks about visibility relative to the panel, whether or
    // not the panel itself is on screen.
    const auto takesTab = [panel](QWidget* widget) {
        return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget->focusProxy() == nullptr &&
               widget->isEnabled() && (widget == panel || widget->isVisibleTo(panel));
    };
    QList<QWidget*> chain;
    if (takesTab(panel)) {
        chain.append(panel);
    }
    // The focus chain is a ring through the whole window, so the walk ends when it is back at the
    // panel, and widgets outside the panel are skipped on the way.
    for (QWidget* widget = panel->nextInFocusChain(); widget != nullptr && widget != panel;
         widget = widget->nextInFocusChain()) {
        if (panel->isAncestorOf(widget) && takesTab(widget)) {
            chain.append(widget);
        }
    }
    return chain;
}

// One level of the stack: the dimmed backdrop covering the host, holding one centred panel.
class Backdrop : public QWidget {
public:
    // The backdrop closes nothing itself: it reports a click or Esc through the callback, and the
    // host decides whether the panel may go.
    Backdrop(QWidget* parent, std::function<void()> dismissRequested)
        : QWidget(parent)
        , m_dismissRequested(std::move(dismissRequested))
        , m_fade(new QVariantAnimation(this)) {
        setObjectName(QStringLiteral("modalBackdrop"));
        m_fade->setStartValue(0.0);
        m_fade->setEndValue(1.0);
        QObject::connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_opacity = value.toDouble();
            update();
        });
    }

    void setPanel(QWidget* panel) { m_panel = panel; }

    // Only the lowest backdrop of a stack dims: layers of dim would darken to black.
    void setDims(bool dims) {
        if (dims != m_dims) {
            m_dims = dims;
            update();
        }
    }

    void fadeIn() {
        const int duration = Animation::scaledMs(kFadeMs);
        // Without an animation nothing would raise m_opacity from its initial 0, and the dim would
        // stay invisible.
        if (duration <= 0) {
            m_opacity = 1.0;
            update();
            return;
        }
        m_fade->setDuration(duration);
        m_fade->start();
    }

    void focusInside() {
        const QList<QWidget*> chain = tabChain(m_panel);
        if (chain.isEmpty()) {
            // A panel with no Tab stop leaves the focus on the backdrop itself, so that Esc still
            // reaches keyPressEvent.
            setFocus(Qt::OtherFocusReason);
        } else {
            chain.first()->setFocus(Qt::OtherFocusReason);
        }
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        // A layer that does not dim still covers the host and takes its mouse input; it only
        // paints nothing.
        if (!m_dims) {
            return;
        }
        QPainter painter(this);
        painter.setOpacity(m_opacity);
        painter.fillRect(rect(), palette::modalBackdrop);
    }

    void mousePressEvent(QMouseEvent* event) override {
        // Presses that a widget in the panel ignores travel up to here as well, so the position
        // has to be tested. Accepting the event stops it from going on to the covered widget.
        m_pressedOutside = !onPanel(event->position().toPoint());
        event->accept();
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        // A click is a press and a release both on the backdrop; a drag out of a field is not.
        const bool click = m_pressedOutside && !onPanel(event->position().toPoint());
        // Settled before the callback, which may close the panel and hide this backdrop.
        m_pressedOutside = false;
        event->accept();
        if (click) {
            m_dismissRequested();
        }
    }

    void wheelEvent(QWheelEvent* event) override { event->accept(); }

    void keyPressEvent(QKeyEvent* event) override {
        // Esc arrives when the focused widget in the panel leaves it unhandled. It is accepted
        // even if the panel may not be dismissed, so it goes no further up.
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            m_dismissRequested();
            return;
        }
        QWidget::keyPressEvent(event);
    }

    // Tab from anywhere in the panel arrives here and cycles within the panel.
    bool focusNextPrevChild(bool next) override {
        // Built anew on each Tab, since widgets may have been enabled, shown or added since the
        // last one.
        const QList<QWidget*> chain = tabChain(m_panel);
        if (chain.isEmpty()) {
            // Claiming success although nothing moved ends the search here; false would let the
            // key travel on to widgets outside the panel.
            return true;
        }
        const auto size = chain.size();
        const auto current = chain.indexOf(QApplication::focusWidget());
        qsizetype target = 0;
        // The focus is on no stop of the chain, for instance on the backdrop: Tab then enters at
        // the first stop and Shift+Tab at the last.
        if (current < 0) {
            target = next ? 0 : size - 1;
        } else {
            // Stepping back adds size - 1 instead of subtracting 1, so the sum never turns
            // negative: with three stops, back from 0 gives (0 + 2) % 3 = 2.
            target = (current + (next ? 1 : size - 1)) % size;
        }
        chain.at(target)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }

private:
    bool onPanel(const QPoint& position) const {
        // The panel is a child of the backdrop, so its geometry and the event position share the
        // same coordinates.
        return m_panel != nullptr && m_panel->isVisible() && m_panel->geometry().contains(position);
    }

    std::function<void()> m_dismissRequested;
    QVariantAnimation* m_fade;
    QWidget* m_panel = nullptr;
    double m_opacity = 0.0;
    bool m_dims = true;
    bool m_pressedOutside = false;
};

// The container counts as inside itself, because a backdrop may hold the focus for a panel without
// Tab stops. A null widget is inside nothing.
bool isInside(const QWidget* container, const QWidget* widget) {
    return widget != nullptr && (widget == container || container->isAncestorOf(widget));
}

}  // namespace

ModalHost::ModalHost(QWidget* host) : QWidget(host), m_host(host) {
    setObjectName(QStringLiteral("modalHost"));
    // A child does not follow its parent's size by itself; the filter passes the covered widget's
    // resizes on to this host.
    host->installEventFilter(this);
    setGeometry(host->rect());
    setVisible(false);
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget* /*old*/, QWidget* now) { keepFocusInside(now); });
}

ModalHost::~ModalHost() {
    // The panels die with the base class, after this object's members: their destruction and
    // the focus moves it causes must not reach the stack any more.
    disconnect(qApp, nullptr, this, nullptr);
    for (const Layer& layer : m_layers) {
        disconnect(layer.panel, nullptr, this, nullptr);
    }
    m_layers.clear();
}

ModalHost* ModalHost::forWidget(QWidget* widget) {
    return overlayFor<ModalHost>(widget);
}

bool ModalHost::closePanel(QWidget* panel) {
    // An open panel has its backdrop and then its host as ancestors, so walking up finds the right
    // host. A null panel skips the loop and yields false.
    for (QWidget* level = panel; level != nullptr; level = level->parentWidget()) {
        if (auto* host = qobject_cast<ModalHost*>(level)) {
            return host->close(panel);
        }
    }
    return false;
}

void ModalHost::open(QWidget* panel, bool dismissible) {
    // A panel that is already open keeps its layer and its first dismissible setting; a second
    // layer would claim the same widget.
    if (panel == nullptr || m_host.isNull() || indexOfPanel(panel) >= 0) {
        return;
    }
    // The focus is noted before anything below moves it. Its QPointer turns null if that widget is
    // deleted while the panel is open.
    Layer layer{nullptr, panel, dismissible, QSize(), QApplication::focusWidget()};
    const QSize maximum = panel->maximumSize();
    // Equal minimum and maximum sizes mark a fixed-size panel. Its limits are lifted because they
    // would override the smaller size placePanel() may choose.
    if (panel->minimumSize() == maximum && maximum != QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)) {
        layer.fixedSize = maximum;
        panel->setMinimumSize(0, 0);
        panel->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }

    setGeometry(m_host->rect());
    auto* backdrop = new Backdrop(this, [this, panel] {
        if (!m_layers.empty() && m_layers.back().panel == panel && m_layers.back().dismissible) {
            close(panel);
        }
    });
    // The new backdrop is in no layer yet, so resizeEvent() has not sized it, and placePanel()
    // reads its rectangle.
    backdrop->setGeometry(rect());
    backdrop->setPanel(panel);
    // Reparenting hands over ownership and also hides the panel, hence the show() further down.
    panel->setParent(backdrop);
    layer.layerWidget = backdrop;
    m_layers.push_back(layer);

    panel->installEventFilter(this);
    backdrop->installEventFilter(this);
    // A panel deleted by its owner leaves the stack as if closed.
    connect(panel, &QObject::destroyed, this, [this, backdrop] {
        // After close() the layer is already gone when the panel is deleted, so the search finds
        // nothing and removal happens once.
        for (std::size_t index = 0; index < m_layers.size(); ++index) {
            if (m_layers[index].layerWidget == backdrop) {
                removeLayer(index);
                return;
            }
        }
    });

    // The layer has been appended by now, so a count of 1 means this backdrop is the lowest.
    backdrop->setDims(m_layers.size() == 1);
    placePanel(m_layers.back());
    panel->show();
    backdrop->show();
    setVisible(true);
    raise();
    // Messages stay readable above any dialog.
    if (auto* messages = m_host->findChild<TransientMessages*>(QString(), Qt::FindDirectChildrenOnly)) {
        messages->raise();
    }
    backdrop->fadeIn();
    backdrop->focusInside();
    emit panelOpened(panel);
}

bool ModalHost::close(QWidget* panel) {
    const int index = indexOfPanel(panel);
    if (index < 0) {
        return false;
    }
    // Listeners run while the panel is still on the stack: count() includes it and topPanel() may
    // return it.
    emit panelClosed(panel);
    removeLayer(static_cast<std::size_t>(index));
    return true;
}

QWidget* ModalHost::topPanel() const {
    return m_layers.empty() ? nullptr : m_layers.back().panel;
}

bool ModalHost::isDismissible(QWidget* panel) const {
    const int index = indexOfPanel(panel);
    return index >= 0 && m_layers[static_cast<std::size_t>(index)].dismissible;
}

int ModalHost::indexOfPanel(const QWidget* panel) const {
    for (std::size_t index = 0; index < m_layers.size(); ++index) {
        if (m_layers[index].panel == panel) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

void ModalHost::removeLayer(std::size_t index) {
    // A copy, because the erase destroys the entry that the rest of the method needs.
    const Layer layer = m_layers[index];
    // The entry goes before anything is hidden, so that keepFocusInside(), called by the focus
    // moves that follow, already judges by the new top.
    m_layers.erase(m_layers.begin() + static_cast<std::ptrdiff_t>(index));

    // Decide where focus goes before hiding, since hiding moves focus on its own.
    QWidget* restore = layer.previousFocus.data();
    // The erase has shortened the stack, so only the former last index equals the new size: of
    // three layers, removing index 2 leaves 2, while removing index 1 also leaves 2 and does not
    // match.
    const bool wasOnTop = index == m_layers.size();
    layer.layerWidget->hide();
    layer.layerWidget->deleteLater();
    // The next layer takes over the dim. Its own fade has run since it opened, so no new one is
    // started.
    if (index == 0 && !m_layers.empty()) {
        static_cast<Backdrop*>(m_layers.front().layerWidget)->setDims(true);
    }
    if (m_layers.empty()) {
        setVisible(false);
        if (restore != nullptr) {
            restore->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    // Removing a lower layer leaves the focus alone, since it belongs to the panel still on top.
    if (wasOnTop) {
        auto* top = static_cast<Backdrop*>(m_layers.back().layerWidget);
        // The noted widget may lie outside the new top panel, for instance when a layer in between
        // was closed first; focus then goes to the top panel's first stop.
        if (restore != nullptr && isInside(top, restore)) {
            restore->setFocus(Qt::OtherFocusReason);
        } else {
            top->focusInside();
        }
    }
}

void ModalHost::keepFocusInside(QWidget* now) {
    // A null widget means that nothing in the application has focus now. Other windows, such as a
    // drop-down list, may keep theirs.
    if (m_layers.empty() || now == nullptr || now->window() != window()) {
        return;
    }
    auto* top = static_cast<Backdrop*>(m_layers.back().layerWidget);
    if (!isInside(top, now)) {
        // This emits focusChanged again, but the new widget is inside the top layer, so the second
        // call ends at the test above.
        top->focusInside();
    }
}

void ModalHost::placePanel(const Layer& layer) const {
    QWidget* panel = layer.panel;
    QSize preferred = layer.fixedSize;
    // A default QSize is invalid, which here means that the panel had no fixed size.
    if (!preferred.isValid()) {
        preferred =
            panel->sizeHint().isValid() ? panel->sizeHint().boundedTo(panel->maximumSize()) : panel->size();
    }
    const QRect area = layer.layerWidget->rect();
    const QSize room = area.size().shrunkBy(QMargins(kEdgeMargin, kEdgeMargin, kEdgeMargin, kEdgeMargin));
    const QSize minimum = panel->minimumSizeHint().expandedTo(panel->minimumSize());
    // The minimum is applied last and so wins over the margins. In a host 500 wide the room is 500
    // - 2 * 24 = 452: a panel preferring 600 gets 452, but one with a minimum of 480 gets 480.
    QSize size = preferred.boundedTo(room).expandedTo(minimum);
    // Wrapped texts need the height that belongs to the width actually given.
    if (!layer.fixedSize.isValid() && panel->hasHeightForWidth()) {
        const int wanted = panel->heightForWidth(size.width());
        if (wanted > 0) {
            size.setHeight(std::max(std::min(wanted, room.height()), minimum.height()));
        }
    }
    panel->setGeometry(
        QRect(QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size));
}

void ModalHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (const Layer& layer : m_layers) {
        layer.layerWidget->setGeometry(rect());
        placePanel(layer);
    }
}

bool ModalHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host && event->type() == QEvent::Resize) {
        setGeometry(m_host->rect());
    } else if (event->type() == QEvent::LayoutRequest) {
        // The panel's content changed its size hint: centre it again.
        for (const Layer& layer : m_layers) {
            if (watched == layer.panel || watched == layer.layerWidget) {
                placePanel(layer);
                break;
            }
        }
    }
    // The events are only observed: the base class returns false, so they still reach their
    // receiver.
    return QWidget::eventFilter(watched, event);
}

}  // namespace kelvor
