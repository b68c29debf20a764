/*
 * Serves HTTP on a loopback port the kernel picks. A serving thread polls the listener every 20 ms
 * and starts one thread per accepted connection. Each of those reads up to the header end, records
 * the request line, waits for release() in stall mode, then sends one response with Connection:
 * close. Every response follows the mode, status and body fixed at construction, except that
 * release() can change the status. The destructor stops the loop, wakes stalled handlers and joins
 * every thread.
 */
#include "LocalHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace
{
    int listenOnLoopback (int& port)
    {
        const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        // Port 0 lets the kernel choose a free port; getsockname reads back the one it chose.
        addr.sin_port = 0;
        ::bind (fd, reinterpret_cast<sockaddr*> (&addr), sizeof addr);
        ::listen (fd, 64);
        socklen_t len = sizeof addr;
        ::getsockname (fd, reinterpret_cast<sockaddr*> (&addr), &len);
        port = ntohs (addr.sin_port);
        return fd;
    }

    std::string reasonFor (int status)
    {
        switch (status)
        {
            case 200: return "OK";
            case 202: return "Accepted";
            case 302: return "Found";
            case 404: return "Not Found";
            case 500: return "Internal Server Error";
            default:  return "Status";
        }
    }
}

LocalHttpServer::LocalHttpServer (Mode m, int s, std::string b)
    : mode (m), status (s), body (std::move (b))
{
    listener = listenOnLoopback (port);
    thread = std::thread ([this] { serve(); });
}

LocalHttpServer::~LocalHttpServer()
{
    // stopping is set first so reading loops end and handlers skip their reply. isReleased then
    // wakes handlers stalled in wait.
    stopping = true;
    {
        std::lock_guard<std::mutex> lock (mutex);
        isReleased = true;
    }
    released.notify_all();
    // The serving thread is the only one that appends to clients, so it is joined before the
    // vector is walked.
    thread.join();
    for (auto& t : clients)
        t.join();
    ::close (listener);
}

std::string LocalHttpServer::address() const { return "http://127.0.0.1:" + std::to_string (port); }

std::vector<std::string> LocalHttpServer::requestLines() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return lines;
}

int LocalHttpServer::requestsSeen() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return (int) lines.size();
}

int LocalHttpServer::answersSent() const { return answers; }

void LocalHttpServer::release (int statusAfterRelease)
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        status = statusAfterRelease;
        isReleased = true;
    }
    released.notify_all();
}

int LocalHttpServer::closedPort()
{
    int port = 0;
    const int fd = listenOnLoopback (port);
    ::close (fd);
    return port;
}

void LocalHttpServer::serve()
{
    while (! stopping)
    {
        pollfd p { listener, POLLIN, 0 };
        if (::poll (&p, 1, 20) <= 0)
            continue;

        const int client = ::accept (listener, nullptr, nullptr);
        if (client >= 0)
            clients.emplace_back ([this, client] { handle (client); });
    }
}

void LocalHttpServer::handle (int client)
{
    std::string request;
    char buffer[2048];

    // The 20 ms poll lets a stopping server end the read; a closed or failing receive also ends
    // it, and any body is ignored.
    while (request.find ("\r\n\r\n") == std::string::npos && ! stopping)
    {
        pollfd p { client, POLLIN, 0 };
        if (::poll (&p, 1, 20) <= 0)
            continue;
        const auto n = ::recv (client, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        request.append (buffer, (size_t) n);
    }

    int answerStatus;
    {
        std::unique_lock<std::mutex> lock (mutex);
        // The request line is the text before the first CRLF, or everything received if none came.
        lines.push_back (request.substr (0, request.find ("\r\n")));

        if (mode == Mode::stallUntilReleased)
            released.wait (lock, [this] { return isReleased; });

        answerStatus = status;
    }

    if (! stopping)
    {
        std::string response;
        if (mode == Mode::redirectForever)
            response = "HTTP/1.1 302 Found\r\nLocation: " + address() + "/again" + std::to_string (requestsSeen())
                     + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        else
            response = "HTTP/1.1 " + std::to_string (answerStatus) + " " + reasonFor (answerStatus)
                     + "\r\nContent-Length: " + std::to_string (body.size()) + "\r\nConnection: close\r\n\r\n" + body;

        ::send (client, response.data(), response.size(), MSG_NOSIGNAL);
        ++answers;
    }

    ::close (client);
}
