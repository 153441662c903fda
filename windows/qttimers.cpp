/*
 * Queues callbacks on Qt's event loop; after() returns before fn runs, even at 0 ms.
 */
#include "windows/qttimers.h"

#include <QTimer>

void QtTimers::after(int ms, std::function<void()> fn) {
    QTimer::singleShot(ms, Qt::PreciseTimer, owner_, std::move(fn));
}
