/*
 * Builds the file transfer page once and then redraws its changing parts from the state. A click
 * on a file's chip runs triggerUpload() or triggerDownload(), which records the transfer inside
 * update() and then shows the notice that the recording produced. Choosing a remote system and
 * clearing completed rows also go through update(). The render() method writes the chosen system
 * into the selector and the remote pane's title, and matches the queue's row views to the recorded
 * transfers. The file rows themselves are fixed when the page is built.
 */
#include "screens/sections/file_transfer/file_transfer_section.h"

#include "screens/sections/section_page.h"
#include "theme/fonts.h"
#include "theme/palette.h"
#include "widgets/card.h"
#include "widgets/chip_button.h"
#include "widgets/divider.h"
#include "widgets/elided_label.h"
#include "widgets/icon.h"
#include "widgets/icon_button.h"
#include "widgets/progress_line.h"
#include "widgets/selector.h"
#include "widgets/split_row.h"
#include "widgets/text_label.h"
#include "widgets/transient_messages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kelvor {

// One row of the queue: the direction arrow and "name (target)", the status and speed at the
// right, and the progress bar beneath. Coloured by completion.
class TransferRowView : public QWidget {
public:
    // Sets up only the parts that stay the same; arrow, texts, colours and progress are blank or
    // provisional until render() fills them. The class stays outside the unnamed namespace below
    // because the header declares it in kelvor and uses it in the type of m_transferViews.
    TransferRowView() {
        setObjectName(QStringLiteral("transferRow"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 8, 0, 8);
        column->setSpacing(8);
        auto* line = new QHBoxLayout;
        line->setSpacing(10);
        m_arrow = new Icon(QString(), 18, palette::accentCyan);
        m_arrow->setObjectName(QStringLiteral("transferArrow"));
        line->addWidget(m_arrow);
        m_title = new ElidedLabel;
        m_title->setObjectName(QStringLiteral("transferTitle"));
        m_title->setFont(Fonts::ui(14, QFont::Medium));
        m_title->setTextColour(palette::white);
        // The title takes the spare width, so a long name is cut short while the status at the
        // right keeps its place.
        line->addWidget(m_title, 1);
        m_detail = makeTextLabel(QString(), Fonts::ui(13, QFont::DemiBold), palette::accentCyan);
        m_detail->setObjectName(QStringLiteral("transferDetail"));
        line->addWidget(m_detail);
        column->addLayout(line);
        m_bar = new ProgressLine;
        m_bar->setObjectName(QStringLiteral("transferBar"));
        column->addWidget(m_bar);
    }

    // Overwrites everything that depends on the row, because a view may be handed a different
    // transfer than the one it showed before. Anything new that varies by row has to be set here
    // too, or the old row's value would remain.
    void render(const TransferRow& row) {
        m_arrow->setName(isUpload(row) ? QStringLiteral("arrow_upward") : QStringLiteral("arrow_downward"));
        m_arrow->setColour(transferAccent(row));
        m_title->setText(transferTitle(row));
        m_detail->setText(transferDetail(row));
        setTextColour(m_detail, transferAccent(row));
        m_bar->setFraction(row.progress);
        m_bar->setFillColour(transferBarFill(row));
        // The bar has no text of its own, so the transfer's title names it for screen readers.
        m_bar->setAccessibleName(transferTitle(row));
    }

private:
    Icon* m_arrow;
    ElidedLabel* m_title;
    QLabel* m_detail;
    ProgressLine* m_bar;
};

namespace {

constexpr int kPageMargin = 32;
constexpr int kCardPadding = 20;

// The arrow follows the text here and precedes it in getChipLook(), so each points away from its
// word. Fields left out keep the defaults of PillLook.
PillLook sendChipLook() {
    return {.textColour = palette::accentCyan,
            .background = palette::withOpacity(palette::primaryBlue, 0.18),
            .iconName = QStringLiteral("arrow_forward"),
            .iconAfterText = true,
            .radius = 8.0};
}

PillLook getChipLook() {
    return {.textColour = palette::onlineGreen,
            .background = palette::withOpacity(palette::onlineGreen, 0.12),
            .iconName = QStringLiteral("arrow_back"),
            .radius = 8.0};
}

// A text button: no ground of its own.
PillLook clearButtonLook() {
    return {.textColour = palette::secondaryText,
            .background = Qt::transparent,
            .iconName = QStringLiteral("clear_all"),
            .pixelSize = 13,
            .radius = 8.0};
}

// Shared by both file panes and the queue, so that their padding and spacing stay equal. The card
// has no parent yet; the caller must put it into a layout.
Card* makePaneCard() {
    auto* card = new Card;
    card->contentLayout()->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    card->contentLayout()->setSpacing(10);
    return card;
}

}  // namespace

// The base receives the starting state before any widget exists. The area of m_transferViews is
// created here without a parent and joins the page in buildQueue(). The final render() needs the
// selector from buildHeader() and the title from buildPane(false), so it has to come after
// buildPage().
FileTransferSection::FileTransferSection(QWidget* parent)
    : StatefulScreen(initialFileTransferState(), parent)
    , m_transferViews(
          new QWidget,
          {.spacing = 4,
           .emptyText = QStringLiteral("No active file transfers. Select any file above to transfer."),
           .emptyObjectName = QStringLiteral("emptyQueueText"),
           .emptyPixelSize = 13,
           .emptyPadding = 16,
           .emptyWraps = true}) {
    setObjectName(QStringLiteral("fileTransferSection"));
    setScrollingPage(this, buildPage(), QStringLiteral("fileTransferScroll"));
    render();
}

QWidget* FileTransferSection::buildPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("fileTransferPage"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
    layout->setSpacing(24);
    layout->addWidget(buildHeader());
    // Side by side while both fit, the remote pane below the local one in a narrow window.
    auto* panes = new SplitRow(buildPane(true), buildPane(false), SplitRow::Shares::Equal);
    panes->setSpacing(20, 20);
    layout->addWidget(panes);
    layout->addWidget(buildQueue());
    layout->addStretch();
    return page;
}

QWidget* FileTransferSection::buildHeader() {
    m_remoteSelector = new Selector;
    m_remoteSelector->setObjectName(QStringLiteral("remoteSelector"));
    m_remoteSelector->setFont(Fonts::ui(13));
    m_remoteSelector->addItems(remoteHosts());
    // Qt emits activated only for a choice made by the user, so the text that render() sets does
    // not come back through this handler.
    connect(m_remoteSelector, &QComboBox::activated, this, [this](int index) {
        const QString choice = m_remoteSelector->itemText(index);
        update([&choice](FileTransferSectionState& state) { state.selectedRemote = choice; });
    });
    return makeSectionHeading(
        QStringLiteral("SFTP & P2P File Transfer"),
        QStringLiteral("Direct encrypted file transfer between this computer and remote systems"),
        {new Icon(QStringLiteral("computer"), 22, palette::secondaryText), m_remoteSelector});
}

// One builder serves both panes, with isLocal choosing texts, icon, colours, file list and chip
// direction. The refresh button gets no click handler here.
QWidget* FileTransferSection::buildPane(bool isLocal) {
    Card* card = makePaneCard();
    card->setObjectName(isLocal ? QStringLiteral("localPane") : QStringLiteral("remotePane"));
    auto* refresh = new IconButton(QStringLiteral("refresh"), isLocal ? QStringLiteral("Refresh Local")
                                                                      : QStringLiteral("Refresh Remote"));
    refresh->setObjectName(isLocal ? QStringLiteral("refreshLocalButton")
                                   : QStringLiteral("refreshRemoteButton"));
    refresh->setIconPixelSize(18);
    ElidedLabel* title =
        addCardHeading(card->contentLayout(),
                       {.title = isLocal ? QStringLiteral("Local Machine (~/Projects/Kelvor)") : QString(),
                        .iconName = isLocal ? QStringLiteral("laptop") : QStringLiteral("cloud"),
                        .iconColour = isLocal ? palette::accentCyan : palette::onlineGreen,
                        .action = refresh,
                        .titlePixelSize = 15,
                        .titleWeight = QFont::DemiBold});
    if (!isLocal) {
        title->setObjectName(QStringLiteral("remotePaneTitle"));
        // Kept for the remote pane only, as the local title never changes.
        m_remoteTitle = title;
    }
    card->contentLayout()->addWidget(makeDivider());
    for (const FileRow& row : isLocal ? localFiles() : remoteFiles()) {
        card->contentLayout()->addWidget(buildFileRow(row, isLocal));
    }
    return card;
}

// A directory differs from a file only in the colour of its icon; both get the same chip.
QWidget* FileTransferSection::buildFileRow(const FileRow& row, bool isLocal) {
    auto* widget = new QWidget;
    widget->setObjectName(QStringLiteral("fileRow"));
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(10);
    layout->addWidget(new Icon(row.icon, 20, row.isDir ? palette::amber : palette::secondaryText));
    auto* name = new ElidedLabel(row.name);
    name->setFont(Fonts::ui(14));
    name->setTextColour(palette::white);
    layout->addWidget(name, 1);
    layout->addWidget(makeTextLabel(row.size, Fonts::ui(12), palette::mutedText));

    auto* chip = new ChipButton(isLocal ? QStringLiteral("Send") : QStringLiteral("Get"),
                                isLocal ? sendChipLook() : getChipLook());
    // The file name is part of the object name, which tells apart chips that otherwise share a
    // text, such as "send:notes.txt" and "send:photo.png". The description below does the same for
    // screen readers.
    chip->setObjectName((isLocal ? QStringLiteral("send:") : QStringLiteral("get:")) + row.name);
    chip->setAccessibleDescription(row.name);
    // The name is copied into the handler because the row reference need not outlive this call.
    connect(chip, &QAbstractButton::clicked, this,
            [this, isLocal, name = row.name] { isLocal ? triggerUpload(name) : triggerDownload(name); });
    layout->addWidget(chip);
    return widget;
}

QWidget* FileTransferSection::buildQueue() {
    Card* card = makePaneCard();
    card->setObjectName(QStringLiteral("transferQueue"));
    auto* clear = new ChipButton(QStringLiteral("Clear Completed"), clearButtonLook());
    clear->setObjectName(QStringLiteral("clearCompletedButton"));
    // clearCompleted is itself the state change handed to update(). Unlike the transfers, clearing
    // shows no message.
    connect(clear, &QAbstractButton::clicked, this, [this] { update(clearCompleted); });
    addCardHeading(card->contentLayout(), {.title = QStringLiteral("Transfer Activity & Queue"),
                                           .action = clear,
                                           .titlePixelSize = 15,
                                           .titleWeight = QFont::DemiBold});

    card->contentLayout()->addWidget(m_transferViews.area());
    return card;
}

// The notice is declared outside the lambda so that it survives the update: recordUpload() fills
// it while changing the state, and it is announced only afterwards, when the new row is already
// recorded.
void FileTransferSection::triggerUpload(const QString& name) {
    TransferNotice notice;
    update([&](FileTransferSectionState& state) { notice = recordUpload(state, name); });
    announce(notice);
}

// Follows the same order as triggerUpload(): record first, then announce.
void FileTransferSection::triggerDownload(const QString& name) {
    TransferNotice notice;
    update([&](FileTransferSectionState& state) { notice = recordDownload(state, name); });
    announce(notice);
}

// Text and background come from the recorded notice; only the duration, 2000 ms, is decided here.
void FileTransferSection::announce(const TransferNotice& notice) {
    TransientMessages::forWidget(this)->showMessage(
        {.text = notice.text, .background = notice.background, .durationMs = kMessageDurationMs});
}

// Runs at the end of construction and again for later state changes, so it must give the right
// picture from the state alone, whatever was shown before.
void FileTransferSection::render() {
    {
        // Keeps the selector from emitting signals while its text is set from the state. The block
        // ends with this scope, before the other widgets are written.
        const QSignalBlocker blocker(m_remoteSelector);
        // A combo box that is not editable ignores a text that matches none of its items, so the
        // selected system should be one of remoteHosts().
        m_remoteSelector->setCurrentText(m_state.selectedRemote);
    }
    m_remoteSelector->setAccessibleName(m_state.selectedRemote);
    m_remoteTitle->setText(QStringLiteral("Remote: ") + m_state.selectedRemote);

    // The keys are plain positions: three transfers give 0, 1, 2. If the middle one is removed,
    // the keys become 0, 1, and the view at 1 now has to show the transfer that was at 2.
    QList<qsizetype> places;
    for (qsizetype index = 0; index < static_cast<qsizetype>(m_state.transfers.size()); ++index) {
        places.append(index);
    }
    m_transferViews.setKeys(
        places, [](qsizetype) { return new TransferRowView; },
        [this](TransferRowView* view, qsizetype index) {
            // The view is refilled from the transfer now at its position, which is what makes
            // positions usable as keys. The cast turns the signed key into the container's
            // unsigned index.
            view->render(m_state.transfers.at(static_cast<std::size_t>(index)));
        });
    // All positions are shown, in a single column. With no transfers the list is empty, the case
    // for which the constructor supplies its emptyText.
    m_transferViews.show(places, 1);
}

}  // namespace kelvor
