#pragma once

#include <QImage>

namespace ImageBlur {

// Blurs the alpha channel of `image` (converted to premultiplied ARGB32) in place, close to a
// Gaussian of standard deviation `sigma` pixels (three box passes each way); colour channels
// are blurred alike, so a single-colour image stays single-coloured.
void gaussian(QImage& image, double sigma);

}  // namespace ImageBlur
