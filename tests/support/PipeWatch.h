#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

// Opens the named pipe at a path for writing, without waiting, again and again while it lives.
// That succeeds only while something has the pipe open to read: each such open is counted and let
// go at once (a reader waiting in its open for a writer then reads an empty pipe), so code under
// test that opens the pipe can neither wait for ever nor pass. Anything else at the path is never
// opened so, and counts nothing.
class PipeWatch {
public:
    explicit PipeWatch(const QString& pipe) : path_(QFile::encodeName(pipe)), thread_([this] { run(); }) {}
    ~PipeWatch()
    {
        done_ = true;
        thread_.join();
    }
    PipeWatch(const PipeWatch&) = delete;
    PipeWatch& operator=(const PipeWatch&) = delete;

    // How often the pipe was found open to be read so far.
    int readers() const { return found_; }

private:
    void run()
    {
        while (!done_) {
            if (const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
                ++found_;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    QByteArray path_;
    std::atomic<bool> done_ = false;
    std::atomic<int> found_ = 0;
    std::thread thread_;
};
