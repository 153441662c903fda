// The process's side of the platform on POSIX systems: its defaults, giving
// memory back, and ending on signals.
#include "ui/platform.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QtGlobal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <utility>
#ifdef __GLIBC__
#include <malloc.h>
#endif

void platformdefaults() {
    // A launcher may close the end of stdout or stderr that it reads: a line
    // written there is then lost, and must not end the game. One that closes
    // the stream itself would leave its number to the next file opened (the X
    // connection, say), where such a line would do harm: /dev/null takes it.
    std::signal(SIGPIPE, SIG_IGN);
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1) open("/dev/null", O_RDWR);
#if defined(Q_OS_LINUX)
    // Without a session bus, D-Bus would start one for the game (through
    // dbus-launch, where it is installed) that outlives it: the game then
    // does without, as without dbus-launch. A bus the session has is used,
    // whether named in the environment or at its usual place.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        struct stat bus {};
        if (runtime.isEmpty() || ::stat((runtime + "/bus").constData(), &bus) != 0 ||
            !S_ISSOCK(bus.st_mode))
            qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArrayLiteral("disabled:"));
    }
    // Wayland lets no program place its windows or keep them on top, which the
    // game needs: run through XWayland unless the player chose otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
#endif
}

// The line on stderr is all.
void platformtelllost(const char*) {}

void platformreleasememory() {
#ifdef __GLIBC__
    // glibc keeps freed pages inside its heap: an idle game would hold them
    // for hours.
    malloc_trim(0);
#endif
}

namespace {

// The signal that asked the game to end, and the pipe that takes the news of
// it from the handler to the event loop.
volatile std::sig_atomic_t askedby = 0;
int endpipe[2] = {-1, -1};

void onendsignal(int sig) {
    if (askedby != 0) {
        // Asked again while ending: no more waiting.
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    askedby = sig;
    const int saved = errno;
    const char byte = 0;
    if (::write(endpipe[1], &byte, 1) < 0) {
        // Full: the loop has its news already.
    }
    errno = saved;
}

}  // namespace

void platformendrequests(QObject* context, std::function<void()> end) {
    if (::pipe2(endpipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(endpipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context,
                     [notifier, end = std::move(end)] {
                         notifier->setEnabled(false);
                         end();
                     });
    struct sigaction action {};
    action.sa_handler = onendsignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction was {};
        // A signal the game was started to ignore (nohup) stays ignored.
        if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
        sigaction(sig, &action, nullptr);
    }
}

int platformendasasked(int status) {
    if (askedby == 0) return status;
    std::signal(askedby, SIG_DFL);
    std::raise(askedby);
    return status;
}
