#pragma once

#include "state/timers.h"

#include <QPointer>

class QObject;

// Single-shot timers of Qt's event loop. Precise: coarse timers may drift by
// up to 5%, and the income ticks every 1100 ms, not "about" that.
//
// A timer runs only while both the main window and this object live: once
// the window is gone the game has ended, and the callbacks reach into the
// game and the windows that start-up made after this object, which go before
// it does.
class QtTimers : public Timers {
public:
    explicit QtTimers(QObject* owner);
    ~QtTimers() override;
    QtTimers(const QtTimers&) = delete;
    QtTimers& operator=(const QtTimers&) = delete;

    void after(int ms, std::function<void()> fn) override;
    void post(std::function<void()> fn) override;

private:
    // What every timer belongs to: a child of the main window, and ours to
    // delete.
    QPointer<QObject> context_;
    // What posts go to. Not the main window's: another thread may post to it
    // while the window goes, so it lives exactly as long as this object, and
    // whatever is still posted goes with it.
    QObject* const mailbox_;
};
