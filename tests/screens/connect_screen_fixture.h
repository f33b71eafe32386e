#pragma once

#include "screens/sections/connect/desktops_section.h"
#include "screens/sections/connect/protocol_button.h"
#include "screens/sections/connect/saved_device_card.h"
#include "screens/sections/connect/saved_devices_panel.h"
#include "section_host.h"

#include <QAbstractButton>
#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>

namespace kelvor::test {

// The Connect screen in the window-sized host that every section test uses.
struct Screen : SectionHost {
    explicit Screen(const QString& deskId = QStringLiteral("824 631 908")) {
        section = new DesktopsSection(deskId, signaling, &host);
        QVERIFY(show(section));
    }

    QLineEdit* field() const { return find<QLineEdit>(QStringLiteral("targetField")); }
    ProtocolButton* protocolButton(int index) const {
        return find<ProtocolButton>(QStringLiteral("protocolButton%1").arg(index));
    }
    QAbstractButton* button(const QString& name) const { return find<QAbstractButton>(name); }
    SavedDevicesPanel* savedDevices() const {
        return find<SavedDevicesPanel>(QStringLiteral("savedDevicesPanel"));
    }
    SavedDeviceCard* card(const QString& name) const {
        return find<SavedDeviceCard>(QStringLiteral("deviceCard-") + name);
    }
    QStringList shownNames() const {
        QStringList names;
        for (const SavedDeviceCard* card : savedDevices()->shownCards()) {
            names << card->name();
        }
        return names;
    }
    QStringList starredNames() const {
        QStringList names;
        for (const SavedDeviceCard* card : savedDevices()->shownCards()) {
            if (card->isFavorite()) {
                names << card->name();
            }
        }
        return names;
    }
    // The card's position in the host, where both cards can be compared.
    QRect geometryOf(const QString& name) const {
        auto* widget = find<QWidget>(name);
        return {widget->mapTo(&host, QPoint(0, 0)), widget->size()};
    }
    void resizeTo(int width) {
        host.resize(width, 820);
        QCoreApplication::processEvents();
    }
    // Committed as an input method does, so any script can be typed.
    void typeTarget(const QString& text) {
        field()->setFocus();
        QInputMethodEvent typing;
        typing.setCommitString(text);
        QApplication::sendEvent(field(), &typing);
    }

    DesktopsSection* section = nullptr;
};

// Leaves the top dialog by the named button, or by a click on the backdrop or Esc.
inline void leave(QWidget* dialog, const QString& way) {
    if (way == QLatin1String("backdrop")) {
        QTest::mouseClick(dialog->parentWidget(), Qt::LeftButton, {}, QPoint(4, 4));
    } else if (way == QLatin1String("Esc")) {
        QTest::keyClick(dialog->focusWidget() != nullptr ? dialog->focusWidget() : dialog, Qt::Key_Escape);
    } else {
        QTest::mouseClick(dialog->findChild<QAbstractButton*>(way), Qt::LeftButton);
    }
}

}  // namespace kelvor::test
