#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

// WAV on standard input and output, for `-` as a file name. The framework's WAV reader and
// writer expect to seek; these streams give them what they need of that on a pipe.

// Opens a WAV reader on a file descriptor (standard input). The header may be seeked about in
// freely; the samples are read once, front to back. When the pipe ends before the length its
// header announces (a writer that could not know the length), the reader's length is lowered
// to what arrived. Null, with a message, when the data is not WAV.
std::unique_ptr<juce::AudioFormatReader> openWavPipeReader (int fd, juce::String& error);

// The exact header the framework's WAV writer puts before `frames` frames of mono or stereo
// audio with no metadata.
std::vector<char> wavHeader (double sampleRate, int channels, int bitsPerSample, juce::int64 frames);

// What became of a WAV written to a pipe, known once its writer is gone.
struct PipeWriteStatus
{
    bool writeFailed = false;
    bool headerAsAnnounced = true;  // false when the length differed from the one sent ahead
};

// A WAV writer on a file descriptor (standard output). Its header, with the length given here,
// goes out first; the writer's own header updates are checked against it and not sent.
std::unique_ptr<juce::AudioFormatWriter> openWavPipeWriter (int fd, double sampleRate, int channels, int bitsPerSample,
                                                            juce::int64 frames, PipeWriteStatus& status);
