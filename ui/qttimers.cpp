#include "ui/qttimers.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

QtTimers::QtTimers(QObject* owner) : context_(new QObject(owner)), mailbox_(new QObject) {}

// Deleting the context takes every timer still pending with it.
QtTimers::~QtTimers() {
    delete context_.data();
    delete mailbox_;
}

void QtTimers::after(int ms, std::function<void()> fn) {
    // Without a context Qt would run the timer regardless.
    if (!context_) return;
    QTimer::singleShot(ms, Qt::PreciseTimer, context_.data(), std::move(fn));
}

void QtTimers::post(std::function<void()> fn) {
    QMetaObject::invokeMethod(mailbox_, std::move(fn), Qt::QueuedConnection);
}
