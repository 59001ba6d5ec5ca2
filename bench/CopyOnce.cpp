// One file copy as a whole process, as a drag's first copy of a library sound makes it, for timing
// against cp on the same file (see "Copying a sound for a drag" in bench/README.md):
//
//     bench_CopyOnce SOURCE DESTINATION
//
// The destination is replaced when it exists (the copy appears there whole, synced to the disk).
#include "Platform/AudioFile.h"
#include "Platform/FileCopy.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE DESTINATION\n", argv[0]);
        return 2;
    }
    try {
        FileCopy::copy(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    } catch (const UserFacingError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.sentence()));
        return 1;
    }
    return 0;
}
