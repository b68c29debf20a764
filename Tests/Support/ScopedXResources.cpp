/*
 * Swaps the root window's RESOURCE_MANAGER property for a given string and restores it on
 * destruction. The constructor opens a display connection of its own, keeps the current value,
 * then writes the new one. The destructor writes the kept value back, or deletes the property when
 * there was none, and then closes the connection. Every write ends with an XSync, so the server
 * has applied it before the call returns.
 */
#include "ScopedXResources.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace
{
    std::optional<std::string> read (Display* d)
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;

        // Requests up to 1<<20 32-bit units of the property. A failed request gives an empty
        // optional, which the destructor treats as "no property" and deletes.
        if (XGetWindowProperty (d, DefaultRootWindow (d), XA_RESOURCE_MANAGER, 0, 1L << 20, False, XA_STRING,
                                &type, &format, &items, &left, &data) != Success)
            return {};

        std::optional<std::string> value;
        // An absent property, or one of another type or format, leaves value empty.
        if (data != nullptr && type == XA_STRING && format == 8)
            value = std::string (reinterpret_cast<const char*> (data), items);
        if (data != nullptr)
            XFree (data);
        return value;
    }

    void write (Display* d, const std::optional<std::string>& value)
    {
        if (value)
            XChangeProperty (d, DefaultRootWindow (d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                             reinterpret_cast<const unsigned char*> (value->data()), (int) value->size());
        else
            XDeleteProperty (d, DefaultRootWindow (d), XA_RESOURCE_MANAGER);

        XSync (d, False);
    }
}

ScopedXResources::ScopedXResources (const std::string& resources)
{
    auto* d = XOpenDisplay (nullptr);
    display = d;

    // Without a display, previous stays empty, the destructor does nothing, and ok() reports
    // false.
    if (d == nullptr)
        return;

    previous = read (d);
    write (d, resources);
}

ScopedXResources::~ScopedXResources()
{
    if (auto* d = static_cast<Display*> (display))
    {
        write (d, previous);
        XCloseDisplay (d);
    }
}
