#include "CDSP.h"

#include <cmath>
#include <limits>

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
    delayL.reset();
    delayR.reset();
    delayL.reset (new double[(size_t) length]());
    delayR.reset (new double[(size_t) length]());
}

void CDSP::Prepare (double newSampleRate)
{
    writeIndex = 0;
    createDelayLines (delayLengthFor (newSampleRate));
    a0 = a1 = a2 = b0 = b1 = b2 = 0.0;
    left = {};
    right = {};

    // Recording the rate keeps the next DoProcess from re-creating the lines on the audio thread.
    sampleRate = newSampleRate;
}

void CDSP::CalcCoefficients (double rate)
{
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
}

double CDSP::filter (Channel& ch, double x, double b0n, double b1n, double b2n, double a1n, double a2n)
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

    const int32_t length = delayLengthFor (rate);

    if (rate != sampleRate || delayL == nullptr || delayR == nullptr)
    {
        sampleRate = rate;
        writeIndex = 0;
        createDelayLines (length);
    }

    const double b0n = b0 / a0;
    const double b1n = b1 / a0;
    const double b2n = b2 / a0;
    const double a1n = a1 / a0;
    const double a2n = a2 / a0;

    const double yL = filter (left, inL, b0n, b1n, b2n, a1n, a2n);
    const double yR = filter (right, inR, b0n, b1n, b2n, a1n, a2n);

    const int32_t i = writeIndex;
    const double dL = delayL[(size_t) i];
    const double dR = delayR[(size_t) i];
    delayL[(size_t) i] = yL;
    delayR[(size_t) i] = yR;
    writeIndex = (i + 1 < length) ? i + 1 : 0;

    const double oL = inL + (amount * dL) * 0.75;
    const double oR = inR - (amount * dR) * 0.75;
    *outL = flush (oL);
    *outR = flush (oR);
}
