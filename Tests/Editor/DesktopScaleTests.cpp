// How the editor reads the desktop's scale from the environment and the X resources.
#include "DesktopScale.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace
{

// One row of the table: the two environment variables as the caller would pass them, where nullptr
// means the variable is unset, the X resource text, and the scale that choose must return for that
// row.
struct Case
{
    const char* gdkScale;
    const char* qtScaleFactor;
    // std::nullopt means no resource text at all, while an empty string is text without an Xft.dpi
    // line; the first two rows expect 1 from both.
    std::optional<std::string> resources;
    double expected;
};

} // namespace

// The rows set out the order. A GDK_SCALE that parses whole to a positive finite number wins,
// otherwise QT_SCALE_FACTOR, otherwise the last well-formed Xft.dpi divided by 96, so "Xft.dpi:
// 120" gives 120 / 96 = 1.25. The result is then held within 1 to 4, so "8" gives 4 and a dpi of
// 72 gives 1.
TEST (DesktopScale, ChoosesTheFirstValidSourceAndClampsIt)
{
    const std::optional<std::string> none;
    const Case cases[] {
        // Nothing set: 1.
        { nullptr, nullptr, none, 1.0 },
        { nullptr, nullptr, std::string(), 1.0 },
        // The environment, GDK_SCALE first.
        { "2", nullptr, none, 2.0 },
        { nullptr, "1.5", none, 1.5 },
        { "2", "3", none, 2.0 },
        { " 2 ", nullptr, none, 2.0 },
        { "3", nullptr, std::string ("Xft.dpi:\t96\n"), 3.0 },
        // Garbage in one variable falls through to the next source.
        { "", "1.5", none, 1.5 },
        { "abc", "1.25", none, 1.25 },
        { "2x", nullptr, none, 1.0 },
        { "0", "2", none, 2.0 },
        { "-2", nullptr, std::string ("Xft.dpi:\t192\n"), 2.0 },
        { "nan", "inf", std::string ("Xft.dpi:\t144\n"), 1.5 },
        { "2,5", nullptr, none, 1.0 },
        { "0x2", nullptr, none, 1.0 },
        // Xft.dpi over 96.
        { nullptr, nullptr, std::string ("Xft.dpi:\t192\n"), 2.0 },
        { nullptr, nullptr, std::string ("Xft.dpi: 120"), 1.25 },
        { nullptr, nullptr, std::string ("Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n"), 1.5 },
        { nullptr, nullptr, std::string ("  Xft.dpi  :  168.0  \n"), 1.75 },
        { nullptr, nullptr, std::string ("Xft.dpi:\t96\nXft.dpi:\t192\n"), 2.0 },
        { nullptr, nullptr, std::string ("Xft.dpi:\t192\nXft.dpi:\tbig\n"), 2.0 },
        // Other resources, other names and bad values are no Xft.dpi.
        { nullptr, nullptr, std::string ("Xft.dpiX:\t192\n*dpi:\t192\nXcursor.size:\t48\n"), 1.0 },
        { nullptr, nullptr, std::string ("Xft.dpi:\n"), 1.0 },
        { nullptr, nullptr, std::string ("Xft.dpi:\t-192\n"), 1.0 },
        { nullptr, nullptr, std::string ("Xft.dpi\t192\n"), 1.0 },
        { nullptr, nullptr, std::string ("Xft.dpi:\t192 dpi\n"), 1.0 },
        // Clamped to 1 to 4.
        { "0.5", nullptr, none, 1.0 },
        { nullptr, nullptr, std::string ("Xft.dpi:\t72\n"), 1.0 },
        { "8", nullptr, none, 4.0 },
        { nullptr, "1e3", none, 4.0 },
        { nullptr, nullptr, std::string ("Xft.dpi:\t960\n"), 4.0 },
    };

    for (const auto& c : cases)
    {
        // The view points into the row's own string, which lives in cases for the whole loop, so
        // it stays valid through the call; a row without resources passes nullopt rather than an
        // empty view.
        const auto resources = c.resources ? std::optional<std::string_view> (*c.resources) : std::nullopt;
        // The message spells out every input of the row, since one loop runs all cases and a bare
        // failure would not show which row broke.
        EXPECT_DOUBLE_EQ (DesktopScale::choose (c.gdkScale, c.qtScaleFactor, resources), c.expected)
            << "GDK_SCALE " << (c.gdkScale != nullptr ? c.gdkScale : "(unset)")
            << ", QT_SCALE_FACTOR " << (c.qtScaleFactor != nullptr ? c.qtScaleFactor : "(unset)")
            << ", resources " << (c.resources ? "\"" + *c.resources + "\"" : std::string ("(none)"));
    }
}
