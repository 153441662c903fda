#pragma once

#include <QAccessible>

#include <functional>

class QString;
class QWidget;

// What a screen reader is told of the game's windows, through Qt's
// accessibility (AT-SPI on Linux, UI Automation on Windows). To Qt a window of
// the game is a bare widget, told as an unnamed filler: these say what it is.

// Tells window to a screen reader as role, by its accessible name (never its
// title, which is the window system's), its description, and its parts. A
// window that is one thing, a push button, a picture or a notification, has
// no parts to tell: a notification is its accessible name alone, so that what
// it shows on the way (a line being typed) is never told. Called before
// anything else is done with the window.
void setaccessiblerole(QWidget* window, QAccessible::Role role);

// The press action a screen reader offers for widget, a push button by its
// role: press runs as a press of the mouse would.
void setaccessiblepress(QWidget* widget, std::function<void()> press);

// Tells news as what notification now says, as if it were shown anew, so that
// a screen reader speaks it although the window never takes the keys.
void announce(QWidget* notification, const QString& news);
