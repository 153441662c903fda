#pragma once

class QWidget;

// Settings that differ between platforms, made before the application starts.
void platformdefaults();
// What the main window needs on this platform beyond its flags; after them.
void platformmainwindow(QWidget* window);
