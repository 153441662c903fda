#pragma once

#include <QColor>

class QImage;
class QPixmap;
class QRegion;
class QSize;
class QWidget;

// The see-through colour of the main window, the quit dialog's backdrop and
// the shown speech bubble. The images are drawn for it.
inline const QColor keygreen{0, 255, 0};

// Gives a top-level window a key colour: its pixels of that colour are neither
// drawn nor take mouse presses, which go to whatever lies beneath. The window's
// shape follows its content, to the pixel of the screen whatever the screen's
// scale: it is worked out again whenever the window is shown, resized or moved
// to a screen of another scale, and by refreshkey() after anything else that
// changes what it shows.
//
// Where a compositor blends windows over what lies behind them, a window
// keyed before it is made is drawn with an alpha channel instead (see
// blendkeyed()), and its shape only lets presses through; elsewhere the shape
// cuts the window itself.
void setkeycolour(QWidget* window, const QColor& key);
void refreshkey(QWidget* window);

// Draws a keyed window with an alpha channel, its key's pixels transparent
// (cleared once everything else is drawn, to the shape last worked out), for
// the desktop's compositor to show what lies behind them as it is now. Before
// the window is made (and before or after its key is set); setkeycolour()
// does it where the desktop blends.
void blendkeyed(QWidget* window);

// Keeps a window of fixed size at exactly that size times the screen's scale,
// rounded, under a window manager that sizes windows in steps of the scale.
void keepexactsize(QWidget* window);

// The window's shape as last worked out, in the window's own device pixels
// (the screen's pixels, at the window's device pixel ratio): the pixels that
// are drawn and take presses. Empty for a window without a key colour, and
// for one not yet made on the screen.
QRegion keyshape(const QWidget* window);

// Shows image in window on a key-green surface of exactly its size, with no
// border, and makes the window that size and keyed green: only the drawing is
// seen and takes presses. Green and fully transparent parts of the image are
// see-through too.
void showkeyedimage(QWidget* window, const QPixmap& image);

// image as a screen shows it at size (its own size times the device pixel
// ratio): every pixel either exactly key or an opaque colour of the drawing,
// never a blend of the two. Whole ratios repeat each pixel; fractional ones
// smooth the drawing and cut its edge where it covers half a pixel.
QImage scaledonkey(const QImage& image, const QSize& size, const QColor& key);
