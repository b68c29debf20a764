#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

// The widening signal path for one stereo pair, one frame at a time, in double precision.
// Each channel: RBJ high-pass (128 Hz, Q 0.8) -> 29 ms delay -> mixed back into the dry
// signal, added on the left and subtracted on the right, scaled by 0.75 x amount.
class CDSP
{
public:
    CDSP() { normaliseCoefficients(); }

    // Resets for a new run at this rate: fresh zeroed delay lines, index 0, coefficients
    // and memories zero. Allocates; never call it from the audio thread.
    void Prepare (double sampleRate);

    // Computes the high-pass coefficients for this rate; the filter memories continue. A call
    // with the rate of the previous one keeps the coefficients it computed.
    void CalcCoefficients (double sampleRate);

    // Processes one frame. outL/outR may alias the inputs' storage. With skip set the call
    // does nothing at all.
    void DoProcess (double inL, double inR, double* outL, double* outR,
                    double sampleRate, double amount, bool skip);

    // Processes a run of frames with the same results, bit for bit, as one DoProcess call per
    // frame on flushed inputs. Inputs come as the host delivers them (flushed here; floats are
    // widened to double and the results rounded back); amount[i] is frame i's amount. Both
    // channels share one two-lane vector, and the coefficients and the delay length stay out
    // of the frame loop. Outputs may be the inputs' storage. Needs CalcCoefficients first.
    void ProcessBlock (const float* inL, const float* inR, float* outL, float* outR,
                       const float* amount, int numFrames, double sampleRate);
    void ProcessBlock (const double* inL, const double* inR, double* outL, double* outR,
                       const float* amount, int numFrames, double sampleRate);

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
    void useRate (double rate);
    void normaliseCoefficients();
    double filter (Channel& ch, double x);

    template <typename Sample>
    void processBlockOf (const Sample* inL, const Sample* inR, Sample* outL, Sample* outR,
                         const float* amount, int numFrames, double rate);
    template <typename Sample>
    void processFrames (const Sample* inL, const Sample* inR, Sample* outL, Sample* outR,
                        const float* amount, int numFrames);
    template <typename Sample>
    void processFramesOneByOne (const Sample* inL, const Sample* inR, Sample* outL, Sample* outR,
                                const float* amount, int numFrames, double rate);

    double a0 = 0.0, a1 = 0.0, a2 = 0.0;
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;

    // The coefficients divided by a0, refreshed whenever they change: the quotients are the
    // same whether they are taken per frame or once.
    double b0n = 0.0, b1n = 0.0, b2n = 0.0, a1n = 0.0, a2n = 0.0;

    // The rate the coefficients were computed for; NaN when they were not.
    double coefficientsRate = std::numeric_limits<double>::quiet_NaN();

    Channel left, right;

    // Both delay lines in one array, left and right of each frame side by side.
    std::unique_ptr<double[]> delay;
    int32_t delayLength = 0;
    double sampleRate = 0.0;
    int32_t writeIndex = 0;
};
