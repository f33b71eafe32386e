#pragma once

#include "screens/stateful_screen.h"
#include "widgets/dialog_panel.h"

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
class UnattendedAccessDialog : public StatefulScreen<UnattendedAccessState, DialogPanel> {
    Q_OBJECT

public:
    explicit UnattendedAccessDialog(QWidget* parent = nullptr);

signals:
    void applied();

private:
    void render() override;

    SwitchToggle* m_allowSwitch;
    QLineEdit* m_passwordField;
};

}  // namespace kelvor
