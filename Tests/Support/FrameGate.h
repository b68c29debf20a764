#pragma once

// Holds an audio thread at a chosen frame of a block, so that a test can act while the
// processor is known to be inside that block, whatever the machine's load.
//
// The block's channels live in memory of their own. The pages from the chosen frame on start
// out empty and are registered with the kernel's userfaultfd: the first access to any of them
// stops the accessing thread inside the kernel and reports it here. At that moment every
// earlier frame is behind the thread and none from the gate on has been touched. The test does
// what it has to, then opens the gate: the rest of the samples are copied in and the thread
// carries on. The processor under test runs unchanged; nothing is timed.
//
// Linux only. Without privileges the kernel gives this to user-space faults only
// (UFFD_USER_MODE_ONLY), which is what an audio thread's sample access is.

#include <juce_audio_basics/juce_audio_basics.h>

#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

template <typename Sample>
class FrameGate
{
public:
    // Frames in one page of memory: the gate sits on a multiple of this.
    static int framesPerPage() { return (int) (::sysconf (_SC_PAGESIZE) / (long) sizeof (Sample)); }

    // The first page boundary at or after `frame`.
    static int gateFrameAtOrAfter (int frame)
    {
        const int page = framesPerPage();
        return (frame + page - 1) / page * page;
    }

    // A copy of `contents` with the gate at `gateFrame` (a multiple of framesPerPage(), inside
    // the block). Check ready() before use.
    FrameGate (const juce::AudioBuffer<Sample>& contents, int gateFrame)
        : numChannels (contents.getNumChannels()), numFrames (contents.getNumSamples()), gate (gateFrame)
    {
        if (gate <= 0 || gate >= numFrames || gate % framesPerPage() != 0)
        {
            error = "the gate frame " + std::to_string (gate) + " is not a page boundary inside the block";
            return;
        }

        if (! openFaultDescriptor())
            return;

        const size_t page = (size_t) ::sysconf (_SC_PAGESIZE);
        channelBytes = ((size_t) numFrames * sizeof (Sample) + page - 1) / page * page;
        gateOffset = (size_t) gate * sizeof (Sample);

        for (int c = 0; c < numChannels; ++c)
        {
            auto* memory = mapPages (channelBytes);
            if (memory == nullptr)
                return;
            channels.push_back (static_cast<Sample*> (memory));
            auto* staged = mapPages (channelBytes - gateOffset);
            if (staged == nullptr)
                return;
            stagedRest.push_back (static_cast<char*> (staged));

            // Whole huge pages would fill the gated pages together with the ones before them.
            ::madvise (memory, channelBytes, MADV_NOHUGEPAGE);

            uffdio_register range {};
            range.range.start = (unsigned long) memory + gateOffset;
            range.range.len = channelBytes - gateOffset;
            range.mode = UFFDIO_REGISTER_MODE_MISSING;
            if (::ioctl (faults, UFFDIO_REGISTER, &range) != 0)
            {
                error = std::string ("userfaultfd refuses to watch the block: ") + std::strerror (errno);
                return;
            }

            // Frames before the gate are written now (their pages fill); the rest waits.
            std::memcpy (memory, contents.getReadPointer (c), gateOffset);
            std::memcpy (staged, contents.getReadPointer (c) + gate, (size_t) (numFrames - gate) * sizeof (Sample));
        }

        isReady = true;
    }

    ~FrameGate()
    {
        // A thread still held wakes when the descriptor closes and finds empty pages.
        open();
        if (faults >= 0)
            ::close (faults);
        for (auto* c : channels)
            ::munmap (c, channelBytes);
        for (auto* s : stagedRest)
            ::munmap (s, channelBytes - gateOffset);
    }

    bool ready() const { return isReady; }

    // The gated memory, as a buffer the processor can be handed.
    juce::AudioBuffer<Sample> buffer() { return juce::AudioBuffer<Sample> (channels.data(), numChannels, numFrames); }

