#pragma once

#include "state/timers.h"
#include "ui/anchors.h"

#include <QPointer>

#include <functional>

class QLabel;
class QPushButton;
class QWidget;

// What the player sees while a game that has ended writes its last state,
// its own windows gone: nothing when that takes no longer than a moment;
// then a small window where the button was, saying that the game is saving;
// and once the disk has kept the write back for a while, a way to end the
// game without it. The window goes when the write is done.
class Finishing {
public:
    // How long a write may take before the window shows: a save's write and
    // flushes take milliseconds, and a window shown for less would only
    // flicker.
    static constexpr int moment = 500;
    // How long the disk may keep a write back before ending without it is
    // offered. A healthy disk, even a busy hard disk or a slow USB stick,
    // flushes a file this small within a few seconds; ten seconds is well
    // past that, and about as long as a player watches a window that says
    // it is busy before reaching for the task manager.
    static constexpr int limit = 10000;
    // How often the write is looked at.
    static constexpr int poll = 50;

    // written tells whether the last write is done (or has failed).
    Finishing(Timers& timers, const Anchors& anchors, std::function<bool()> written);
    ~Finishing();
    Finishing(const Finishing&) = delete;
    Finishing& operator=(const Finishing&) = delete;

    // Whether the game may end now: the write is done, or the player gave up
    // waiting for it.
    bool over() const { return done_ || givenup_; }
    bool givenup() const { return givenup_; }

    QPointer<QWidget> window;  // "Saving", while it shows
    QPointer<QLabel> text;
    QPointer<QPushButton> endnow;  // "End without saving", once offered

private:
    void check();
    void show();
    void offer();
    void centre();

    Timers& timers_;
    const Anchors anchors_;
    const std::function<bool()> written_;
    bool done_ = false;
    bool givenup_ = false;
};
