#pragma once

#include "Platform/UserFacingError.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Why a remembered folder could not be used.
class FolderAccessError : public UserFacingErrorBase<FolderAccessError> {
public:
    enum class Kind {
        // No folder remembered, or it no longer exists (or is no longer a folder).
        fileNotFound,
        // The folder is there but cannot be read and written.
        noPermission,
        // The remembered data does not name a folder.
        unreadable,
    };

    explicit FolderAccessError(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }
    QString sentence() const override;

private:
    Kind kind_;
};

// A remembered folder, kept as data so that the program can reach the folder again after a
// restart: UTF-8 JSON {"path": "<absolute path>"}.
namespace FolderBookmark {

// The data naming folder; nothing when folder is not an existing folder.
std::optional<QByteArray> create(const QString& folder);
// The absolute path named by data. Throws FolderAccessError: unreadable when data names no
// absolute path, fileNotFound when the path is missing or not a folder.
QString resolve(const QByteArray& data);
// Opens access to folder: true when it can be listed, read and written.
bool startAccessing(const QString& folder);
// Closes access opened by startAccessing().
void stopAccessing(const QString& folder);

} // namespace FolderBookmark
