#pragma once

#include "protocol/access_kind.h"
#include "widgets/card.h"

#include <array>

class QLineEdit;

namespace kelvor {

class ChipButton;
class FilledButton;
class IconButton;
class ProtocolButton;
struct DesktopsSectionState;

// "Connect to Remote Device": the target field, the three connection type buttons and the
// Connect button. Shows the screen's state and reports what the user does; decides nothing.
class ConnectCard : public Card {
    Q_OBJECT

public:
    explicit ConnectCard(QWidget* parent = nullptr);

    void render(const DesktopsSectionState& state);

signals:
    void targetChanged(const QString& text);
    void protocolClicked(kelvor::protocol::AccessKind type);
    // Enter in the field or the Connect button.
    void connectClicked();
    void favoriteClicked();
    // The "Import QR" chip or the scanner button beside the field.
    void importQrClicked();

private:
    ProtocolButton* buildProtocolButton(protocol::AccessKind type, const QString& iconName,
                                        const QString& label, const QString& caption);

    // Declared in reading order: creation order is the Tab order.
    ChipButton* m_importQrChip;
    QLineEdit* m_targetField;
    IconButton* m_importQrButton;
    IconButton* m_favoriteButton;
    std::array<ProtocolButton*, 3> m_protocolButtons{};
    FilledButton* m_connectButton = nullptr;
};

}  // namespace kelvor
