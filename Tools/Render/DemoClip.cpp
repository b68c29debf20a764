/*
 * Synthesises a stereo test clip one sample at a time at 120 BPM. A decaying sine bass, a sawtooth
 * lead with vibrato and a noise snare are summed into the centre at the same level in both
 * channels. A noise hi-hat and a plucked sine arpeggio are added with constant-power panning. The
 * noise generator always starts from the same state, so every call gives the same clip for the
 * same rate and length.
 */
#include "DemoClip.h"

#include <cmath>

namespace
{
    constexpr double twoPi = 6.283185307179586;

    struct Noise
    {
        juce::uint32 state = 0x1234567u;
        float next()
        {
            state = state * 1664525u + 1013904223u;
            // The top 24 bits divided by 2^23 give 0..2, so the result lies in -1..1.
            return (float) ((double) (state >> 8) / 8388608.0 - 1.0);
        }
    };

    void addPanned (juce::AudioBuffer<float>& b, int i, float v, float pan)  // pan -1 left .. +1 right
    {
        // Maps pan -1..1 to an angle of 0..pi/2: pan -1 gives cos 1 and sin 0, which is left only.
        // Pan 0 gives pi/4, which is 0.7071 in each channel, the same gain the centre mix uses.
        const float angle = (pan + 1.0f) * 0.25f * juce::MathConstants<float>::pi;
        b.addSample (0, i, v * std::cos (angle));
        b.addSample (1, i, v * std::sin (angle));
    }
}

juce::AudioBuffer<float> makeDemoClip (double sampleRate, double seconds)
{
    const int n = (int) (sampleRate * seconds);
    juce::AudioBuffer<float> b (2, n);
    b.clear();
    Noise noise;

    const double beat = 0.5;  // 120 BPM
    // Indexed by (beatIndex / 2) % 4, so each bass note lasts two beats, one second; the lead
    // cycles the same way through six notes.
    const double bassNotes[] = { 55.0, 55.0, 73.42, 65.41 };
    const double leadNotes[] = { 440.0, 523.25, 587.33, 659.25, 587.33, 523.25 };
    const double arpNotes[] = { 880.0, 1046.5, 1318.5, 1568.0 };
    float hatState = 0.0f, snareState = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        const double t = i / sampleRate;
        const double inBeat = std::fmod (t, beat);
        const int beatIndex = (int) (t / beat);

        // Bass: a sine an octave group below the widener's corner, stays in the middle.
        const double bassF = bassNotes[(beatIndex / 2) % 4];
        const float bass = 0.30f * (float) std::sin (twoPi * bassF * t) * (float) std::exp (-1.5 * inBeat);

        // Lead: a soft sawtooth with vibrato, centred.
        const double leadF = leadNotes[(beatIndex / 2) % 6] * (1.0 + 0.004 * std::sin (twoPi * 5.5 * t));
        const double phase = std::fmod (leadF * t, 1.0);
        const float lead = 0.10f * (float) (2.0 * phase - 1.0) * (float) (0.6 + 0.4 * std::sin (twoPi * 0.25 * t));

        // Snare on beats 2 and 4: filtered noise, centred.
        const bool snareBeat = (beatIndex % 2) == 1;
        const float raw = noise.next();
        // One-pole low-pass of the noise that softens the snare.
        snareState = 0.6f * snareState + 0.4f * raw;
        const float snare = snareBeat ? 0.22f * snareState * (float) std::exp (-18.0 * inBeat) : 0.0f;

        // Hi-hat on eighths: bright noise, panned left.
        const double eighth = std::fmod (t, beat * 0.5);
        // Subtracting the previous output flips its sign each sample, which tilts the noise toward
        // high frequencies.
        hatState = raw - 0.9f * hatState;
        const float hat = 0.06f * hatState * (float) std::exp (-60.0 * eighth);

        // Plucked arpeggio on sixteenths, panned right.
        const double sixteenth = std::fmod (t, beat * 0.25);
        // t / 0.125 counts sixteenths, so the four notes repeat every half beat.
        const double arpF = arpNotes[((int) (t / (beat * 0.25))) % 4];
        const float arp = 0.09f * (float) std::sin (twoPi * arpF * t) * (float) std::exp (-14.0 * sixteenth);

        const float centre = bass + lead + snare;
        // setSample writes the centre first, so the panned parts below are added on top of it.
        b.setSample (0, i, centre * 0.7071f);
        b.setSample (1, i, centre * 0.7071f);
        addPanned (b, i, hat, -0.6f);
        addPanned (b, i, arp, 0.7f);
    }

    // Fade in and out over 10 ms to avoid clicks at the ends.
    const int fade = juce::jmin (n / 2, (int) (0.01 * sampleRate));
    // The fade is 10 ms but at most half the clip, so the two ramps never overlap. At 48 kHz it is
    // 480 samples.
    for (int c = 0; c < 2; ++c)
    {
        b.applyGainRamp (c, 0, fade, 0.0f, 1.0f);
        b.applyGainRamp (c, n - fade, fade, 1.0f, 0.0f);
    }
    return b;
}
