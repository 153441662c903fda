/*
 * Makes the pieces the game's windows are built from. A window comes back hidden, for the caller
 * to fill and place before show(), and goes with the button at the latest.
 */
#include "windows/gamewindow.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QString>
#include <QWidget>

QWidget* gamewindow(QWidget* button, const QString& title, Qt::WindowFlags more) {
    auto* window =
        new QWidget(button, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | more);
    window->setWindowTitle(title);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    return window;
}

QGridLayout* fittedgrid(QWidget* window) {
    auto* grid = new QGridLayout(window);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // Holds the window at its content's size hint, so a longer text widens it.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    return grid;
}

QWidget* padded(QWidget* widget, int sides, int ends) {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(sides, ends, sides, ends);
    layout->setSpacing(0);
    layout->addWidget(widget);
    return box;
}

QPushButton* pushbutton(const QString& text, const char* name) {
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

void closelater(QWidget* window) {
    if (!window) return;
    window->hide();
    // Left to the event loop: the caller may be running in the clicked signal of a button inside
    // this window.
    window->deleteLater();
}
