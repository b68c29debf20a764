#pragma once

// The enable lamp: a dark bezel in the faceplate with a red diffuser lens, lit or not.

#include "Materials.h"

namespace Artwork
{
    // The bezel with its shadow, drawn into the background.
    void drawLampSocket (Canvas&);

    // The lens inside the socket; 'offset' is where the socket's top left lies in the canvas.
    void drawLampLens (Canvas&, bool lit, juce::Point<int> offset);

    // The socket's square cut from the background, with the lens lit.
    Canvas renderLitLamp (const Canvas& background);
}
