#pragma once

#include "state/timers.h"
#include "ui/anchors.h"

#include <QColor>
#include <QPointer>
#include <QString>

class QLabel;
class QWidget;

// The bubble's grey: its background, and its key colour while hidden.
inline const QColor tipgrey{0xF0, 0xF0, 0xF0};

// Vuruze's speech bubble: one grey label in a small window by the button's
// top-left corner. It is never closed; it is shown and hidden by its key
// colour alone, so a hidden bubble still shows any dark lettering it holds.
class Bubble {
public:
    // Hidden and empty, at the anchors' (txpos, typos) as they are when it is
    // first mapped. Until the first step of a talk it would show nothing: its
    // window is made and goes on the screen only then, keyed out before it
    // is mapped.
    Bubble(QWidget* button, Timers& timers, const Anchors& anchors);

    // Sets up what the first show needs, the window still unmade: called
    // once the game is on the screen, so that the first talk starts at once.
    void prepare();

    void show();  // the whole grey box is seen
    void hide();  // only the lettering is seen, if any

    // Types text into the label, one more character every talkspeed ms; index
    // is how much of it is already shown. Lines typed at once take turns on
    // the label, and whichever wrote last stands. A screen reader is told
    // each line once, when its last character is typed.
    void tiptalko(int talkspeed, const QString& text, int index = 0);

    QPointer<QWidget> tip;
    QPointer<QLabel> tipdialogue;

private:
    void map();
    void setkey(const QColor& key);

    Timers& timers_;
    const Anchors& anchors_;
    bool mapped_ = false;
};
