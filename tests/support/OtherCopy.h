#pragma once

#include <QProcess>
#include <QString>

// Another running copy of the program, as far as the private temporary folder goes: this test
// program started again, which uses the private folder, makes the folder start() names there as
// its own ("Studio" as the Studio does, any other name as a share does), with the file "Mix.wav"
// in it when asked (noted as a share notes its mix), says "ready" and ends as the program ends (with
// its clean-up at exit) when stop() closes its input. Or, started by startSweeping(), a copy that
// takes the private folder and sweeps from it what earlier runs left there in the temporary
// files' form ("<UUID>.wav", see AppPaths::removeFilesLeft) before it waits for stop().
class OtherCopy {
public:
    void start(const QString& makes, bool withFile = false);
    // Returns once the copy runs: its sweep may be anywhere then, or not begun.
    void startSweeping();
    // How many files the sweep of a copy started by startSweeping() removed, once it has ended;
    // -1 where the copy ended before it said.
    int swept();
    qint64 processId() const;
    void stop();
    ~OtherCopy();

private:
    QProcess process_;
};
