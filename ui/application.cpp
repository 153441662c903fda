#include "ui/application.h"

#include "state/console.h"

#include <QString>
#include <QtGlobal>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// What Qt says while the application starts, held back until it is known
// whether the start failed: then only our own line is printed.
struct Message {
    QtMsgType type;
    std::string file, function, category;
    int line;
    QString text;
};

std::vector<Message> held;
QtMessageHandler passon = nullptr;

void holdback(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        held.push_back({type, context.file ? context.file : "",
                        context.function ? context.function : "",
                        context.category ? context.category : "", context.line, text});
        return;
    }
    // The platform's own warning names the cause ("could not connect to
    // display :1"); the fatal message after it only blames the installation.
    QString why = text.section('\n', 0, 0);
    for (const Message& m : held) {
        if (m.category.starts_with("qt.qpa")) {
            why = m.text;
            break;
        }
    }
    std::string line =
        "clickerinos: no display to show the game on (" + why.trimmed().toStdString() + ")";
    // The game runs through X even on a Wayland desktop: say what it lacks.
    if (qgetenv("QT_QPA_PLATFORM") == "xcb")
        line += ": it needs an X server (on a Wayland desktop, XWayland)";
    writeline(stderr, line);
    std::_Exit(1);
}

}  // namespace

std::unique_ptr<QApplication> startapplication(int& argc, char** argv) {
    passon = qInstallMessageHandler(holdback);
    // A window made ahead of its first show (a floating number's) would make
    // every other child of its parent a window of the platform's too, the
    // button's drawing among them; a press then lands on that inner window,
    // and Qt asks the window manager to activate the button again on every
    // press, waiting for the answer before the click is handled.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(passon);
    for (const Message& m : held) {
        const QMessageLogContext context(m.file.c_str(), m.line, m.function.c_str(),
                                         m.category.c_str());
        passon(m.type, context, m.text);
    }
    held.clear();
    return app;
}
