// The tray icon where Qt has one (its own choice of StatusNotifierItem or the
// XEmbed tray).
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
                             // Only a plain click counts: a double click or the menu's own click
                             // comes with another reason. clicked is empty until Tray::play() sets
                             // it, so a click before then does nothing.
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
    // Asked before an icon is made: on null, Tray runs without one and leaves Qt's quitting on the
    // last closed window as it was.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return nullptr;
    return std::make_unique<QtTrayIcon>(icon, menu, tip);
}
