#pragma once

#include <QAccessible>
#include <QPointer>
#include <Qt>

#include <functional>

class QGridLayout;
class QLabel;
class QPoint;
class QPushButton;
class QString;
class QWidget;

// A window of the game beside the main one: its child, so that it goes when the
// main window goes; frameless, always on top and without a task-bar entry; and
// opened without taking the keys from the main window. A screen reader is
// told it as role (setaccessiblerole()).
QWidget* gamewindow(QWidget* button, const QString& title, QAccessible::Role role,
                    Qt::WindowFlags more = {});

// Puts window's top-left corner at corner for good: the window takes the size
// of its content now and whenever that changes, always sent to the window
// system together with this corner. A size sent alone would go with the
// corner Qt last heard of, and a window manager can leave that at (0, 0) for
// a while after it maps a window: the window would jump there.
void placeat(QWidget* window, const QPoint& corner);
// Whether placeat() has placed window, and the corner it last put it at,
// whether or not the window manager has moved it since.
bool placed(const QWidget* window);
QPoint placedcorner(const QWidget* window);

// A grid that adds no space of its own and gives its window exactly its size
// (placeat() then takes over the sizing, with the corner).
QGridLayout* fittedgrid(QWidget* window);

// widget in a box with `sides` empty pixels to its left and right and `ends`
// above and below it; the widget keeps its natural size.
QWidget* padded(QWidget* widget, int sides, int ends);

// A push button named `name` for tests to find. A press gives it the keys, and
// the space bar then presses it again.
QPushButton* pushbutton(const QString& text, const char* name);

// Does now, with window still hidden, what its first show would otherwise do
// on the way to the screen: the style's polish and the layout, which set up
// the fonts, and the glyphs of sample in label's font drawn once. The first
// window shown with text costs tens of milliseconds else (on a busy machine
// a hundred): the moment a player first touches the game.
void prepare(QWidget* window, const QLabel* label, const QString& sample);

// Closes a window from a handler of one of its own buttons, which is still in
// use further up the stack: hidden now, destroyed on the loop's next pass.
void closelater(QWidget* window);

// Shows window over the game's other windows, as the newest: a desktop may
// put a window that does not take the keys below the one that has them.
void showontop(QWidget* window);

// A window of the game that a key opens and closes again (the shop, the
// inventory), open while `open` is true. togglewindow() opens it, setting
// `open` before make() makes and shows it, or, when it is open, destroys it at
// once; closetoggled() closes it from a handler of one of its own buttons
// (closelater()).
void togglewindow(bool& open, QPointer<QWidget>& window, const std::function<void()>& make);
void closetoggled(bool& open, QPointer<QWidget>& window);
