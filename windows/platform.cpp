// The one file in windows/ and guide/ that knows which platform it runs on.
#include "windows/platform.h"

#include <QByteArray>
#include <QtGlobal>

void platformdefaults() {
#if defined(Q_OS_LINUX)
    // Wayland lets no program place its windows or keep them on top, which the
    // game needs: run through XWayland unless the player chose otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
#endif
}
