#include "guide/bubble.h"

#include "ui/accessible.h"
#include "ui/gamewindow.h"
#include "ui/keycolour.h"

#include <QFont>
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

Bubble::Bubble(QWidget* button, Timers& timers, const Anchors& anchors)
    : timers_(timers), anchors_(anchors) {
    tip = new QWidget(button, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                  Qt::WindowDoesNotAcceptFocus);
    // To a screen reader a notification that says each line once it is whole
    // (tiptalko()), never the letters as they are typed.
    setaccessiblerole(tip, QAccessible::Notification);
    tip->setWindowTitle("tip");
    tip->setAttribute(Qt::WA_ShowWithoutActivating);
    tip->setFocusPolicy(Qt::NoFocus);
    paint(tip);

    tipdialogue = new QLabel(tip);
    paint(tipdialogue);
    tipdialogue->setFocusPolicy(Qt::NoFocus);
    tipdialogue->setTextFormat(Qt::PlainText);
    // No part of what a screen reader is told: with a name of its own, the
    // label tells it nothing of each letter it is given either.
    tipdialogue->setAccessibleName("Vuruze");
    tipdialogue->setMargin(2);
    auto* layout = new QVBoxLayout(tip);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tipdialogue);
}

void Bubble::prepare() {
    if (!tip || !tipdialogue) return;
    // The letters of the talks, in both of the bubble's fonts (setkey()).
    const QString letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ .,!?'";
    for (const auto strategy : {QFont::NoAntialias, QFont::PreferDefault}) {
        QFont font = tipdialogue->font();
        font.setStyleStrategy(strategy);
        tipdialogue->setFont(font);
        ::prepare(tip, tipdialogue, letters);
    }
}

void Bubble::show() { setkey(keygreen); }

void Bubble::hide() { setkey(tipgrey); }

void Bubble::map() {
    if (mapped_ || !tip) return;
    mapped_ = true;
    // The window is always exactly the label's size: it grows and shrinks
    // with the line, while its corner stays put.
    placeat(tip, {anchors_.txpos, anchors_.typos});
    // Keyed before it is ever shown, so that no frame of it is drawn grey.
    setkey(tipgrey);
    // Mapped for the rest of the run: hiding is by key colour only.
    tip->show();
}

void Bubble::setkey(const QColor& key) {
    if (!tip || !tipdialogue) return;
    map();
    // Hidden, the lettering alone is seen: smoothed, the pixels along its
    // edges would be blends of it and the grey that is keyed out, a pale
    // fringe around every letter. Shown, the whole box is seen and smoothing
    // blends into nothing but the box.
    QFont font = tipdialogue->font();
    font.setStyleStrategy(key == tipgrey ? QFont::NoAntialias : QFont::PreferDefault);
    tipdialogue->setFont(font);
    setkeycolour(tip, key);
}

void Bubble::tiptalko(int talkspeed, const QString& text, int index) {
    if (!tipdialogue || index >= text.size()) return;
    map();
    tipdialogue->setText(text.left(index + 1));
    if (index + 1 == text.size()) announce(tip, text);
    // The box's shape follows the lettering even when its size does not change.
    refreshkey(tip);
    timers_.after(talkspeed,
                  [this, talkspeed, text, index] { tiptalko(talkspeed, text, index + 1); });
}
