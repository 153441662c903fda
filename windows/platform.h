#pragma once

// Settings that differ between platforms, made before the application starts.
void platformdefaults();
