#pragma once

#include <span>

// How a symbol is built from the icon font.
enum class SymbolShape {
    plain,    // the glyph as it is
    mirrored, // the glyph flipped left to right
    inCircle, // a filled disc with the glyph cut out of it
    sidebar,  // painted: a window outline with a filled column at the left (mirrored: at the right)
};

// One symbol name and the glyph that draws it. A glyph below U+E000 is a letter drawn in the
// application's bold font rather than an icon of the icon font; painted shapes have none.
struct SymbolGlyph {
    const char* name;
    char16_t glyph;
    char16_t badge; // a small second glyph at the bottom right, 0 for none
    SymbolShape shape;
};

namespace SymbolTable {
// Every symbol name the screens use, sorted by name.
std::span<const SymbolGlyph> rows();
} // namespace SymbolTable
