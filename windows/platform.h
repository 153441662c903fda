#pragma once

class QWidget;

// Settings that differ between platforms, and what the process needs from its
// system, made before the application starts.
void platformdefaults();
// What the main window needs on this platform beyond its flags; after them.
void platformmainwindow(QWidget* window);
// Gives back to the system the memory the program has freed, where the C
// library would keep it for allocations to come: once the start-up is over,
// and once a burst of floating numbers has gone.
void platformreleasememory();
