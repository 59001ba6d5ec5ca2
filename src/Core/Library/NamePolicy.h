#pragma once

#include <QString>

// Whether a display name is a placeholder (a camera or recorder file name, "untitled", a bare
// number) that automatic naming may replace.
namespace NamePolicy {

bool isGeneric(const QString& name);

} // namespace NamePolicy
