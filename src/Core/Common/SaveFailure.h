#pragma once

#include <QString>

// What every save that failed says, whatever it wrote: the file, the folder and then the reason.
namespace SaveFailure {

// "Couldn't save “name” to “folder”: reason." The folder goes by the last part of its path; a
// reason that ends its own sentence keeps its mark, and an empty one leaves "." after the folder.
QString sentence(const QString& fileName, const QString& folder, const QString& reason);

} // namespace SaveFailure
