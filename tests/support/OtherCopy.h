#pragma once

#include <QProcess>
#include <QString>

// Another running copy of the program, as far as the private temporary folder goes: this test
// program started again, which uses the private folder, makes the folder start() names there as
// its own ("Studio" as the Studio does, any other name as a share does), with the file "Mix.wav"
// in it when asked (noted as a share notes its mix), says "ready" and ends as the program ends (with its clean-up at exit) when
// stop() closes its input.
class OtherCopy {
public:
    void start(const QString& makes, bool withFile = false);
    void stop();
    ~OtherCopy();

private:
    QProcess process_;
};
