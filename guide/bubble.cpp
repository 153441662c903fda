#include "guide/bubble.h"

#include "windows/keycolour.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace {

void paint(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, tipgrey);
    // Dark lettering whatever the desktop's theme: it must read on the grey.
    palette.setColor(QPalette::WindowText, Qt::black);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

}  // namespace

Bubble::Bubble(QWidget* button, Timers& timers, int txpos, int typos) : timers_(timers) {
    tip = new QWidget(button, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                  Qt::WindowDoesNotAcceptFocus);
    tip->setWindowTitle("tip");
    tip->setAttribute(Qt::WA_ShowWithoutActivating);
    tip->setFocusPolicy(Qt::NoFocus);
    paint(tip);
    // Keyed before it is ever shown, so that no frame of it is drawn grey.
    setkeycolour(tip, tipgrey);

    tipdialogue = new QLabel(tip);
    paint(tipdialogue);
    tipdialogue->setFocusPolicy(Qt::NoFocus);
    tipdialogue->setTextFormat(Qt::PlainText);
    tipdialogue->setMargin(2);
    auto* layout = new QVBoxLayout(tip);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window is always exactly the label's size: it grows and shrinks
    // with the line, while its corner stays put.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(tipdialogue);
    refreshkey(tip);

    tip->move(txpos, typos);
    // Mapped for the whole run: hiding is by key colour only.
    tip->show();
}

void Bubble::show() { setkey(keygreen); }

void Bubble::hide() { setkey(tipgrey); }

void Bubble::setkey(const QColor& key) {
    if (tip) setkeycolour(tip, key);
}

void Bubble::tiptalko(int talkspeed, const QString& text, int index) {
    if (!tipdialogue || index >= text.size()) return;
    tipdialogue->setText(text.left(index + 1));
    // The box's shape follows the lettering even when its size does not change.
    refreshkey(tip);
    timers_.after(talkspeed,
                  [this, talkspeed, text, index] { tiptalko(talkspeed, text, index + 1); });
}
