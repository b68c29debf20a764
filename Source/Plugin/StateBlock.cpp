#include "StateBlock.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace StateBlock
{

bool isValidUtf8 (const unsigned char* s, size_t n)
{
    size_t i = 0;

    while (i < n)
    {
        const unsigned char c = s[i];

        if (c < 0x80) { ++i; continue; }

        size_t extra;
        uint32_t cp;

        if      (c >= 0xC2 && c <= 0xDF) { extra = 1; cp = c & 0x1Fu; }
        else if (c >= 0xE0 && c <= 0xEF) { extra = 2; cp = c & 0x0Fu; }
        else if (c >= 0xF0 && c <= 0xF4) { extra = 3; cp = c & 0x07u; }
        else return false;

        if (n - i <= extra)
            return false;

        for (size_t k = 1; k <= extra; ++k)
        {
            const unsigned char cc = s[i + k];

            if ((cc & 0xC0u) != 0x80u)
                return false;

            cp = (cp << 6) | (cc & 0x3Fu);
        }

        const bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
        const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;

        if (overlong || surrogate || cp > 0x10FFFF)
            return false;

        i += extra + 1;
    }

    return true;
}

static bool onlyWhitespace (const unsigned char* s, size_t n)
{
    return std::all_of (s, s + n, [] (unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

static bool isHexDigit (unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// True when every hexadecimal character reference ("&#x41;") is closed by a semicolon. The
// framework's parser steps one past the end of the text when such a reference runs into it.
static bool hexReferencesClosed (const unsigned char* s, size_t n)
{
    for (size_t i = 0; i + 2 < n; ++i)
    {
        if (s[i] != '&' || s[i + 1] != '#' || (s[i + 2] != 'x' && s[i + 2] != 'X'))
            continue;

        size_t end = i + 3;
        while (end < n && isHexDigit (s[end]))
            ++end;

        if (end >= n || s[end] != ';')
            return false;
    }

    return true;
}

// True when the text declares no document type ("<!DOCTYPE", in any case). The framework
// expands the entities such a declaration defines, and entities built from one another keep
// it busy, its memory growing, for as long as the host lets it.
static bool declaresNoDocumentType (const unsigned char* s, size_t n)
{
    static const char tag[] = "<!DOCTYPE";
    const size_t length = sizeof (tag) - 1;

    for (size_t i = 0; i + length <= n; ++i)
    {
        size_t k = 0;
        while (k < length && (s[i + k] == (unsigned char) tag[k]
                              || (tag[k] >= 'A' && tag[k] <= 'Z' && s[i + k] == (unsigned char) (tag[k] - 'A' + 'a'))))
            ++k;

        if (k == length)
            return false;
    }

    return true;
}

bool isSafeToParse (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9)
        return false;

    const auto* bytes = static_cast<const unsigned char*> (data);
    const int32_t declared = (int32_t) ((uint32_t) bytes[4] | ((uint32_t) bytes[5] << 8)
                                        | ((uint32_t) bytes[6] << 16) | ((uint32_t) bytes[7] << 24));

    if (declared <= 0)
        return false;

    const auto* text = bytes + 8;
    size_t length = (size_t) std::min (declared, sizeInBytes - 8);

    // The framework's text conversion stops at the first zero byte.
    if (const void* zero = std::memchr (text, 0, length))
        length = (size_t) (static_cast<const unsigned char*> (zero) - text);

    if (! isValidUtf8 (text, length) || ! hexReferencesClosed (text, length) || ! declaresNoDocumentType (text, length))
        return false;

    bool seenDeclaration = false;

    for (size_t i = 0; i + 1 < length; ++i)
    {
        if (text[i] != '<' || text[i + 1] != '?')
            continue;

        const bool isLeadingDeclaration = ! seenDeclaration
                                          && onlyWhitespace (text, i)
                                          && length - i >= 6 && std::memcmp (text + i, "<?xml", 5) == 0
                                          && (text[i + 5] == ' ' || text[i + 5] == '\t'
                                              || text[i + 5] == '\r' || text[i + 5] == '\n');
        if (! isLeadingDeclaration)
            return false;

        seenDeclaration = true;
    }

    return true;
}

std::string withBoundedExponent (const std::string& number)
{
    // Nine nines: past every exponent a double can reach, in an int with room to spare for
    // the digits the reader moves into the exponent.
    static const std::string bound = "999999999";
    std::string result;

    for (size_t i = 0; i < number.size(); ++i)
    {
        const char c = number[i];
        result += c;

        if (c != 'e' && c != 'E')
            continue;

        size_t digits = i + 1;
        if (digits < number.size() && (number[digits] == '+' || number[digits] == '-'))
            result += number[digits++];

        size_t significant = digits;
        while (significant < number.size() && number[significant] == '0')
            ++significant;

        size_t end = significant;
        while (end < number.size() && number[end] >= '0' && number[end] <= '9')
            ++end;

        if (end - significant > bound.size())
            result += bound;
        else
            result.append (number, digits, end - digits);

        i = end - 1;
    }

    return result;
}

} // namespace StateBlock
