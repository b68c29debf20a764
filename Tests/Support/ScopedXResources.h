#pragma once

#include <optional>
#include <string>

// Sets the X resources of the test's display (the root window's RESOURCE_MANAGER, what xrdb
// writes) for as long as it lives, then puts back what was there, also when the test fails.
// Uses a connection of its own, synchronised, so a program that reads the resources next
// sees the new ones.
class ScopedXResources
{
public:
    explicit ScopedXResources (const std::string& resources);
    ~ScopedXResources();

    // False when there is no display to set them on.
    bool ok() const { return display != nullptr; }

    ScopedXResources (const ScopedXResources&) = delete;
    ScopedXResources& operator= (const ScopedXResources&) = delete;

private:
    void* display = nullptr;
    std::optional<std::string> previous;
};
