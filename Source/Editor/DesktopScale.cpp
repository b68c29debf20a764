// Works out the desktop's drawing scale from environment variables or, failing those, from the X
// server's resource string, and reduces it to one clamped number. current reads both variables and
// asks the display only when neither of them parses; choose then walks the sources in order of
// preference. The parsing helpers take plain text, so they run without any display.
// displayResources is the only step that talks to the X server, and it does so through the
// framework.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "DesktopScale.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace DesktopScale
{
namespace
{
    bool isBlank (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    std::string_view trimmed (std::string_view s)
    {
        while (! s.empty() && isBlank (s.front())) s.remove_prefix (1);
        while (! s.empty() && isBlank (s.back())) s.remove_suffix (1);
        return s;
    }

    // A plain decimal number, read the same in every locale.
    std::optional<double> parseNumber (std::string_view s)
    {
        // from_chars skips no blanks and takes no leading plus sign, so the text is trimmed first.
        s = trimmed (s);
        double value = 0.0;
        const auto [end, error] = std::from_chars (s.data(), s.data() + s.size(), value);

        // Anything left after the number, as in "1.5x", fails the end check. Zero, negatives,
        // infinity, NaN and an empty string give no value, so "0" counts as unset.
        if (s.empty() || error != std::errc() || end != s.data() + s.size() || ! std::isfinite (value) || value <= 0.0)
            return {};

        return value;
    }
}

std::optional<double> parsePositive (const char* text)
{
    return text != nullptr ? parseNumber (text) : std::nullopt;
}

std::optional<double> xftDpi (std::string_view resources)
{
    std::optional<double> found;

    while (! resources.empty())
    {
        const auto lineEnd = resources.find ('\n');
        const auto line = resources.substr (0, lineEnd);
        // A last line without a newline takes the whole rest, which empties the view and ends the
        // loop.
        resources.remove_prefix (lineEnd == std::string_view::npos ? resources.size() : lineEnd + 1);

        const auto colon = line.find (':');

        if (colon == std::string_view::npos || trimmed (line.substr (0, colon)) != "Xft.dpi")
            continue;

        // A later valid entry replaces an earlier one, while a line whose value does not parse
        // leaves the earlier one in place.
        if (const auto dpi = parseNumber (line.substr (colon + 1)))
            found = dpi;
    }

    return found;
}

double choose (const char* gdkScale, const char* qtScaleFactor, std::optional<std::string_view> resources)
{
    auto scale = parsePositive (gdkScale);

    if (! scale)
        scale = parsePositive (qtScaleFactor);

    // Xft.dpi is taken relative to 96: 144 gives 1.5 and 192 gives 2.
    if (! scale && resources)
        if (const auto dpi = xftDpi (*resources))
            scale = *dpi / 96.0;

    // With no source the scale is 1; a value of 0.5 clamps up to 1 and 6 clamps down to 4.
    return std::clamp (scale.value_or (1.0), minimum, maximum);
}

std::optional<std::string> displayResources()
{
    // The framework opens its display for the window anyway; without one there is nothing to read.
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return {};

    // The root lookup and the property read below run under the framework's display lock.
    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* x = juce::X11Symbols::getInstance();
    const auto root = x->xRootWindow (display, x->xDefaultScreen (display));

    // Up to 4 MB of resources; a desktop's are a few kilobytes.
    juce::XWindowSystemUtilities::GetXProperty property (display, root, XA_RESOURCE_MANAGER, 0, 1L << 20, false, XA_STRING);

    // Only an 8-bit string is read as text; with that format, numItems is the byte count.
    if (! property.success || property.actualType != XA_STRING || property.actualFormat != 8)
        return {};

    return std::string (reinterpret_cast<const char*> (property.data), property.numItems);
}

double current()
{
    const char* gdkScale = std::getenv ("GDK_SCALE");
    const char* qtScaleFactor = std::getenv ("QT_SCALE_FACTOR");

    // The display is read only when neither variable holds a valid number; choose repeats the
    // parse so the same order of preference applies.
    if (parsePositive (gdkScale) || parsePositive (qtScaleFactor))
        return choose (gdkScale, qtScaleFactor, std::nullopt);

    const auto resources = displayResources();
    return choose (nullptr, nullptr, resources ? std::optional<std::string_view> (*resources) : std::nullopt);
}
}
