#include "UpdateCheck.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <list>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace UpdateCheck
{
namespace
{
    bool isLoopback (const juce::String& address)
    {
        const auto host = juce::URL (address).getDomain();
        return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
    }

    struct Worker
    {
        std::thread thread;
        juce::WebInputStream* stream = nullptr;  // set while a request is in flight
        bool finished = false;
        bool cancelled = false;
    };

    // Module-wide state of all checks. Lives as long as the module; its destructor is the
    // last line of defence when a host unloads without destroying its instances first.
    struct Registry
    {
        ~Registry() { cancelAllAndWait(); }

        void cancelAllAndWait()
        {
            // A cancel can land just before a request starts and be lost, so it is repeated
            // until every worker has noticed.
            for (;;)
            {
                {
                    std::lock_guard<std::mutex> lock (mutex);
                    bool allFinished = true;
                    for (auto& w : workers)
                    {
                        w.cancelled = true;
                        if (w.stream != nullptr)
                            w.stream->cancel();
                        allFinished = allFinished && w.finished;
                    }
                    if (allFinished)
                        break;
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }

            std::list<Worker> all;
            {
                std::lock_guard<std::mutex> lock (mutex);
                all.splice (all.end(), workers);
            }

            for (auto& w : all)
                if (w.thread.joinable())
                    w.thread.join();
        }

        std::list<Worker> finishedWorkers()
        {
            std::lock_guard<std::mutex> lock (mutex);
            std::list<Worker> done;
            for (auto it = workers.begin(); it != workers.end();)
            {
                auto next = std::next (it);
                if (it->finished)
                    done.splice (done.end(), workers, it);
                it = next;
            }
            return done;
        }

        std::mutex mutex;
        std::list<Worker> workers;
        juce::String serverAddress;
    };

    Registry& registry()
    {
        static Registry instance;
        return instance;
    }

    // libcurl is not linked: the framework opens it when a request is made, trying these
    // names in this order and taking the first that opens, and needs all these functions from
    // it. Without them it cannot make a request (and would not survive trying), so the same
    // search is done first and a machine without libcurl simply gets no check.
    // The library is opened for good (RTLD_NODELETE), as if it were linked: it and the TLS
    // libraries under it leave handlers behind at exit that must still be there, so it stays
    // loaded when the plug-in is unloaded. The framework's own opening then finds it loaded.
    bool libcurlUsable()
    {
        static const bool usable = []
        {
            void* library = nullptr;
            for (auto* name : { "libcurl.so", "libcurl.so.4", "libcurl.so.3", "libcurl-gnutls.so.4", "libcurl-gnutls.so.3" })
                if ((library = dlopen (name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) != nullptr)
                    break;

            if (library == nullptr)
                return false;

            for (auto* function : { "curl_easy_init", "curl_easy_setopt", "curl_easy_cleanup", "curl_easy_getinfo",
                                    "curl_multi_add_handle", "curl_multi_cleanup", "curl_multi_fdset",
                                    "curl_multi_info_read", "curl_multi_init", "curl_multi_perform",
                                    "curl_multi_remove_handle", "curl_multi_timeout", "curl_slist_append",
                                    "curl_slist_free_all", "curl_version_info" })
                if (dlsym (library, function) == nullptr)
                    return false;

            return true;
        }();
        return usable;
    }

    void run (Worker* self, juce::String address, std::shared_ptr<std::atomic<bool>> flag)
    {
        pthread_setname_np (pthread_self(), "tavimore-update");
        auto& reg = registry();

        if (! libcurlUsable())
        {
            std::lock_guard<std::mutex> lock (reg.mutex);
            self->finished = true;
            return;
        }

        juce::WebInputStream stream (juce::URL (address), false);
        stream.withConnectionTimeout (3000).withNumRedirectsToFollow (5).withExtraHeaders ({});

        bool go;
        {
            std::lock_guard<std::mutex> lock (reg.mutex);
            go = ! self->cancelled;
            if (go)
                self->stream = &stream;
        }

        if (go && stream.connect (nullptr) && ! stream.isError())
        {
            std::lock_guard<std::mutex> lock (reg.mutex);
            if (! self->cancelled && stream.getStatusCode() == 202)
                flag->store (true);
        }

        std::lock_guard<std::mutex> lock (reg.mutex);
        self->stream = nullptr;
        self->finished = true;
    }
}

juce::String requestAddress()
{
    auto& reg = registry();
    juce::String server;
    {
        std::lock_guard<std::mutex> lock (reg.mutex);
        server = reg.serverAddress;
    }
    if (server.isEmpty())
    {
        // Lets a test host aim a loaded bundle at its own local server.
        const auto* fromEnvironment = std::getenv ("TAVIMORE_TEST_UPDATE_SERVER");
        if (fromEnvironment != nullptr && isLoopback (fromEnvironment))
            server = fromEnvironment;
        else
            server = TAVIMORE_UPDATE_SERVER;
    }

    return server + "/tavimore_update.php?v=" + JucePlugin_VersionString;
}

void start (std::shared_ptr<std::atomic<bool>> newVersionAvailable)
{
    auto& reg = registry();

    // Threads that have ended are joined here, on the caller's thread, without waiting.
    for (auto& w : reg.finishedWorkers())
        if (w.thread.joinable())
            w.thread.join();

    const auto address = requestAddress();
    std::lock_guard<std::mutex> lock (reg.mutex);
    reg.workers.emplace_back();
    Worker* worker = &reg.workers.back();

    try
    {
        worker->thread = std::thread (run, worker, address, std::move (newVersionAvailable));
    }
    catch (const std::system_error&)
    {
        // No thread, no check: the window works without it.
        reg.workers.pop_back();
    }
}

void cancelAllAndWait()
{
    registry().cancelAllAndWait();
}

int pendingCount()
{
    auto& reg = registry();
    std::lock_guard<std::mutex> lock (reg.mutex);
    return (int) std::count_if (reg.workers.begin(), reg.workers.end(), [] (const Worker& w) { return ! w.finished; });
}

bool setServerAddress (const juce::String& schemeAndHost)
{
    if (schemeAndHost.isNotEmpty() && ! isLoopback (schemeAndHost))
        return false;

    auto& reg = registry();
    std::lock_guard<std::mutex> lock (reg.mutex);
    reg.serverAddress = schemeAndHost;
    return true;
}

} // namespace UpdateCheck

namespace Website
{
namespace
{
    std::function<void (const juce::URL&)>& launcher()
    {
        static std::function<void (const juce::URL&)> instance;
        return instance;
    }
}

void open()
{
    const juce::URL site (TAVIMORE_WEBSITE);

    if (launcher())
        launcher() (site);
    else
        site.launchInDefaultBrowser();
}

void setLauncher (std::function<void (const juce::URL&)> f)
{
    launcher() = std::move (f);
}
}
