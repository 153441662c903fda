/*
 * Ties the dialog to the caller's world; calling its handlers changes no state.
 */
#include "windows/quitdialog.h"

QuitDialog::QuitDialog(World& world) : world_(world) {}

void QuitDialog::quitter() {}

void QuitDialog::cancelquit() {}

void QuitDialog::buttondie() {}
