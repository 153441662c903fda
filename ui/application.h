#pragma once

#include <QApplication>

#include <memory>

// The application, on the display the platform gives. Where there is none (no
// X server, or a platform that cannot start) Qt would abort with a hint to
// reinstall the program: instead this says so in one line on stderr and ends
// the program with status 1. argc must outlive the application.
std::unique_ptr<QApplication> startapplication(int& argc, char** argv);
