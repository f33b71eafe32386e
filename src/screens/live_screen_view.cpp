/*
 * Shows a live session as either a placeholder or the other desk's picture, with a banner above it
 * on the host side. The session's changed signal drives follow(), which picks up the session's
 * current media link and hooks onto its signals. A link's first picture switches the stack to the
 * painting surface, and each picture after that only asks for a repaint. The picture is pulled
 * from the link at paint time, so nothing here stores a frame. Session and link are held in
 * QPointers and checked for null before use.
 */
#include "screens/live_screen_view.h"

#include "protocol/desk_id.h"
#include "screens/live_view_factory.h"
#include "services/call_session.h"
#include "services/caller_text.h"
#include "theme/fonts.h"
#include "theme/palette.h"
#include "widgets/filled_button.h"
#include "widgets/icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>

namespace kelvor {

namespace {

// Paints a picture of the media library into the rectangle it fits, with its aspect kept.
class FramePainter : public media::FrameReader {
public:
    // Keeps a reference to the painter, so the object must not outlive the paint call that made
    // it.
    FramePainter(QPainter& painter, QRect area) : m_painter(painter), m_area(area) {}

    // The image borrows the frame's memory, so it is drawn before this returns and not kept.
    void read(const media::FrameView& frame) override {
        // Over the library's buffer: no copy of the picture.
        const QImage image(frame.bits, frame.width, frame.height, frame.bytesPerLine, QImage::Format_RGB32);
        const QSize fitted = image.size().scaled(m_area.size(), Qt::KeepAspectRatio);
        // Half of the spare room goes on each side. A 1920x1080 picture in a 960x600 area is
        // fitted to 960x540 and starts 30 pixels down, which leaves bars of 30 above and below.
        const QRect target(m_area.topLeft() + QPoint((m_area.width() - fitted.width()) / 2,
                                                     (m_area.height() - fitted.height()) / 2),
                           fitted);
        m_painter.drawImage(target, image);
    }

private:
    QPainter& m_painter;
    QRect m_area;
};

// Where the pictures are painted; its parent does the painting.
class ScreenSurface : public QWidget {
public:
    explicit ScreenSurface(std::function<void(QPainter&, QRect)> paint) : m_paint(std::move(paint)) {
        // Qt does not clear the widget before painting, so paintEvent has to cover every pixel
        // itself. The fill there also gives the bars beside the picture their colour, and the
        // whole area when there is no frame to draw.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette::sessionViewport);
        m_paint(painter, rect());
    }

private:
    std::function<void(QPainter&, QRect)> m_paint;
};

}  // namespace

LiveScreenView::LiveScreenView(CallSession& session, QWidget* parent) : QWidget(parent), m_session(&session) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // The session's ip input is read as a Desk ID here, and the banner shows it in grouped form.
    const std::string viewer = protocol::DeskId(session.state().inputs().ip.toStdString()).grouped();
    m_banner = buildBanner(QString::fromStdString(viewer));
    layout->addWidget(m_banner);
    m_stack = new QStackedLayout;
    layout->addLayout(m_stack, 1);
    // Added first, so it has index 0, which follow() relies on to return to the placeholder.
    m_stack->addWidget(LiveViewFactory::placeholder(session));
    // Runs on each repaint, which can come when the session or its media is already gone; then
    // only the surface's background is seen.
    m_screen = new ScreenSurface([this](QPainter& painter, QRect area) {
        if (m_session != nullptr && m_session->media() != nullptr) {
            FramePainter painted(painter, area);
            m_session->media()->readLatestFrame(painted);
        }
    });
    m_screen->setObjectName(QStringLiteral("remoteScreen"));
    m_screen->setAccessibleName(QStringLiteral("Screen of ") + callerName(session.state().inputs().target));
    m_stack->addWidget(m_screen);
    connect(&session, &CallSession::changed, this, [this] { follow(); });
    // The session may already have its media, and then no further change need come, so the present
    // state is taken up at once.
    follow();
}

bool LiveScreenView::isShowingScreen() const {
    return m_stack->currentWidget() == m_screen;
}

bool LiveScreenView::isShowingBanner() const {
    // Asks for the banner's own hidden flag, not isVisible(), which would also be false while the
    // window around it is not shown.
    return !m_banner->isHidden();
}

QWidget* LiveScreenView::buildBanner(const QString& viewer) {
    auto* banner = new QWidget;
    banner->setObjectName(QStringLiteral("viewingBanner"));
    // A plain child widget does not paint its palette's window colour unless this is set.
    banner->setAutoFillBackground(true);
    QPalette colours = banner->palette();
    colours.setColor(QPalette::Window, palette::raisedPanel);
    banner->setPalette(colours);
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(10);
    row->addWidget(new Icon(QStringLiteral("visibility"), 20, palette::accentCyan));
    auto* text =
        new QLabel(QStringLiteral("Desk ") + callerText(viewer) + QStringLiteral(" is viewing your screen"));
    text->setObjectName(QStringLiteral("viewingText"));
    text->setFont(Fonts::ui(14, QFont::Medium));
    QPalette textColours = text->palette();
    textColours.setColor(QPalette::WindowText, palette::white);
    text->setPalette(textColours);
    row->addWidget(text, 1);
    auto* stop = new FilledButton(QStringLiteral("Stop"), QStringLiteral("stop"), FilledButton::Size::Small,
                                  FilledButton::Variant::Danger);
    stop->setObjectName(QStringLiteral("stopViewingButton"));
    connect(stop, &FilledButton::clicked, this, [this] {
        if (m_session != nullptr) {
            m_session->end();
        }
    });
    row->addWidget(stop);
    // Hidden explicitly, so showing the parent does not bring it up; renderBanner() decides from
    // then on.
    banner->hide();
    return banner;
}

void LiveScreenView::renderBanner() {
    const LiveMediaLink* media = m_followed.data();
    m_banner->setVisible(media != nullptr && media->role() == media::Role::Host && media->isConnected());
}

void LiveScreenView::follow() {
    LiveMediaLink* media = m_session != nullptr ? m_session->media() : nullptr;
    // The session can report many changes with the same link. Without this return each one would
    // connect the signals again and throw the view back to the placeholder.
    if (media == m_followed.data()) {
        renderBanner();
        return;
    }
    m_followed = media;
    // A different link has delivered no picture yet, so the view waits on the placeholder until
    // pictureArrived.
    m_stack->setCurrentIndex(0);
    renderBanner();
    if (media != nullptr) {
        connect(media, &LiveMediaLink::connectedChanged, this, [this] { renderBanner(); });
        connect(media, &LiveMediaLink::pictureArrived, m_screen, [this] {
            m_stack->setCurrentWidget(m_screen);
            m_screen->update();
        });
    }
}

}  // namespace kelvor
