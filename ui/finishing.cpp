#include "ui/finishing.h"

#include "ui/gamewindow.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <string>

Finishing::Finishing(Timers& timers, const Anchors& anchors, std::function<bool()> written)
    : timers_(timers), anchors_(anchors), written_(std::move(written)) {
    timers_.after(poll, [this] { check(); });
    timers_.after(moment, [this] { show(); });
    timers_.after(limit, [this] { offer(); });
}

Finishing::~Finishing() { delete window.data(); }

void Finishing::check() {
    if (over()) return;
    if (!written_()) {
        timers_.after(poll, [this] { check(); });
        return;
    }
    done_ = true;
    delete window.data();
}

void Finishing::show() {
    if (over()) return;
    window = gamewindow(nullptr, "Saving");
    auto* column = new QVBoxLayout(window);
    column->setSizeConstraint(QLayout::SetFixedSize);
    text = new QLabel("Saving the game...");
    text->setObjectName("savingtext");
    text->setTextFormat(Qt::PlainText);
    column->addWidget(text, 0, Qt::AlignHCenter);
    centre();
    window->show();
    window->raise();
}

void Finishing::offer() {
    if (over() || !window) return;
    text->setText("The disk has not finished the save in " + QString::number(limit / 1000) +
                  " seconds.\nEnding now loses what changed since the last save.");
    endnow = pushbutton("End without saving", "endnow");
    QObject::connect(endnow, &QPushButton::clicked, window, [this] { givenup_ = true; });
    window->layout()->addWidget(endnow);
    window->layout()->setAlignment(endnow, Qt::AlignHCenter);
    endnow->show();  // a child added to a window on screen waits to be shown
    centre();
}

// Centred where the button's middle was (the floating numbers' anchor lies
// 15 pixels above and left of it).
void Finishing::centre() {
    window->adjustSize();
    const QPoint middle(anchors_.nxpos + 15, anchors_.nypos + 15);
    window->move(middle - QPoint(window->width() / 2, window->height() / 2));
}
