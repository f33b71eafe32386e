#pragma once

#include "protocol/access_kind.h"
#include "widgets/card_list.h"

#include <QList>
#include <QWidget>

class QAction;
class QLineEdit;
class QMenu;

namespace kelvor {

class FilledButton;
class IconButton;
class SavedDeviceCard;
class SplitRow;
struct DesktopsSectionState;
struct SavedDevice;

// "Saved Devices": the heading with search, sort and view tools over the device cards, in a grid
// whose columns follow the width, or in a list. Shows the screen's state and reports what the
// user does; decides nothing.
class SavedDevicesPanel : public QWidget {
    Q_OBJECT

public:
    explicit SavedDevicesPanel(QWidget* parent = nullptr);

    void render(const DesktopsSectionState& state);

    // Columns the cards are laid out in now (1 in the list view).
    int columnCount() const { return m_cards.columnCount(); }
    // The cards shown, in their order.
    QList<SavedDeviceCard*> shownCards() const { return m_cards.shownCards(); }
    bool toolsBesideTitle() const;

signals:
    void searchChanged(const QString& text);
    void sortChosen(const QString& sortBy);
    void gridViewChosen(bool isGridView);
    void connectClicked(const QString& target, kelvor::protocol::AccessKind type);
    void moreClicked(const QString& name);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildHeading();
    SavedDeviceCard* buildDeviceCard(const SavedDevice& device);
    void showSortMenu();

    // Declared in reading order: creation order is the Tab order.
    QWidget* m_titleBlock = nullptr;
    QWidget* m_tools = nullptr;
    SplitRow* m_heading = nullptr;
    QLineEdit* m_searchField = nullptr;
    FilledButton* m_sortButton = nullptr;
    // The menu's entries live from the start so each render can mark the current one; the menu
    // itself is made on the first click.
    QAction* m_sortByName = nullptr;
    QAction* m_sortByIp = nullptr;
    QMenu* m_sortMenu = nullptr;
    IconButton* m_listButton = nullptr;
    IconButton* m_gridButton = nullptr;
    // One card per device, keyed by name; it keeps the view's column rule for a resize.
    CardList<QString, SavedDeviceCard> m_cards;
};

}  // namespace kelvor
