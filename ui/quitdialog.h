#pragma once

#include "ui/world.h"

#include <QPointer>

class QWidget;

// The quit dialog at the pointer, over its see-through backdrop.
class QuitDialog {
public:
    explicit QuitDialog(World& world);

    void quitter();
    void cancelquit();
    void buttondie();

    bool quitwinningdoes = false;
    QPointer<QWidget> rwindow;
    QPointer<QWidget> rwindimg;  // none when its image could not be loaded

private:
    void open();

    World& world_;
};
