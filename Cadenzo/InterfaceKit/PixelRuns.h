#pragma once

#include <QtGlobal>

// Runs of premultiplied ARGB pixels (8 bits a channel) worked on as the raster engine works on
// them: every channel is x × a / 255 rounded as the engine rounds it, so a run comes out the same
// to the bit as the engine's own compositing. Four pixels at a time where the processor has SSE2,
// one at a time otherwise, with the same result. Pure logic.
namespace PixelRuns {

// x × a / 255, rounded, for the four channels of a pixel at once.
inline quint32 byteMul(quint32 x, quint32 a) {
    quint32 t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
    x &= 0xff00ff00;
    return x | t;
}

// out[i] = colour[i] × coverage[i], for i below `count`.
void put(quint32* out, const quint32* colour, const quint8* coverage, int count);
// out[i] = colour[i] × coverage[i] laid over out[i] (source over).
void over(quint32* out, const quint32* colour, const quint8* coverage, int count);
// out[i] = out[i] × the alpha of mask[i]: only what the mask lets through is kept (destination in).
void keep(quint32* out, const quint32* mask, int count);

}  // namespace PixelRuns
