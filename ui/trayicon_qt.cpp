// The tray icon where Qt has one (its own choice of StatusNotifierItem or the
// XEmbed tray). Qt looks once a process for a StatusNotifierItem watcher, as
// it makes the first icon (or is asked whether there is a tray), and keeps
// the answer: so the icon is made only once there is a tray of either kind,
// which the game hears of (an XEmbed tray's MANAGER message on the root
// window, a watcher and its host on the session bus). From then on Qt docks
// the icon in an XEmbed tray whenever one takes the tray's selection, and
// registers it again with a watcher that starts anew.
//
// Qt makes a press a double click when it comes within the double-click time
// of the one before, at the same place, with nothing pressed between; and
// Qt's XEmbed icon opens its menu on a press, not on a double click of the
// right button. When its menu closes with no press (an entry chosen through
// its accessible action, Escape), the next right press on the icon is such a
// double click, and would open nothing: the icon is given it as a press.
#include "ui/trayicon.h"
#include "ui/xcb.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

const QString watchername = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherpath = QStringLiteral("/StatusNotifierWatcher");

}  // namespace

// Tells once there is a tray: an XEmbed tray's selection owned, or a
// StatusNotifierItem watcher with a host on the session bus.
class TrayWatch : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit TrayWatch(std::function<void()> come) : come_(std::move(come)) {
        if (xcb_connection_t* c = xconnection()) {
            // The tray of the display's default screen, as Qt's.
            int number = 0;
            char* host = nullptr;
            int display = 0;
            if (xcb_parse_display(nullptr, &host, &display, &number) == 0) number = 0;
            std::free(host);
            auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
            for (int i = 0; i < number && screens.rem > 1; ++i) xcb_screen_next(&screens);
            if (screens.rem > 0) {
                root_ = screens.data->root;
                manager_ = intern(c, "MANAGER");
                selection_ = intern(c, "_NET_SYSTEM_TRAY_S" + QByteArray::number(number));
                qApp->installNativeEventFilter(this);
            }
        }
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            services_ = new QDBusServiceWatcher(watchername, bus,
                                                QDBusServiceWatcher::WatchForRegistration, this);
            connect(services_, &QDBusServiceWatcher::serviceRegistered, this, [this] { hosted(); });
            bus.connect(watchername, watcherpath, watchername, "StatusNotifierHostRegistered", this,
                        SLOT(hosted()));
        }
    }
    ~TrayWatch() override { qApp->removeNativeEventFilter(this); }

    // Whether there is a tray now.
    bool here() const { return embedtray() || watched(); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
        const auto* e = reinterpret_cast<const xcb_client_message_event_t*>(event);
        // A tray announces itself to the root window once it holds the selection.
        if (e->window == root_ && e->type == manager_ && e->format == 32 &&
            e->data.data32[1] == selection_)
            QMetaObject::invokeMethod(
                this, [this] { come_(); }, Qt::QueuedConnection);
        return false;
    }

public slots:
    void hosted() {
        if (watched()) come_();
    }

private:
    bool embedtray() const {
        xcb_connection_t* c = xconnection();
        if (!c || selection_ == XCB_ATOM_NONE) return false;
        xcb_generic_error_t* error = nullptr;
        auto* reply =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection_), &error);
        std::free(error);
        const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
        std::free(reply);
        return owned;
    }
    // As Qt asks: a watcher on the bus that has a host.
    bool watched() const {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || !bus.interface()->isServiceRegistered(watchername)) return false;
        QDBusMessage get = QDBusMessage::createMethodCall(watchername, watcherpath,
                                                          "org.freedesktop.DBus.Properties", "Get");
        get << watchername << QStringLiteral("IsStatusNotifierHostRegistered");
        const QDBusReply<QDBusVariant> reply = bus.call(get);
        return reply.isValid() && reply.value().variant().toBool();
    }

    std::function<void()> come_;
    QDBusServiceWatcher* services_ = nullptr;
    xcb_atom_t manager_ = XCB_ATOM_NONE, selection_ = XCB_ATOM_NONE;
    xcb_window_t root_ = XCB_WINDOW_NONE;
};

namespace {

// A double click of the right button on Qt's XEmbed icon, given to the icon
// as the press it is. (The icon's widget is made anew each time a tray comes:
// it is known by its class.)
class RightDoubleClicks : public QObject {
public:
    RightDoubleClicks() { qApp->installEventFilter(this); }
    ~RightDoubleClicks() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonDblClick || !target->inherits("QSystemTrayIconSys"))
            return false;
        const auto* click = static_cast<const QMouseEvent*>(event);
        if (click->button() != Qt::RightButton) return false;
        QMouseEvent press(QEvent::MouseButtonPress, click->position(), click->scenePosition(),
                          click->globalPosition(), click->button(), click->buttons(),
                          click->modifiers(), click->pointingDevice());
        press.setTimestamp(click->timestamp());
        QCoreApplication::sendEvent(target, &press);
        return true;
    }
};

class QtTrayIcon : public TrayIcon {
public:
    QtTrayIcon(const QIcon& icon, QMenu* menu, const QString& tip)
        : image_(icon), menu_(menu), tip_(tip) {
        watch_ = std::make_unique<TrayWatch>([this] { make(); });
        if (watch_->here()) make();
    }
    void settip(const QString& tip) override {
        tip_ = tip;
        if (icon_) icon_->setToolTip(tip);
    }

private:
    void make() {
        if (icon_) return;
        icon_ = std::make_unique<QSystemTrayIcon>();
        icon_->setIcon(image_);
        icon_->setToolTip(tip_);
        icon_->setContextMenu(menu_);
        QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                         [this](QSystemTrayIcon::ActivationReason why) {
                             if (why == QSystemTrayIcon::Trigger && clicked) clicked();
                         });
        icon_->show();
        // Qt follows the tray from here. (Not deleted in its own signal.)
        watch_.release()->deleteLater();
    }

    QIcon image_;
    QPointer<QMenu> menu_;
    QString tip_;
    std::unique_ptr<TrayWatch> watch_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    RightDoubleClicks doubleclicks_;
};

}  // namespace

std::unique_ptr<TrayIcon> platformtray(const QIcon& icon, QMenu* menu, const QString& tip) {
    return std::make_unique<QtTrayIcon>(icon, menu, tip);
}

#include "trayicon_qt.moc"
