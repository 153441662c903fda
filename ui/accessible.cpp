#include "ui/accessible.h"

#include <QAccessibleWidget>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <utility>

namespace {

const char* const roleproperty = "clickerinos-role";
const char* const pressname = "clickerinos-press";

// Holds a widget's press action, and goes with it.
class Press : public QObject {
public:
    Press(QWidget* widget, std::function<void()> press) : QObject(widget), press(std::move(press)) {
        setObjectName(pressname);
    }
    std::function<void()> press;
};

class GameAccessible : public QAccessibleWidget {
public:
    GameAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    int childCount() const override { return whole() ? 0 : QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override {
        return whole() ? nullptr : QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return whole() ? -1 : QAccessibleWidget::indexOfChild(child);
    }
    QString text(QAccessible::Text t) const override {
        // Never its title, which names it to the window system and tests.
        if (t == QAccessible::Name) return widget()->accessibleName();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (press()) names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& action) override {
        if (Press* p = press(); p && action == pressAction()) {
            if (p->press) p->press();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    bool whole() const {
        return role() == QAccessible::Button || role() == QAccessible::Graphic ||
               role() == QAccessible::Notification;
    }
    Press* press() const {
        return static_cast<Press*>(
            widget()->findChild<QObject*>(pressname, Qt::FindDirectChildrenOnly));
    }
};

QAccessibleInterface* gamefactory(const QString&, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    const QVariant role = object->property(roleproperty);
    if (!role.isValid()) return nullptr;
    return new GameAccessible(static_cast<QWidget*>(object), role.value<QAccessible::Role>());
}

}  // namespace

void setaccessiblerole(QWidget* window, QAccessible::Role role) {
    static const bool installed = [] {
        QAccessible::installFactory(gamefactory);
        return true;
    }();
    (void)installed;
    window->setProperty(roleproperty, QVariant::fromValue(role));
    // A screen reader listening while the window was made may have had Qt
    // make its plain interface already: that one goes, and ours takes over.
    if (!QAccessible::isActive()) return;
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(window);
    if (made && made->role() != role)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void setaccessiblepress(QWidget* widget, std::function<void()> press) {
    delete widget->findChild<QObject*>(pressname, Qt::FindDirectChildrenOnly);
    new Press(widget, std::move(press));
}

void announce(QWidget* notification, const QString& news) {
    // Kept whether or not anyone listens: a screen reader started later
    // reads what it says now. Qt tells a new name as changed.
    notification->setAccessibleName(news);
    if (!QAccessible::isActive()) return;
    QAccessibleEvent shown(notification, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}
