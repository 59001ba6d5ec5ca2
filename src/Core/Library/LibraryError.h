#pragma once

#include "Platform/UserFacingError.h"

#include <QString>

// Why a change of the library did not happen. The app model shows the sentence in an error notice.
class LibraryError : public UserFacingErrorBase<LibraryError> {
public:
    enum class Kind {
        // The index holding the change could not be written; the library went back to what the
        // index on disk holds. "Vantorell couldn't save your library: <reason>."
        saveFailed,
        // The index exists but could not be opened or read at start, so nothing is changed or
        // written during this run. "Vantorell couldn't read your library: <reason>. …"
        readOnly,
        // The opening itself failed (an index far too large, memory that cannot be had), so the
        // library is empty and nothing is changed or written during this run. "Vantorell couldn't
        // open your library: <reason>. …"
        openFailed,
    };

    // reason is the system's message ("No space left on device").
    static LibraryError saveFailed(const QString& reason) { return LibraryError(Kind::saveFailed, reason); }
    static LibraryError readOnly(const QString& reason) { return LibraryError(Kind::readOnly, reason); }
    static LibraryError openFailed(const QString& reason) { return LibraryError(Kind::openFailed, reason); }

    Kind kind() const { return kind_; }
    QString reason() const { return reason_; }
    QString sentence() const override;

private:
    LibraryError(Kind kind, QString reason)
        : kind_(kind)
        , reason_(std::move(reason))
    {
    }

    Kind kind_;
    QString reason_;
};
