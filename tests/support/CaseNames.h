#pragma once

#include <QString>
#include <gtest/gtest.h>

#include <string>

// Readable, stable names for parametrised cases, so a failing case can be run again by name:
//   INSTANTIATE_TEST_SUITE_P(Files, Length, testing::Values(...), CaseNames::of(&LengthCase::label));
//   INSTANTIATE_TEST_SUITE_P(Rates, Stretch, testing::Values(...),
//                            CaseNames::from([](const StretchCase& c) { return QString::asprintf(...); }));
// The text becomes a test name of ASCII letters, digits and underscores; text beyond ASCII (an
// Arabic word) is named by its position too, which keeps the names apart ("case3", "case4_to").
namespace CaseNames {

inline std::string text(const char* value) { return value ? value : ""; }
inline std::string text(const std::string& value) { return value; }
inline std::string text(const QString& value) { return value.toStdString(); }

inline std::string named(const std::string& description, size_t index)
{
    std::string out;
    bool beyondAscii = false;
    for (const char c : description) {
        beyondAscii = beyondAscii || static_cast<unsigned char>(c) >= 0x80;
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (keep)
            out += c;
        else if (!out.empty() && out.back() != '_')
            out += '_';
    }
    while (!out.empty() && out.back() == '_')
        out.pop_back();
    if (beyondAscii || out.empty())
        return "case" + std::to_string(index) + (out.empty() ? "" : "_" + out);
    return out;
}

template <class Case, class Field>
auto of(Field Case::*field)
{
    return [field](const testing::TestParamInfo<Case>& info) { return named(text(info.param.*field), info.index); };
}

template <class Describe>
auto from(Describe describe)
{
    return [describe](const auto& info) { return named(text(describe(info.param)), info.index); };
}

} // namespace CaseNames
