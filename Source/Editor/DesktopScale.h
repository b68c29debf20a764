#pragma once

#include <optional>
#include <string>
#include <string_view>

// The scale the user's desktop asks windows to draw at, for hosts that give the editor none:
// GDK_SCALE, else QT_SCALE_FACTOR, else the X resource Xft.dpi over 96, else 1. Only the
// reading of the display needs the framework; the rest is plain parsing.
namespace DesktopScale
{
    // The range a desktop's scale is taken in; values outside are clamped to it.
    constexpr double minimum = 1.0, maximum = 4.0;

    // A whole string that is a finite number above 0 (blanks around it allowed); anything
    // else, including an unset variable (null), is no value.
    std::optional<double> parsePositive (const char* text);

    // The last valid "Xft.dpi" entry of an X resource string (RESOURCE_MANAGER's format:
    // one "name:<blanks>value" a line).
    std::optional<double> xftDpi (std::string_view resources);

    // The scale from these sources, in that order of preference, clamped to the range.
    double choose (const char* gdkScale, const char* qtScaleFactor, std::optional<std::string_view> resources);

    // The X resources of the display the framework has open, if it has one.
    std::optional<std::string> displayResources();

    // The desktop's scale now: the environment, then the display's resources.
    double current();
}