    // Waits until a thread touches a gated page, and leaves it held there. Returns false when
    // none does within a bound far beyond any run (a hang guard only: an arrival ends the wait
    // at once), or on an error; `error` then says why.
    bool waitForArrival (int hangGuardMs = 120000)
    {
        if (! isReady)
            return false;

        pollfd p { faults, POLLIN, 0 };
        const int polled = ::poll (&p, 1, hangGuardMs);
        if (polled <= 0)
        {
            error = polled == 0 ? "no thread reached the gate" : std::string ("poll: ") + std::strerror (errno);
            return false;
        }

        uffd_msg message {};
        if (::read (faults, &message, sizeof message) != (ssize_t) sizeof message || message.event != UFFD_EVENT_PAGEFAULT)
        {
            error = "userfaultfd delivered no page fault";
            return false;
        }

        const auto address = (char*) (uintptr_t) message.arg.pagefault.address;
        for (int c = 0; c < numChannels; ++c)
        {
            const auto* start = reinterpret_cast<char*> (channels[(size_t) c]);
            if (address >= start && address < start + channelBytes)
            {
                arrivalChannel = c;
                arrivalFrame = (int) ((size_t) (address - start) / sizeof (Sample));
            }
        }
        return true;
    }

    // Channel and first frame of the page the held thread touched.
    int arrivedAtChannel() const { return arrivalChannel; }
    int arrivedAtFrame() const { return arrivalFrame / framesPerPage() * framesPerPage(); }

    // Copies the rest of the samples in, which lets a held thread go on. Idempotent.
    void open()
    {
        if (! isReady || isOpen)
            return;
        isOpen = true;

        for (int c = 0; c < numChannels; ++c)
        {
            // The kernel may copy part of the range and ask for the rest again.
            for (size_t done = 0; done < channelBytes - gateOffset;)
            {
                uffdio_copy copy {};
                copy.dst = (unsigned long) channels[(size_t) c] + gateOffset + done;
                copy.src = (unsigned long) stagedRest[(size_t) c] + done;
                copy.len = channelBytes - gateOffset - done;
                if (::ioctl (faults, UFFDIO_COPY, &copy) == 0)
                    break;
                if (errno != EAGAIN || copy.copy < 0)
                {
                    error = std::string ("userfaultfd could not fill the block: ") + std::strerror (errno);
                    break;
                }
                done += (size_t) copy.copy;
            }
        }
    }

    // What the block holds, in ordinary memory (the gate opens first: reading a gated page
    // here would wait for this very thread).
    juce::AudioBuffer<Sample> contents()
    {
        open();
        juce::AudioBuffer<Sample> copy (numChannels, numFrames);
        for (int c = 0; c < numChannels; ++c)
            copy.copyFrom (c, 0, channels[(size_t) c], numFrames);
        return copy;
    }

    std::string error;

private:
    bool openFaultDescriptor()
    {
        int flags = O_CLOEXEC | O_NONBLOCK;
       #ifdef UFFD_USER_MODE_ONLY
        faults = (int) ::syscall (SYS_userfaultfd, flags | UFFD_USER_MODE_ONLY);
        if (faults < 0 && errno == EINVAL)  // a kernel older than 5.11
       #endif
            faults = (int) ::syscall (SYS_userfaultfd, flags);
       #ifdef USERFAULTFD_IOC_NEW
        if (faults < 0)
        {
            const int device = ::open ("/dev/userfaultfd", O_RDWR | O_CLOEXEC);
            if (device >= 0)
            {
                faults = ::ioctl (device, USERFAULTFD_IOC_NEW, flags);
                ::close (device);
            }
        }
       #endif
        if (faults < 0)
        {
            error = std::string ("userfaultfd is not available here (") + std::strerror (errno)
                  + "); a container may need it allowed in its seccomp profile";
            return false;
        }

        uffdio_api api {};
        api.api = UFFD_API;
        if (::ioctl (faults, UFFDIO_API, &api) != 0)
        {
            error = std::string ("userfaultfd handshake failed: ") + std::strerror (errno);
            return false;
        }
        return true;
    }

    void* mapPages (size_t bytes)
    {
        void* p = ::mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED)
            return p;
        error = std::string ("mmap: ") + std::strerror (errno);
        return nullptr;
    }

    int numChannels, numFrames, gate;
    int faults = -1;
    size_t channelBytes = 0, gateOffset = 0;
    std::vector<Sample*> channels;
    std::vector<char*> stagedRest;
    bool isReady = false, isOpen = false;
    int arrivalChannel = -1, arrivalFrame = -1;
};
