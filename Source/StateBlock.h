#pragma once

#include <cstddef>

namespace StateBlock
{
    // True when a saved-state block may be handed to the XML parser: its text is valid UTF-8,
    // holds no processing instruction besides a leading XML declaration, closes every
    // hexadecimal character reference with a semicolon and has no exponent of ten digits or
    // more. The framework's parser can loop forever or read out of bounds on such input, and
    // its number reader overflows an int.
    bool isSafeToParse (const void* data, int sizeInBytes);

    bool isValidUtf8 (const unsigned char* text, size_t length);
}
