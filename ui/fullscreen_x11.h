#pragma once

class QWidget;

// platformyieldtofullscreen() on an X server: while the active window
// (_NET_ACTIVE_WINDOW) is another program's, full screen
// (_NET_WM_STATE_FULLSCREEN), shown and covering the monitor the button is on,
// every window of the game that asks to stay on top is an ordinary window, so
// that the window manager's full-screen layer is above it (mutter keeps
// windows kept on top above a full-screen one otherwise); once that ends they
// are kept on top again. Neither change takes the keys. Heard of as the X
// server tells it: the root window's active window changing, and that
// window's state, size, place, showing and end. Until button is gone.
void x11yieldtofullscreen(QWidget* button);
