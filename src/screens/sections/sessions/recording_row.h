#pragma once

#include "models/recording.h"

#include <QWidget>

namespace kelvor {

// One recording in the history box: a camera tile, the title over its detail line, and the
// Play and Export icon buttons, which it reports for the screen to act on.
class RecordingRow : public QWidget {
    Q_OBJECT

public:
    explicit RecordingRow(const Recording& recording, QWidget* parent = nullptr);

signals:
    void playClicked();
    void exportClicked();
};

}  // namespace kelvor
