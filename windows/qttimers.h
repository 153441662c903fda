#pragma once

#include "state/timers.h"

class QObject;

// Single-shot timers of Qt's event loop. Precise: coarse timers may drift by
// up to 5%, and the income ticks every 1100 ms, not "about" that.
//
// Every timer belongs to the main window, so that none runs once it is gone.
class QtTimers : public Timers {
public:
    explicit QtTimers(QObject* owner) : owner_(owner) {}
    void after(int ms, std::function<void()> fn) override;

private:
    QObject* owner_;
};
