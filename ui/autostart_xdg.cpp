// Start at login on Linux desktops: an XDG autostart entry, as the menu entry
// starts the game (the package's launcher; a game run from where it was
// built, in that folder).
#include "ui/autostart.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtGlobal>

namespace {

// A value of the Desktop Entry's string type: a backslash and the controls
// that would end or bend a line are escaped.
std::string escaped(const std::string& value) {
    std::string out;
    for (const char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// One argument of Exec, quoted whole whatever it holds: inside the quotes a
// double quote, a backquote, a dollar sign and a backslash take a backslash,
// and a percent sign is doubled, being no field code.
std::string execarg(const std::string& arg) {
    std::string out = "\"";
    for (const char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
}

// The package's game runs through its launcher, which lays out the player's
// folder; any other copy runs in the folder it was started in, which holds
// its _internal/.
struct Start {
    std::string program, folder;
};
Start howtostart() {
    const QString self = QCoreApplication::applicationFilePath();
#ifdef CLICKERINOS_INSTALLED_GAME
    if (QFileInfo(self) == QFileInfo(QString::fromUtf8(CLICKERINOS_INSTALLED_GAME)))
        return {CLICKERINOS_INSTALLED_LAUNCHER, {}};
#endif
    return {self.toStdString(), QDir::currentPath().toStdString()};
}

}  // namespace

std::string autostartfile() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!QDir::isAbsolutePath(config)) config = QDir::homePath() + "/.config";
    return (config + "/autostart/clickerinos.desktop").toStdString();
}

std::string autostartentry(const std::string& program, const std::string& folder) {
    std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Clickerinos\n"
        "Comment=Click the button that floats over your desktop\n"
        "Icon=clickerinos\n"
        "Exec=" +
        escaped(execarg(program)) +
        "\n"
        // Once the game is removed, the desktop passes the entry over.
        "TryExec=" +
        escaped(program) + "\n";
    if (!folder.empty()) entry += "Path=" + escaped(folder) + "\n";
    return entry + "Terminal=false\n";
}

bool startsatlogin() {
    QFile file(QString::fromStdString(autostartfile()));
    if (!file.open(QIODevice::ReadOnly)) return false;
    // An entry the desktop's own settings switched off is kept, hidden.
    while (!file.atEnd())
        if (file.readLine().trimmed() == "Hidden=true") return false;
    return true;
}

std::optional<std::string> startatlogin(bool on) {
    const QString path = QString::fromStdString(autostartfile());
    if (!on) {
        if (!QFile::exists(path) || QFile::remove(path)) return std::nullopt;
        return "cannot remove " + path.toStdString();
    }
    if (!QDir().mkpath(QFileInfo(path).path()))
        return "cannot make the folder " + QFileInfo(path).path().toStdString();
    // Written whole under another name, then renamed into its place: a
    // desktop never reads half an entry.
    QSaveFile file(path);
    const Start start = howtostart();
    const std::string entry = autostartentry(start.program, start.folder);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(entry.data(), qint64(entry.size())) != qint64(entry.size()) || !file.commit())
        return "cannot write " + path.toStdString() + ": " + file.errorString().toStdString();
    return std::nullopt;
}
