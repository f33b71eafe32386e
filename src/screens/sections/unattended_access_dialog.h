#pragma once

#include "widgets/dialog_panel.h"

#include <functional>

class QLineEdit;

namespace kelvor {

class SwitchToggle;

// The values of one opening of the dialog; discarded when it closes.
struct UnattendedAccessState {
    bool allowUnattendedAccess = true;
    // Eight literal bullets, not a stored password.
    QString password = QStringLiteral("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
};

// "Unattended Access Settings": the allow switch, the permanent password field and the
// auto-lock statement. "Save & Apply" closes the dialog and reports; nothing is stored.
class UnattendedAccessDialog : public DialogPanel {
    Q_OBJECT

public:
    explicit UnattendedAccessDialog(QWidget* parent = nullptr);

    const UnattendedAccessState& state() const { return m_state; }

    using QWidget::update;

signals:
    void applied();

private:
    void update(const std::function<void(UnattendedAccessState&)>& change);
    void render();

    UnattendedAccessState m_state;
    SwitchToggle* m_allowSwitch;
    QLineEdit* m_passwordField;
};

}  // namespace kelvor
