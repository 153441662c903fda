#pragma once

#include <QImage>

// The game's two images, each on the key green: every pixel either exactly the key or an opaque
// colour of the drawing. Null when a drawn pixel came out greenish (said on stderr), so that a
// palette mistake cannot slip through.
QImage drawbutton();  // button.png, the round button
QImage drawreset();   // reset.png, the quit dialog's backdrop
