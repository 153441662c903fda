#pragma once

// A screen reader as Qt's widgets meet one: accessibility on, and every
// event they send for it heard and kept, with the name its object had then.
// (Private: only the platform turns accessibility on, when a reader asks.)
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QAccessible>
#include <QPointer>
#include <QString>

#include <vector>

struct Told {
    QAccessible::Event event;
    QPointer<QObject> object;
    QString name;
};

class ScreenReader {
public:
    // From before the windows it is to hear of are made until it goes.
    ScreenReader() {
        heard().clear();
        previous_ = QAccessible::installUpdateHandler(&hear);
        platform()->setActive(true);
    }
    ~ScreenReader() {
        platform()->setActive(false);
        QAccessible::installUpdateHandler(previous_);
    }
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    static std::vector<Told>& heard() {
        static std::vector<Told> told;
        return told;
    }
    // What was told of object, in order.
    static std::vector<Told> of(const QObject* object) {
        std::vector<Told> found;
        for (const Told& t : heard())
            if (t.object == object) found.push_back(t);
        return found;
    }

private:
    static QPlatformAccessibility* platform() {
        return QGuiApplicationPrivate::platformIntegration()->accessibility();
    }
    static void hear(QAccessibleEvent* event) {
        QAccessibleInterface* iface = event->accessibleInterface();
        heard().push_back({event->type(), event->object(),
                           iface && iface->isValid() ? iface->text(QAccessible::Name) : QString()});
    }

    QAccessible::UpdateHandler previous_ = nullptr;
};
