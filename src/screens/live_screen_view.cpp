#include "screens/live_screen_view.h"

#include "protocol/desk_id.h"
#include "screens/live_view_factory.h"
#include "screens/remote_input_forwarder.h"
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

// Paints a picture of the media library into the rectangle it fits, with its aspect kept. The
// library scales to the panel, so a picture is drawn as it is; one of the panel's old size, until
// the library catches up with a resize, is scaled here.
class FramePainter : public media::FrameReader {
public:
    FramePainter(QPainter& painter, QRect area, qreal pixelRatio)
        : m_painter(painter), m_area(area), m_pixelRatio(pixelRatio) {}

    void read(const media::FrameView& frame) override {
        // Over the library's buffer: no copy of the picture.
        QImage image(frame.bits, frame.width, frame.height, frame.bytesPerLine, QImage::Format_RGB32);
        image.setDevicePixelRatio(m_pixelRatio);
        const QSize natural = image.deviceIndependentSize().toSize();
        const QSize fitted = natural.scaled(m_area.size(), Qt::KeepAspectRatio);
        // Within the rounding of the library's even sides, it is the panel's size already.
        const bool isFitted = natural.width() <= m_area.width() && natural.height() <= m_area.height() &&
                              fitted.width() - natural.width() <= 2 &&
                              fitted.height() - natural.height() <= 2;
        const QSize size = isFitted ? natural : fitted;
        const QRect target(m_area.topLeft() + QPoint((m_area.width() - size.width()) / 2,
                                                     (m_area.height() - size.height()) / 2),
                           size);
        if (isFitted) {
            m_painter.drawImage(target.topLeft(), image);
        } else {
            m_painter.drawImage(target, image);
        }
        m_captureUnixMicros = frame.captureUnixMicros;
    }

    std::int64_t captureUnixMicros() const { return m_captureUnixMicros; }

private:
    QPainter& m_painter;
    QRect m_area;
    qreal m_pixelRatio;
    std::int64_t m_captureUnixMicros = 0;
};

// Where the pictures are painted; its parent does the painting and hears of its size.
class ScreenSurface : public QWidget {
public:
    ScreenSurface(std::function<void(QPainter&, QRect)> paint, std::function<void()> resized)
        : m_paint(std::move(paint)), m_resized(std::move(resized)) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette::sessionViewport);
        m_paint(painter, rect());
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        m_resized();
    }

private:
    std::function<void(QPainter&, QRect)> m_paint;
    std::function<void()> m_resized;
};

}  // namespace

LiveScreenView::LiveScreenView(CallSession& session, QWidget* parent) : QWidget(parent), m_session(&session) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    const std::string viewer = protocol::DeskId(session.state().inputs().ip.toStdString()).grouped();
    m_banner = buildBanner(QString::fromStdString(viewer));
    layout->addWidget(m_banner);
    m_stack = new QStackedLayout;
    layout->addLayout(m_stack, 1);
    m_stack->addWidget(LiveViewFactory::placeholder(session));
    m_screen = new ScreenSurface(
        [this](QPainter& painter, QRect area) {
            LiveMediaLink* media = m_session != nullptr ? m_session->media() : nullptr;
            FramePainter painted(painter, area, m_screen->devicePixelRatioF());
            if (media != nullptr && media->readLatestFrame(painted)) {
                media->notePainted(painted.captureUnixMicros());
            }
        },
        [this] { fitMedia(); });
    m_screen->setObjectName(QStringLiteral("remoteScreen"));
    m_screen->setAccessibleName(QStringLiteral("Screen of ") + callerName(session.state().inputs().target));
    m_stack->addWidget(m_screen);
    new RemoteInputForwarder(*m_screen, [this] { return m_followed.data(); });
    connect(&session, &CallSession::changed, this, [this] { follow(); });
    follow();
}

bool LiveScreenView::isShowingScreen() const {
    return m_stack->currentWidget() == m_screen;
}

bool LiveScreenView::isShowingBanner() const {
    return !m_banner->isHidden();
}

QWidget* LiveScreenView::buildBanner(const QString& viewer) {
    auto* banner = new QWidget;
    banner->setObjectName(QStringLiteral("viewingBanner"));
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
    banner->hide();
    return banner;
}

void LiveScreenView::renderBanner() {
    const LiveMediaLink* media = m_followed.data();
    m_banner->setVisible(media != nullptr && media->role() == media::Role::Host && media->isConnected());
}

void LiveScreenView::follow() {
    LiveMediaLink* media = m_session != nullptr ? m_session->media() : nullptr;
    if (media == m_followed.data()) {
        renderBanner();
        return;
    }
    m_followed = media;
    m_stack->setCurrentIndex(0);
    renderBanner();
    fitMedia();
    if (media != nullptr) {
        connect(media, &LiveMediaLink::connectedChanged, this, [this] { renderBanner(); });
        connect(media, &LiveMediaLink::pictureArrived, m_screen, [this] {
            m_stack->setCurrentWidget(m_screen);
            m_screen->update();
        });
    }
}

void LiveScreenView::fitMedia() {
    if (m_followed != nullptr) {
        const QSize size = m_screen->size() * m_screen->devicePixelRatioF();
        m_followed->setViewSize(size.width(), size.height());
    }
}

}  // namespace kelvor
