#pragma once

#include <QByteArray>
#include <QVariantMap>

// Writing the INI form that QSettings reads, spelt as QSettings spells it.
namespace IniFormat {

// The settings in INI form: a section for each first part of the keys, the keys without one in
// [General], sections and keys in order of their names.
QByteArray bytes(const QVariantMap& values);

} // namespace IniFormat
