#pragma once

#include <QCoreApplication>

#include <functional>
#include <memory>

// The body of every test program's main: each process gets its own HOME and XDG folders, so no test
// ever touches the user's library or settings, and Qt runs headless. makeApp builds the application
// object the program's layer needs (QCoreApplication below the views, QApplication for them).
using TestAppFactory = std::function<std::unique_ptr<QCoreApplication>(int& argc, char** argv)>;
int runTestProgram(int argc, char** argv, const TestAppFactory& makeApp);
