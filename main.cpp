// Clickerinos: the start-up, in the order its steps must come.
#include "guide/guide.h"
#include "state/console.h"
#include "state/game.h"
#include "ui/anchors.h"
#include "ui/application.h"
#include "ui/buttonwindow.h"
#include "ui/clicking.h"
#include "ui/finishing.h"
#include "ui/hiding.h"
#include "ui/inventory.h"
#include "ui/monitors.h"
#include "ui/platform.h"
#include "ui/qttimers.h"
#include "ui/quitdialog.h"
#include "ui/shop.h"
#include "ui/tray.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QSessionManager>
#include <QTimer>
#include <QWindow>

#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

namespace {

const char* const buttonimage = "_internal/button.png";

// A start-up that cannot go on says why, on stderr and (unless the game was
// asked to end) in a message box, and ends with status 1. The box runs an event loop of its own, so
// nothing of the start-up may be left to act in it: the game, its timers and the rest went with the
// try block, and the main window goes here, with every window that is its child (it stays on top,
// and would cover the box).
int startupfailed(QWidget* button, const std::string& why, bool inabox) {
    writeline(stderr, "clickerinos: " + why);
    delete button;
    if (inabox) QMessageBox::critical(nullptr, "Clickerinos", QString::fromStdString(why));
    return 1;
}

// What a request of the system to end the game does depends on how far the
// game has come. While it starts, the request is kept and start-up stops at
// its next step, before the save is read or once the loop runs; while it
// plays, the game ends as by "Quit"; while a start-up failure is told, the
// message box goes; once play is over, the game is ending already (and a
// second request ends it at once).
struct EndRequests {
    enum Stage { starting, playing, failing, ending } stage = starting;
    bool asked = false;
};

// Qt reads no image that would take more memory than its reader's limit, and
// then says no more than that the file cannot be read: tell that case first.
void checkimagesize(const char* path, const QImageReader& reader) {
    const QSize size = reader.size();
    const int bits = QImage::toPixelFormat(reader.imageFormat()).bitsPerPixel();
    const int limit = QImageReader::allocationLimit();  // megabytes; 0 for none
    if (!size.isValid() || bits == 0 || limit == 0) return;
    // Each line of pixels is padded to whole 32-bit words, as QImage holds it.
    const qint64 line = (static_cast<qint64>(size.width()) * bits + 31) / 32 * 4;
    if ((line * size.height()) >> 20 > limit) {
        throw std::runtime_error(std::string(path) + ": " + std::to_string(size.width()) + " x " +
                                 std::to_string(size.height()) +
                                 " pixels is too large to load (an image may take " +
                                 std::to_string(limit) + " MB at most)");
    }
}

QPixmap loadimage(const char* path) {
    if (!QFile::exists(path)) throw std::runtime_error(std::string(path) + ": no such file");
    // Read as PNG and nothing else: guessing the format would load every
    // image plugin Qt has, for formats the game never shows.
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    checkimagesize(path, reader);
    const QImage image = reader.read();
    if (image.isNull())
        throw std::runtime_error(std::string(path) + ": cannot be read as a PNG image");
    return QPixmap::fromImage(image);
}

// An X server shows a new window some passes of the loop after show(), and Qt
// draws it only then: run the loop until that is done (or a second has gone),
// so that the rest of start-up cannot hold the button's first paint back.
// A request to end stops the wait.
void untilshown(QWidget* window, const EndRequests& ends) {
    QElapsedTimer waited;
    waited.start();
    QTimer wake;  // ends the last wait below at the latest
    wake.start(1000);
    while (!window->windowHandle()->isExposed() && !waited.hasExpired(1000) && !ends.asked)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
}

// The game's windows are gone; the newest state goes to the disk. A write
// that takes more than a moment is shown, and one the player gives up on ends
// the process at once, with status 1: the save's thread may be held by the
// disk, and nothing may wait for it. The file holds the last state written
// whole, as after any end in the middle of a write.
void finishsaving(SaveSession& session, const Anchors& anchors) {
    session.ending();
    if (session.written()) return;
    bool givenup = false;
    {
        QObject owner;
        QtTimers timers(&owner);
        Finishing finishing(timers, anchors, [&session] { return session.written(); });
        while (!finishing.over()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        givenup = finishing.givenup();
    }
    if (!givenup) return;
    // The window goes from the screen first: a thread that the disk holds in
    // the system keeps the process, and every window it still has, until the
    // disk answers. (Its lock stays as long: a copy started meanwhile says
    // that this one is still saving, which is so.)
    QGuiApplication::sync();
    session.abandon("the disk had not finished the last save after " +
                    std::to_string(Finishing::limit / 1000) +
                    " s, and the game was ended without it");
    std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    platformdefaults();
    // The game reads no command line: Qt sees the program's name alone.
    int qtargc = argc > 0 ? 1 : 0;
    const auto app = startapplication(qtargc, argv);

    // The main window; closing it in any way ends the game (and deletes it).
    auto* button = new ButtonWindow;
    const QPointer<QWidget> alive(button);
    button->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(button, &QObject::destroyed, app.get(), &QCoreApplication::quit);
    // Asked to end by the system, the game ends as by "Quit": in order, once
    // the save holds the newest state. The requests are heard by the
    // application, which outlives the button.
    EndRequests ends;
    platformendrequests(app.get(), [&ends, button] {
        ends.asked = true;
        if (ends.stage == EndRequests::playing) button->close();
        // Every loop ends, the message box's among them.
        if (ends.stage == EndRequests::failing) QCoreApplication::exit(1);
    });
    try {
        // The button's image.
        const QPixmap image = loadimage(buttonimage);
        // The surface, the key colour and the image.
        button->showimage(image);
        // The icon in the desktop's tray, where it has one.
        Tray tray(image);
        // Centred on the primary monitor, on top, with the keys. Every
        // window's corner is worked out from that monitor's.
        const Anchors anchors = primaryanchors(image.size());
        button->move(anchors.xpos, anchors.ypos);
        button->show();
        // Without a window manager nothing gives a new window the keys.
        button->activateWindow();
        button->raise();
        // The button is on screen before the save is read.
        untilshown(button, ends);
        // Asked to end before the save was touched: nothing to keep.
        if (ends.asked) {
            delete button;
            return platformendasasked(0);
        }

        // The timers and the save. Every toggle flag starts false with its
        // window. The timers come before all that they call, so they go
        // after it, and what is still pending goes with them: a failure
        // below leaves nothing to fire.
        QtTimers timers(button);
        SystemClock clock;
        Game game(savepath, timers, clock);
        SaveSession& session = game.session();
        game.loaddata();
        World world{game, timers, anchors, button};
        keepinreach(world);
        // Below a full-screen program in front, where the window manager
        // does not see to that itself (Windows).
        platformyieldtofullscreen(button);
        // The guide's bubble, hidden and empty.
        Guide guide(world);
        // The first income tick and the award for the time away, saved
        // while the game plays: the button answers while a slow disk takes
        // that save. A save that fails here ends the start-up, as any failure
        // before the loop does (the loop ends, and the start-up fails below);
        // from then on the game goes on.
        game.clickerspersec();
        game.idleclickgive();
        session.startfailed = [] { QCoreApplication::exit(1); };
        session.play();
        // The windows the keys and presses open, bound to the button.
        Clicking clicking(world);
        Shop shop(world);
        Inventory inventory(world);
        QuitDialog quit(world);
        clicking.clickcheck = [&guide] { guide.clickcheck(); };
        shop.shopcheck = [&guide] { guide.shopcheck(); };
        button->buttonclick = [&clicking] { clicking.buttonclick(); };
        button->quitter = [&quit] { quit.quitter(); };
        button->el_shop = [&shop] { shop.el_shop(); };
        button->inventoro = [&inventory] { inventory.inventoro(); };
        // The tray's menu at work; its "Quit" is the quit dialog's.
        Hiding hiding(world);
        tray.play(world, hiding);
        tray.quit = [&quit] { quit.buttondie(); };
        game.changed = [&tray] { tray.changed(); };
        // The desktop session is ending: the save holds the newest state
        // before the session manager may end the program. Windows ends it
        // right after the application's aboutToQuit, which Qt emits there
        // as the session ends, so the save is settled there once more. Any
        // other end (Quit, a closed window, a signal) settles it once the
        // loop has ended, below, where a slow disk is shown: some versions
        // of Qt emit aboutToQuit for those too, before the button has gone.
#ifndef QT_NO_SESSIONMANAGER
        bool sessionends = false;
        QObject::connect(
            app.get(), &QGuiApplication::commitDataRequest, button,
            [&session, &sessionends](QSessionManager&) {
                sessionends = true;
                session.finish();
            },
            Qt::DirectConnection);
#else
        const bool sessionends = false;
#endif
        QObject::connect(
            app.get(), &QCoreApplication::aboutToQuit, button,
            [&session, &sessionends] {
                if (sessionends) session.finish();
            },
            Qt::DirectConnection);
        // What start-up took goes back to the system; then play. A request
        // to end heard during start-up is carried out by the loop.
        platformreleasememory();
        ends.stage = EndRequests::playing;
        if (ends.asked) button->close();
        const int status = app->exec();
        // However the loop ended, the newest state goes to the disk first. A
        // last save that failed has been told on stderr, and the game ends
        // with status 1; a player who quit is told where nothing shows
        // stderr (a session that ends waits for no one).
        ends.stage = EndRequests::ending;
        finishsaving(session, world.anchors);
        if (const auto why = session.startfailure()) throw SaveError(*why);
        if (session.finish()) {
            if (!ends.asked && !sessionends) platformtelllost(savepath);
            return platformendasasked(1);
        }
        return platformendasasked(status);
    } catch (const std::exception& e) {
        // Asked to end already: no message box to wait for a player.
        const bool tell = !ends.asked;
        ends.stage = EndRequests::failing;
        return platformendasasked(startupfailed(alive, e.what(), tell));
    }
}
