#pragma once

#include "Renderer.h"

#include <functional>
#include <vector>

struct BatchItem
{
    RenderOptions options;
    RenderResult result;
};

// Renders the items, up to `threads` at once, each with its own plug-in instance. Call it on the
// message thread: it dispatches messages while the workers run (plug-ins are created there).
// `finished` is called on the calling thread as each item completes, `progress` now and then
// with the fraction of the whole batch done.
void renderBatch (std::vector<BatchItem>& items, int threads,
                  const std::function<void (const BatchItem&)>& finished,
                  const std::function<void (double fraction, int itemsDone)>& progress = {});
