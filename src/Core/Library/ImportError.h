#pragma once

#include "Platform/UserFacingError.h"

#include <QString>

// Why a file could not enter the library. Each case carries the display name of the file.
class ImportError : public UserFacingErrorBase<ImportError> {
public:
    enum class Kind {
        // "<name> has no audio track."
        noAudio,
        // "<name> is not a format Vantorell can read. Try WAV, MP3, M4A, AIFF, MP4, MOV or M4V."
        unsupported,
        // A file operation failed (copy, temporary file); the sentence is the system's message.
        fileSystem,
    };

    static ImportError noAudio(const QString& name) { return ImportError(Kind::noAudio, name, {}); }
    static ImportError unsupported(const QString& name) { return ImportError(Kind::unsupported, name, {}); }
    static ImportError fileSystem(const QString& name, const QString& message)
    {
        return ImportError(Kind::fileSystem, name, message);
    }

    // The same error about the file shown under another name.
    ImportError withName(const QString& name) const { return ImportError(kind_, name, message_); }

    Kind kind() const { return kind_; }
    QString name() const { return name_; }
    QString sentence() const override;

private:
    ImportError(Kind kind, QString name, QString message)
        : kind_(kind)
        , name_(std::move(name))
        , message_(std::move(message))
    {
    }

    Kind kind_;
    QString name_;
    QString message_;
};
