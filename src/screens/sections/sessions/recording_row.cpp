/*
 * Lays out one recording as a horizontal row: an icon tile, two lines of text and two icon
 * buttons. The constructor does all the work and reads the recording only there, keeping no copy,
 * so showing changed data takes a new row. Button clicks pass straight on as the row's own
 * signals.
 */
#include "screens/sections/sessions/recording_row.h"

#include "screens/sections/sessions/sessions_list.h"
#include "theme/fonts.h"
#include "theme/palette.h"
#include "widgets/elided_label.h"
#include "widgets/icon_button.h"
#include "widgets/pill.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kelvor {

namespace {
constexpr int kTileSide = 40;
}  // namespace

RecordingRow::RecordingRow(const Recording& recording, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("recordingRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 12, 12);
    row->setSpacing(14);

    auto* tile = makeIconTile(QStringLiteral("videocam"), palette::secondaryText, palette::surface, kTileSide,
                              this, 8.0);
    row->addWidget(tile);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* title = makeElidedLabel(recording.title, Fonts::ui(14, QFont::DemiBold), palette::white,
                                  QStringLiteral("recordingTitle"), this);
    texts->addWidget(title);
    auto* details = makeElidedLabel(recordingDetailLine(recording), Fonts::ui(12), palette::mutedText,
                                    QStringLiteral("recordingDetails"), this);
    texts->addWidget(details);
    // The stretch of 1 gives spare width to the texts, which holds the buttons at the right edge.
    row->addLayout(texts, 1);

    auto* play = new IconButton(QStringLiteral("play_arrow"), QStringLiteral("Play Recording"), this);
    play->setObjectName(QStringLiteral("playButton"));
    play->setIconColour(palette::accentCyan);
    row->addWidget(play);
    auto* exportButton = new IconButton(QStringLiteral("download"), QStringLiteral("Export Video"), this);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    exportButton->setIconColour(palette::secondaryText);
    row->addWidget(exportButton);

    // Signals are connected to signals, so no slot is needed. They carry no arguments; the
    // receiver must already know which recording this row stands for.
    connect(play, &IconButton::clicked, this, &RecordingRow::playClicked);
    connect(exportButton, &IconButton::clicked, this, &RecordingRow::exportClicked);
}

}  // namespace kelvor
