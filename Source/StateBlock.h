#pragma once

#include <cstddef>

namespace StateBlock
{
    // True when a saved-state block may be handed to the XML parser: its text is valid UTF-8,
    // holds no processing instruction besides a leading XML declaration, and closes every
    // hexadecimal character reference with a semicolon. The framework's parser can loop
    // forever or read out of bounds on such input.
    bool isSafeToParse (const void* data, int sizeInBytes);

    bool isValidUtf8 (const unsigned char* text, size_t length);
}
