#pragma once

#include "protocol/access_kind.h"
#include "widgets/card.h"

namespace kelvor {

class Icon;
struct SavedDevice;

// One saved device: icon, name with the favourite star and a "more" button, the online status,
// the IP and two tag chips, and the three ways to connect. Reports what the user does.
class SavedDeviceCard : public Card {
    Q_OBJECT

public:
    // Without the star until setFavorite says otherwise.
    explicit SavedDeviceCard(const SavedDevice& device, QWidget* parent = nullptr);

    QString name() const { return m_name; }
    void setFavorite(bool isFavorite);
    bool isFavorite() const;

signals:
    // The target the card's button passes on, with its connection type.
    void connectClicked(const QString& target, kelvor::protocol::AccessKind type);
    void moreClicked(const QString& name);

private:
    QString m_name;
    Icon* m_star = nullptr;
};

}  // namespace kelvor
