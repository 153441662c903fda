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
    // An alert, told as it opens; its text is its description.
    window = gamewindow(nullptr, "Saving", QAccessible::AlertMessage);
    window->setAccessibleName("Saving");
    auto* column = new QVBoxLayout(window);
    column->setSizeConstraint(QLayout::SetFixedSize);
    text = new QLabel("Saving the game...");
    text->setObjectName("savingtext");
    text->setTextFormat(Qt::PlainText);
    column->addWidget(text, 0, Qt::AlignHCenter);
    window->setAccessibleDescription(text->text());
    centre();
    showontop(window);
}

void Finishing::offer() {
    if (over() || !window) return;
    text->setText("The disk has not finished the save in " + QString::number(limit / 1000) +
                  " seconds.\nEnding now loses what changed since the last save.");
    window->setAccessibleDescription(text->text());
    endnow = pushbutton("End without saving", "endnow");
    QObject::connect(endnow, &QPushButton::clicked, window, [this] { givenup_ = true; });
    window->layout()->addWidget(endnow);
    window->layout()->setAlignment(endnow, Qt::AlignHCenter);
    endnow->show();  // a child added to a window on screen waits to be shown
    centre();
}

// Centred where the button's middle was (the floating numbers' anchor lies
// 15 pixels above and left of it).
// Size and corner go together, so that the window never shows grown at its
// old corner.
void Finishing::centre() {
    window->layout()->activate();
    const QSize size = window->sizeHint();
    const QPoint middle(anchors_.nxpos + 15, anchors_.nypos + 15);
    window->setGeometry(QRect(middle - QPoint(size.width() / 2, size.height() / 2), size));
}
