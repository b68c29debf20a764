#include "CDSP.h"

#include <cfloat>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

int32_t CDSP::delayLengthFor (double rate)
{
    const double frames = std::trunc (0.029 * rate);

    // Below one frame there is no room to store a sample; NaN lands here too.
    if (! (frames >= 1.0))
        return 1;

    if (frames >= (double) std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();

    return (int32_t) frames;
}

void CDSP::createDelayLines (int32_t length)
{
    delay.reset();
    delay.reset (new double[2 * (size_t) length]());
    delayLength = length;
}

// A frame at a rate other than the one the lines were made for starts fresh, empty lines.
void CDSP::useRate (double rate)
{
    if (rate != sampleRate || delay == nullptr)
    {
        sampleRate = rate;
        writeIndex = 0;
        createDelayLines (delayLengthFor (rate));
    }
}

void CDSP::normaliseCoefficients()
{
    b0n = b0 / a0;
    b1n = b1 / a0;
    b2n = b2 / a0;
    a1n = a1 / a0;
    a2n = a2 / a0;
}

void CDSP::Prepare (double newSampleRate)
{
    writeIndex = 0;
    createDelayLines (delayLengthFor (newSampleRate));
    a0 = a1 = a2 = b0 = b1 = b2 = 0.0;
    normaliseCoefficients();
    coefficientsRate = std::numeric_limits<double>::quiet_NaN();
    left = {};
    right = {};

    // Recording the rate keeps the next DoProcess from re-creating the lines on the audio thread.
    sampleRate = newSampleRate;
}

void CDSP::CalcCoefficients (double rate)
{
    // The same rate gives the same values; the sine and cosine are worth skipping in small blocks.
    if (rate == coefficientsRate)
        return;

    const double w = 804.247719318987 / rate;  // 2 pi x 128 Hz
    const double s = std::sin (w);
    const double c = std::cos (w);
    const double alpha = s / 1.6;               // sin w / (2 Q)

    a0 = alpha + 1.0;
    a1 = -2.0 * c;
    a2 = 1.0 - alpha;
    b0 = 0.5 * (c + 1.0);
    b1 = -(c + 1.0);
    b2 = b0;
    normaliseCoefficients();
    coefficientsRate = rate;
}

double CDSP::filter (Channel& ch, double x)
{
    const double acc = (((b0n * x + b1n * ch.x1) + b2n * ch.x2) - a1n * ch.y1) - a2n * ch.y2;

    // A non-finite result would stay in the memories forever; drop it and restart the channel.
    if (! std::isfinite (acc))
    {
        ch = {};
        return 0.0;
    }

    const double y = flush (acc);
    ch.x2 = ch.x1;
    ch.x1 = x;
    ch.y2 = ch.y1;
    ch.y1 = y;
    return y;
}

void CDSP::DoProcess (double inL, double inR, double* outL, double* outR,
                      double rate, double amount, bool skip)
{
    if (skip)
        return;

    useRate (rate);

    const double yL = filter (left, inL);
    const double yR = filter (right, inR);

    const int32_t i = writeIndex;
    double* const slot = delay.get() + 2 * (size_t) i;
    const double dL = slot[0];
    const double dR = slot[1];
    slot[0] = yL;
    slot[1] = yR;
    writeIndex = (i + 1 < delayLength) ? i + 1 : 0;

    const double oL = inL + (amount * dL) * 0.75;
    const double oR = inR - (amount * dR) * 0.75;
    *outL = flush (oL);
    *outR = flush (oR);
}

// Frame by frame through DoProcess. A NaN rate lands here: it never equals the recorded rate,
// so every frame starts fresh lines, which only the per-frame path does.
template <typename Sample>
void CDSP::processFramesOneByOne (const Sample* inL, const Sample* inR, Sample* outL, Sample* outR,
                                  const float* amount, int numFrames, double rate)
{
    for (int i = 0; i < numFrames; ++i)
    {
        double l, r;
        DoProcess (flush ((double) inL[i]), flush ((double) inR[i]), &l, &r, rate, (double) amount[i], false);
        outL[i] = (Sample) l;
        outR[i] = (Sample) r;
    }
}

template <typename Sample>
void CDSP::processBlockOf (const Sample* inL, const Sample* inR, Sample* outL, Sample* outR,
                           const float* amount, int numFrames, double rate)
{
    if (std::isnan (rate))
        return processFramesOneByOne (inL, inR, outL, outR, amount, numFrames, rate);

    if (numFrames > 0)
    {
        useRate (rate);
        processFrames (inL, inR, outL, outR, amount, numFrames);
    }
}

void CDSP::ProcessBlock (const float* inL, const float* inR, float* outL, float* outR,
                         const float* amount, int numFrames, double rate)
{
    processBlockOf (inL, inR, outL, outR, amount, numFrames, rate);
}

void CDSP::ProcessBlock (const double* inL, const double* inR, double* outL, double* outR,
                         const float* amount, int numFrames, double rate)
{
    processBlockOf (inL, inR, outL, outR, amount, numFrames, rate);
}

#if defined(__SSE2__)

namespace
{
    // Both channels' samples of one frame in the two lanes: left low, right high.
    inline __m128d loadPair (const double* l, const double* r) { return _mm_loadh_pd (_mm_load_sd (l), r); }

    inline __m128d loadPair (const float* l, const float* r)
    {
        return _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (l), _mm_load_ss (r)));
    }

    inline void storePair (double* l, double* r, __m128d v)
    {
        _mm_storel_pd (l, v);
        _mm_storeh_pd (r, v);
    }

    inline void storePair (float* l, float* r, __m128d v)
    {
        const __m128 f = _mm_cvtpd_ps (v);
        _mm_store_ss (l, f);
        _mm_store_ss (r, _mm_shuffle_ps (f, f, 1));
    }

    inline double lowLane (__m128d v)  { return _mm_cvtsd_f64 (v); }
    inline double highLane (__m128d v) { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }
}

