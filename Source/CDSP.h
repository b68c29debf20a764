#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

// The widening signal path for one stereo pair, one frame at a time, in double precision.
// Each channel: RBJ high-pass (128 Hz, Q 0.8) -> 29 ms delay -> mixed back into the dry
// signal, added on the left and subtracted on the right, scaled by 0.75 x amount.
class CDSP
{
public:
    CDSP() = default;

    // Resets for a new run at this rate: fresh zeroed delay lines, index 0, coefficients
    // and memories zero. Allocates; never call it from the audio thread.
    void Prepare (double sampleRate);

    // Computes the high-pass coefficients for this rate; the filter memories continue.
    void CalcCoefficients (double sampleRate);

    // Processes one frame. outL/outR may alias the inputs' storage. With skip set the call
    // does nothing at all.
    void DoProcess (double inL, double inR, double* outL, double* outR,
                    double sampleRate, double amount, bool skip);

    // The delay in frames for a rate: trunc (0.029 x rate), at least 1.
    static int32_t delayLengthFor (double sampleRate);

    // Values below this magnitude are flushed to +0.0 throughout the path.
    static constexpr double flushThreshold = 1.0e-8;

    // One comparison on the magnitude: the same result for every input, NaN included, and it
    // compiles to mask operations instead of branches that noise would mispredict.
    static double flush (double v) { return std::fabs (v) < flushThreshold ? 0.0 : v; }

private:
    struct Channel
    {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    };

    void createDelayLines (int32_t length);
    double filter (Channel& ch, double x, double b0n, double b1n, double b2n, double a1n, double a2n);

    double a0 = 0.0, a1 = 0.0, a2 = 0.0;
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    Channel left, right;
    std::unique_ptr<double[]> delayL, delayR;
    double sampleRate = 0.0;
    int32_t writeIndex = 0;
};
