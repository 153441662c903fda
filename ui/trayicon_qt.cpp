// The tray icon where Qt has one (its own choice of StatusNotifierItem or the
// XEmbed tray). Made whether or not a tray is there now: Qt docks a shown
// icon in an XEmbed tray whenever one takes the tray's selection, at once or
// later, and again after it starts anew; it registers a StatusNotifierItem
// again with a watcher that starts anew. Asking first whether there is a tray
// would leave the game without an icon for good.
#include "ui/trayicon.h"

#include <QIcon>
#include <QMenu>
#include <QString>
#include <QSystemTrayIcon>

namespace {

class QtTrayIcon : public TrayIcon {
public:
    QtTrayIcon(const QIcon& icon, QMenu* menu, const QString& tip) {
        icon_.setIcon(icon);
        icon_.setToolTip(tip);
        icon_.setContextMenu(menu);
        QObject::connect(&icon_, &QSystemTrayIcon::activated, &icon_,
                         [this](QSystemTrayIcon::ActivationReason why) {
                             if (why == QSystemTrayIcon::Trigger && clicked) clicked();
                         });
        icon_.show();
    }
    void settip(const QString& tip) override { icon_.setToolTip(tip); }

private:
    QSystemTrayIcon icon_;
};

}  // namespace

std::unique_ptr<TrayIcon> platformtray(const QIcon& icon, QMenu* menu, const QString& tip) {
    return std::make_unique<QtTrayIcon>(icon, menu, tip);
}
