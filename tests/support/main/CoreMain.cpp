// Test programs of the layers below the views run without a GUI application: a widget that creeps
// into them fails to link, and one that is reached at run time fails loudly.
#include "support/TestEnvironment.h"

int main(int argc, char** argv)
{
    return runTestProgram(argc, argv, [](int& count, char** args) {
        return std::make_unique<QCoreApplication>(count, args);
    });
}
