#pragma once

#include <cstddef>
#include <string>

namespace StateBlock
{
    // True when a saved-state block may be handed to the XML parser: its text is valid UTF-8,
    // holds no processing instruction besides a leading XML declaration, closes every
    // hexadecimal character reference with a semicolon, and declares no document type. The
    // framework's parser can loop forever or read out of bounds on such input.
    bool isSafeToParse (const void* data, int sizeInBytes);

    // The text of a number with every exponent of more than nine digits (leading zeros aside)
    // cut to nine nines, which the framework's number reader takes to the same value. The
    // reader adds an exponent's digits up in an int, which a longer exponent overflows.
    std::string withBoundedExponent (const std::string& number);

    bool isValidUtf8 (const unsigned char* text, size_t length);
}