// Every lane operation is the IEEE operation the scalar code performs, in the same order, so
// each lane rounds exactly as DoProcess does for its channel.
template <typename Sample>
void CDSP::processFrames (const Sample* inL, const Sample* inR, Sample* outL, Sample* outR,
                          const float* amount, int numFrames)
{
    const __m128d magnitudeMask = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL));
    const __m128d threshold = _mm_set1_pd (flushThreshold);
    const __m128d largest = _mm_set1_pd (DBL_MAX);
    const __m128d wetScale = _mm_set1_pd (0.75);

    auto flushPair = [&] (__m128d v)
    {
        return _mm_andnot_pd (_mm_cmplt_pd (_mm_and_pd (v, magnitudeMask), threshold), v);
    };

    const __m128d cb0 = _mm_set1_pd (b0n), cb1 = _mm_set1_pd (b1n), cb2 = _mm_set1_pd (b2n);
    const __m128d ca1 = _mm_set1_pd (a1n), ca2 = _mm_set1_pd (a2n);

    __m128d x1 = _mm_set_pd (right.x1, left.x1);
    __m128d x2 = _mm_set_pd (right.x2, left.x2);
    __m128d y1 = _mm_set_pd (right.y1, left.y1);
    __m128d y2 = _mm_set_pd (right.y2, left.y2);

    double* const line = delay.get();
    const int32_t length = delayLength;
    int32_t index = writeIndex;

    for (int i = 0; i < numFrames; ++i)
    {
        const __m128d x = flushPair (loadPair (inL + i, inR + i));
        const __m128d acc = _mm_sub_pd (_mm_sub_pd (_mm_add_pd (_mm_add_pd (_mm_mul_pd (cb0, x), _mm_mul_pd (cb1, x1)),
                                                                _mm_mul_pd (cb2, x2)),
                                                     _mm_mul_pd (ca1, y1)),
                                        _mm_mul_pd (ca2, y2));
        __m128d y;

        // Ordered compare: false for NaN and the infinities.
        if (__builtin_expect (_mm_movemask_pd (_mm_cmple_pd (_mm_and_pd (acc, magnitudeMask), largest)) == 3, 1))
        {
            y = flushPair (acc);
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
        }
        else
        {
            // A channel restarts: hand the frame to the scalar filter, which handles it.
            storePair (&left.x1, &right.x1, x1);
            storePair (&left.x2, &right.x2, x2);
            storePair (&left.y1, &right.y1, y1);
            storePair (&left.y2, &right.y2, y2);
            const double yL = filter (left, lowLane (x));
            const double yR = filter (right, highLane (x));
            y = _mm_set_pd (yR, yL);
            x1 = _mm_set_pd (right.x1, left.x1);
            x2 = _mm_set_pd (right.x2, left.x2);
            y1 = _mm_set_pd (right.y1, left.y1);
            y2 = _mm_set_pd (right.y2, left.y2);
        }

        double* const slot = line + 2 * (size_t) index;
        const __m128d delayed = _mm_loadu_pd (slot);
        _mm_storeu_pd (slot, y);
        index = (index + 1 < length) ? index + 1 : 0;

        // Left adds the wet signal, right subtracts it.
        const __m128d wet = _mm_mul_pd (_mm_mul_pd (_mm_set1_pd ((double) amount[i]), delayed), wetScale);
        const __m128d mixed = _mm_move_sd (_mm_sub_pd (x, wet), _mm_add_pd (x, wet));
        storePair (outL + i, outR + i, flushPair (mixed));
    }

    storePair (&left.x1, &right.x1, x1);
    storePair (&left.x2, &right.x2, x2);
    storePair (&left.y1, &right.y1, y1);
    storePair (&left.y2, &right.y2, y2);
    writeIndex = index;
}

#else

// Without two-lane vectors: the per-frame path.
template <typename Sample>
void CDSP::processFrames (const Sample* inL, const Sample* inR, Sample* outL, Sample* outR,
                          const float* amount, int numFrames)
{
    processFramesOneByOne (inL, inR, outL, outR, amount, numFrames, sampleRate);
}

#endif
