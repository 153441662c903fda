#pragma once

class QWidget;

// Settings that differ between platforms, and what the process needs from its
// system, made before the application starts.
void platformdefaults();
// What the main window needs on this platform beyond its flags; after them.
void platformmainwindow(QWidget* window);
// Once the start-up is over, before the game waits for its player.
void platformstarted();
