/*
 * Runs a second-order filter on each channel of a stereo frame and feeds its output through a
 * delay line. The delayed filter output, scaled by the amount and 0.75, is added to the left input
 * and subtracted from the right. setRate derives the coefficients and the delay length and must
 * run before frame; the constructor calls it. Magnitudes under 1e-8 are flushed to zero at the
 * input, the filter output and the final output.
 */
#pragma once

// A second, deliberately plain implementation of the widening arithmetic, written from the
// formulas rather than from the product's code, so tests can compare sample for sample.

#include <cmath>
#include <vector>

class ReferenceWidener
{
public:
    explicit ReferenceWidener (double rate) { setRate (rate); }

    // New coefficients and a fresh, zeroed delay; the filter histories carry over.
    void setRate (double rate)
    {
        fs = rate;
        // The coefficients have the form of a second-order high-pass, each divided by 1 + alpha so
        // the leading feedback coefficient is 1.
        const double w = 256.0 * M_PI / fs;
        const double cosw = std::cos (w);
        const double alpha = std::sin (w) / (2.0 * 0.8);
        const double norm = 1.0 + alpha;
        nb0 = (0.5 * (1.0 + cosw)) / norm;
        nb1 = (-(1.0 + cosw)) / norm;
        nb2 = nb0;
        na1 = (-2.0 * cosw) / norm;
        na2 = (1.0 - alpha) / norm;
        // At 48000 Hz this gives 1392 frames and at 44100 Hz 1278.9, truncated to 1278. A rate low
        // enough to give less than one frame still gets 1.
        const double frames = std::trunc (0.029 * fs);
        length = frames < 1.0 ? 1 : (long) frames;
        line[0].assign ((size_t) length, 0.0);
        line[1].assign ((size_t) length, 0.0);
        position = 0;
    }

    static double flushed (double v) { return std::fabs (v) < 1e-8 ? 0.0 : v; }

    // One frame, inputs as the host delivers them (the input flush happens here).
    void frame (double inL, double inR, double amount, double& outL, double& outR)
    {
        const double in[2] = { flushed (inL), flushed (inR) };
        double delayed[2];

        for (int c = 0; c < 2; ++c)
        {
            History& h = hist[c];
            double acc = nb0 * in[c];
            acc = acc + nb1 * h.xPrev;
            acc = acc + nb2 * h.xPrev2;
            acc = acc - na1 * h.yPrev;
            acc = acc - na2 * h.yPrev2;

            double y;
            // A non-finite sum resets this channel's histories and outputs 0, so one bad value
            // cannot poison later frames.
            if (std::isnan (acc) || std::isinf (acc))
            {
                h = History();
                y = 0.0;
                ++nonFiniteFilterResults;
            }
            else
            {
                y = flushed (acc);
                if (y == 0.0 && acc != 0.0)
                    ++flushedFilterResults;
                h.xPrev2 = h.xPrev;
                h.xPrev = in[c];
                h.yPrev2 = h.yPrev;
                h.yPrev = y;
            }

            // The slot is read before it is overwritten, so the wet signal lags the filter by
            // exactly `length` frames.
            delayed[c] = line[c][(size_t) position];
            line[c][(size_t) position] = y;
        }

        position = (position + 1) % length;

        const double wetL = amount * delayed[0];
        const double wetR = amount * delayed[1];
        outL = flushed (in[0] + wetL * 0.75);
        outR = flushed (in[1] - wetR * 0.75);
    }

    double normalisedB0() const { return nb0; }
    long delayLength() const { return length; }

    long flushedFilterResults = 0;
    long nonFiniteFilterResults = 0;

private:
    struct History { double xPrev = 0.0, xPrev2 = 0.0, yPrev = 0.0, yPrev2 = 0.0; };

    double fs = 0.0;
    double nb0 = 0.0, nb1 = 0.0, nb2 = 0.0, na1 = 0.0, na2 = 0.0;
    History hist[2];
    std::vector<double> line[2];
    long length = 1;
    long position = 0;
};
