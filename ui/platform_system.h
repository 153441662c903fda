#pragma once

class QRegion;
class QWidget;

// What the platform code that every system shares (platform.cpp) asks of
// each system's own file.

// Where the desktop blends window's key with what lies behind it, shapes only
// the presses it takes (shape, in device pixels) and says so; the window then
// keeps all its pixels. Otherwise gives back what such a shape took, if
// anything, for the window to be cut to its shape.
bool shapespressesonly(QWidget* window, const QRegion& shape);
