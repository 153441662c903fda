#include "ui/quitdialog.h"

#include "state/console.h"

#include "ui/gamewindow.h"
#include "ui/keycolour.h"

#include <QAccessible>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

namespace {

const char* const resetimage = "_internal/reset.png";
const char* const question = "Are You Sure You Want to Quit?";

// The backdrop: rimage on a key-green surface of exactly its size, so that
// only the drawing shows and takes presses.
QWidget* backdrop(QWidget* button, const QPixmap& rimage) {
    QWidget* rwindimg = gamewindow(button, "rwindimg", QAccessible::Graphic);
    showkeyedimage(rwindimg, rimage);
    return rwindimg;
}

}  // namespace

QuitDialog::QuitDialog(World& world) : world_(world) {}

void QuitDialog::quitter() {
    if (!quitwinningdoes) {
        open();
        return;
    }
    delete rwindow.data();
    delete rwindimg.data();
    quitwinningdoes = false;
}

void QuitDialog::open() {
    quitwinningdoes = true;
    // Loaded anew at each opening. Without it the dialog still opens, bare,
    // so that the game can always be ended.
    QPixmap rimage;
    if (rimage.load(resetimage))
        rwindimg = backdrop(world_.button, rimage);
    else
        writeline(stderr, std::string("clickerinos: ") + resetimage +
                              " cannot be loaded: the quit dialog opens without its backdrop");

    rwindow = gamewindow(world_.button, "Reset", QAccessible::AlertMessage);
    const QPoint pointer = QCursor::pos();
    // An alert asking its question, told as it opens as a message box's is;
    // it takes the keys no more than any other window of the game.
    rwindow->setAccessibleName("Quit");
    rwindow->setAccessibleDescription(question);

    auto* column = new QVBoxLayout(rwindow);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* rlabel = new QLabel(question);
    rlabel->setObjectName("rlabel");
    rlabel->setTextFormat(Qt::PlainText);
    column->addWidget(rlabel, 0, Qt::AlignHCenter);
    auto* frame = new QWidget;
    frame->setObjectName("frame");
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QPushButton* qbutton = pushbutton("Quit", "qbutton");
    QObject::connect(qbutton, &QPushButton::clicked, rwindow, [this] { buttondie(); });
    row->addWidget(qbutton);
    QPushButton* cbutton = pushbutton("Cancel", "cbutton");
    QObject::connect(cbutton, &QPushButton::clicked, rwindow, [this] { cancelquit(); });
    row->addWidget(cbutton);
    column->addWidget(frame, 0, Qt::AlignHCenter);
    placeat(rwindow, pointer - QPoint(90, 25));
    if (rwindimg) placeat(rwindimg, pointer - QPoint(100, 35));

    // The dialog lies above its backdrop, and stays there when the backdrop
    // is pressed and raised: the window manager keeps a window over the one
    // it is transient for (on Windows, its owner), as the backdrop is kept
    // over the button.
    if (rwindimg) {
        showontop(rwindimg);
        // Shown first: showing a window may make its native window anew.
        rwindow->winId();
        rwindow->windowHandle()->setTransientParent(rwindimg->windowHandle());
    }
    showontop(rwindow);
    QAccessibleEvent alert(rwindow.data(), QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void QuitDialog::cancelquit() {
    closelater(rwindow);
    rwindow = nullptr;
    delete rwindimg.data();
    quitwinningdoes = false;
}

void QuitDialog::buttondie() {
    // The main window goes on the loop's next pass and takes every other
    // window, and the timers it owns, with it; the loop then ends.
    world_.button->close();
}
