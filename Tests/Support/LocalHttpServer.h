#pragma once

// A small HTTP server on 127.0.0.1 for tests: real sockets, one thread, answers every request
// the same configured way and remembers the request lines it saw.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LocalHttpServer
{
public:
    enum class Mode { answer, redirectForever, stallUntilReleased };

    LocalHttpServer (Mode mode, int status = 200, std::string body = {});
    ~LocalHttpServer();

    std::string address() const;   // "http://127.0.0.1:PORT"
    std::vector<std::string> requestLines() const;
    int requestsSeen() const;
    int answersSent() const;

    // Lets stalled requests be answered (with the configured status) from now on.
    void release (int statusAfterRelease);

    // A port on which nothing listens.
    static int closedPort();

private:
    void serve();
    void handle (int client);

    Mode mode;
    int status;
    std::string body;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping { false };
    mutable std::mutex mutex;
    std::condition_variable released;
    bool isReleased = false;
    std::vector<std::string> lines;
    std::atomic<int> answers { 0 };
    std::vector<std::thread> clients;
    std::thread thread;
};
