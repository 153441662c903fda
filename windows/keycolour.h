#pragma once

#include <QColor>

class QPixmap;
class QWidget;

// The see-through colour of the main window, the quit dialog's backdrop and
// the shown speech bubble. The images are drawn for it.
inline const QColor keygreen{0, 255, 0};

// Gives a top-level window a key colour: its pixels of that colour are neither
// drawn nor take mouse presses, which go to whatever lies beneath. The window's
// shape follows its content: it is worked out again whenever the window is
// resized, and by refreshkey() after anything else that changes what it shows.
void setkeycolour(QWidget* window, const QColor& key);
void refreshkey(QWidget* window);

// Shows image in window on a key-green surface of exactly its size, with no
// border, and makes the window that size and keyed green: only the drawing is
// seen and takes presses. Green and fully transparent parts of the image are
// see-through too.
void showkeyedimage(QWidget* window, const QPixmap& image);
