// Test programs of the views (and of targets over widgets) run under a full widget application,
// offscreen unless told otherwise.
#include "support/TestEnvironment.h"

#include <QApplication>

int main(int argc, char** argv)
{
    return runTestProgram(argc, argv, [](int& count, char** args) -> std::unique_ptr<QCoreApplication> {
        return std::make_unique<QApplication>(count, args);
    });
}
