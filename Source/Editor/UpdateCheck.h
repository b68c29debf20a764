#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

// Asks the maker's update server, in the background, whether a newer version exists. Only the
// HTTP status counts: 202 means yes. Checks are tracked for the whole module so that none is
// left running when the last plug-in instance goes or the module is unloaded.
namespace UpdateCheck
{
    // The full request address: server, "/tavimore_update.php", "?v=" and the version.
    juce::String requestAddress();

    // Starts a check on a worker thread and returns at once. The worker writes only into the
    // shared flag, so an answer that arrives after its editor is gone touches nothing else.
    void start (std::shared_ptr<std::atomic<bool>> newVersionAvailable);

    // Cancels every pending request and waits until every worker has finished.
    void cancelAllAndWait();

    int pendingCount();

    // Points the checks at another server (scheme, host and port); empty restores the
    // default. Only loopback addresses are taken.
    bool setServerAddress (const juce::String& schemeAndHost);
}

namespace Website
{
    // Opens the maker's web site in the default browser.
    void open();

    // Replaces the browser launch, for tests; an empty function restores it.
    void setLauncher (std::function<void (const juce::URL&)>);
}
