#pragma once

// What the tests of the game's windows share: saves with given levels, pressing
// buttons as the mouse and the space bar do, and the marks of a game window.
#include "support/gameworld.h"
#include "support/testsave.h"
#include "ui/keycolour.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

// A 40 x 30 image: a red disc on the key colour, with a fully transparent
// strip down its right side.
inline QImage testimage() {
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(keygreen);
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::red);
    p.drawEllipse(QRect(5, 5, 20, 20));
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(QRect(35, 0, 5, 30), Qt::transparent);
    return image;
}

// Failures show texts as texts.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

inline nlohmann::ordered_json savewith(std::int64_t clicks, std::int64_t cpc = 0,
                                       std::int64_t cps = 0, std::int64_t idlec = 0) {
    // No time away: no idle award.
    return testsave(
        {.clicks = clicks, .cpc = cpc, .cps = cps, .idlec = idlec, .time = FakeClock().t});
}

// Runs Qt's event loop until a timer of ms milliseconds has fired: Qt runs
// due timers in the order they fall due, so every timer due earlier has had
// its turn by then.
inline void runloopuntil(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the destructions that windows closed by their own buttons left for the
// loop's next pass.
inline void flushdeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// A left press and release in the middle of the button, delivered to its
// window as the mouse's are, so that the press gives the keys as it would.
inline void press(QAbstractButton* button) {
    QWindow* window = button->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    const QPointF at = QRectF(button->rect()).center();
    const QPointF inwindow = button->mapTo(button->window(), at);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, inwindow, button->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, {});
        QApplication::sendEvent(window, &event);
    }
}

inline void spacebar(QWidget* widget) {
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, Qt::Key_Space, {}, " ");
        QApplication::sendEvent(widget, &event);
    }
}

// Where a widget lies in its window.
inline QRect inwindow(const QWidget* widget) {
    return {widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()};
}

// A window of the game beside the main one: its child, frameless, always on
// top, no task-bar entry, shown without taking the keys.
inline void expectgamewindow(const QWidget* window, const QWidget* button, const QString& title) {
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), title);
    EXPECT_TRUE(window->isWindow());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->parentWidget(), button);
    EXPECT_EQ(window->windowType(), Qt::Tool);
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
}
