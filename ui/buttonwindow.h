#pragma once

#include <QPixmap>
#include <QWidget>

#include <functional>

// The main window: the button image on a key-coloured surface of exactly its
// size, frameless and always on top, and the parent of every other window.
class ButtonWindow : public QWidget {
public:
    ButtonWindow();

    // Draws image on the surface and makes the window its size.
    void showimage(const QPixmap& image);

    // The four inputs, bound once at start-up. Until then they do nothing.
    std::function<void()> buttonclick;  // left mouse button pressed on a drawn pixel
    std::function<void()> quitter;      // Escape
    std::function<void()> el_shop;      // lower-case q
    std::function<void()> inventoro;    // Tab

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Tab is a key of the game, not a move between widgets.
    bool focusNextPrevChild(bool) override { return false; }

private:
    void leftpress();
};
