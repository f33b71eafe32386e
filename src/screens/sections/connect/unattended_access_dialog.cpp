/*
 * Builds a settings form whose values live in a state object rather than in the controls. Edits by
 * the user go into the state through update(), and render() copies the state back into the
 * controls, touching only those that differ. Signal blocking on the switch and the choice of
 * signal on the field keep that copy from starting another update. Both buttons close the dialog;
 * only saving also emits applied().
 */
#include "screens/sections/connect/unattended_access_dialog.h"

#include "theme/fonts.h"
#include "widgets/filled_button.h"
#include "widgets/switch_toggle.h"
#include "widgets/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kelvor {

namespace {
constexpr QSize kMaximumSize{420, 520};
}  // namespace

UnattendedAccessDialog::UnattendedAccessDialog(QWidget* parent)
    : StatefulScreen({},
                     DialogHeading{.title = QStringLiteral("Unattended Access Settings"),
                                   .iconName = QStringLiteral("shield"),
                                   .iconOnTile = false},
                     kMaximumSize, parent)
    , m_allowSwitch(new SwitchToggle)
    , m_passwordField(new QLineEdit) {
    setObjectName(QStringLiteral("unattendedAccessDialog"));
    QVBoxLayout* body = bodyLayout();

    auto* allowRow = new QHBoxLayout;
    allowRow->setSpacing(12);
    auto* allowTexts = new QVBoxLayout;
    allowTexts->setSpacing(2);
    const QString allowTitle = QStringLiteral("Allow Unattended Access");
    QLabel* allowLabel = makeTextLabel(allowTitle, Fonts::ui(14, QFont::DemiBold), palette::white);
    // Ties the visible text to the switch, so assistive tools can relate the two.
    allowLabel->setBuddy(m_allowSwitch);
    allowTexts->addWidget(allowLabel);
    QLabel* allowCaption =
        makeTextLabel(QStringLiteral("Allow authorized users to connect when device is locked"),
                      Fonts::ui(12), palette::mutedText);
    allowCaption->setWordWrap(true);
    allowTexts->addWidget(allowCaption);
    // The texts take the spare width, which leaves the switch at its own size at the end of the
    // row.
    allowRow->addLayout(allowTexts, 1);
    m_allowSwitch->setObjectName(QStringLiteral("allowUnattendedSwitch"));
    m_allowSwitch->setOnColour(palette::onlineGreen);
    m_allowSwitch->setAccessibleName(allowTitle);
    // Reads the caption back from its label, so the spoken description cannot drift from the
    // visible one.
    m_allowSwitch->setAccessibleDescription(allowCaption->text());
    allowRow->addWidget(m_allowSwitch, 0, Qt::AlignVCenter);
    body->addLayout(allowRow);
    body->addSpacing(4);

    const QString passwordTitle = QStringLiteral("Permanent Access Password");
    QLabel* passwordLabel =
        makeTextLabel(passwordTitle, Fonts::ui(13, QFont::Medium), palette::secondaryText);
    passwordLabel->setBuddy(m_passwordField);
    body->addWidget(passwordLabel);
    m_passwordField->setObjectName(QStringLiteral("permanentPasswordField"));
    m_passwordField->setAccessibleName(passwordTitle);
    // Only the display is masked: text() still returns the real characters, which render() relies
    // on when it compares the field with the state.
    m_passwordField->setEchoMode(QLineEdit::Password);
    // Every character shows as the bullet the field is filled with, not the style's own dot.
    m_passwordField->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    m_passwordField->setFont(Fonts::ui(15));
    m_passwordField->setMinimumHeight(40);
    body->addWidget(m_passwordField);

    QWidget* info = makeNoteBox(QStringLiteral("lock_clock"),
                                QStringLiteral("Auto-lock system on remote session disconnect"));
    info->setObjectName(QStringLiteral("autoLockInfo"));
    body->addWidget(info);

    auto* cancel = new FilledButton(QStringLiteral("Cancel"), QString(), FilledButton::Size::Small,
                                    FilledButton::Variant::Text);
    cancel->setObjectName(QStringLiteral("unattendedCancelButton"));
    auto* save = new FilledButton(QStringLiteral("Save & Apply"), QString(), FilledButton::Size::Small);
    save->setObjectName(QStringLiteral("unattendedSaveButton"));
    actionsLayout()->addWidget(cancel);
    actionsLayout()->addWidget(save);

    // Stores the new position in the state; render() then finds the switch and the state equal and
    // leaves the switch alone.
    connect(m_allowSwitch, &SwitchToggle::toggled, this, [this](bool checked) {
        update([checked](UnattendedAccessState& state) { state.allowUnattendedAccess = checked; });
    });
    // textEdited is emitted for the user's edits but not for setText(), so filling the field in
    // render() does not come back here. The text is captured by reference, so update() has to run
    // the function before it returns.
    connect(m_passwordField, &QLineEdit::textEdited, this, [this](const QString& text) {
        update([&text](UnattendedAccessState& state) { state.password = text; });
    });
    // Leaves without emitting applied().
    connect(cancel, &FilledButton::clicked, this, &UnattendedAccessDialog::closeDialog);
    connect(save, &FilledButton::clicked, this, [this] {
        // Closing comes first, so receivers of applied() run after closeDialog() has returned. The
        // signal carries no values.
        closeDialog();
        emit applied();
    });
    // Brings the fresh controls to the initial state: the switch on and eight bullets in the
    // field. It has to come after both controls are set up.
    render();
}

void UnattendedAccessDialog::render() {
    if (m_allowSwitch->isChecked() != m_state.allowUnattendedAccess) {
        // Without the blocker, setting the switch from code could emit toggled and call update()
        // again from inside render().
        const QSignalBlocker quiet(m_allowSwitch);
        m_allowSwitch->setChecked(m_state.allowUnattendedAccess);
    }
    // Skipping equal text keeps the cursor in place when the user edits in the middle of the
    // password.
    if (m_passwordField->text() != m_state.password) {
        m_passwordField->setText(m_state.password);
    }
}

}  // namespace kelvor
