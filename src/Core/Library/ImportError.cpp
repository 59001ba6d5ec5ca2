/*
 * Words an import failure: name plus fixed text, or message alone.
 */
#include "Core/Library/ImportError.h"

QString ImportError::sentence() const
{
    switch (kind_) {
    case Kind::noAudio:
        return name_ + QStringLiteral(" has no audio track.");
    case Kind::unsupported:
        return name_ + QStringLiteral(" is not a format Vantorell can read. Try WAV, MP3, M4A, AIFF, MP4, MOV or M4V.");
    case Kind::fileSystem:
        return message_;
    }
    // Reached only if kind_ holds no listed value.
    return message_;
}
