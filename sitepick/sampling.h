// Point records and the three ways of taking an image's value at a point.
#ifndef SITEPICK_SAMPLING_H
#define SITEPICK_SAMPLING_H

#include <cstdint>

#include "rasterio.h"

// Value of a component that was not taken.
constexpr double NO_VALUE = -9999.0;

enum { METHOD_NEAREST = 0, METHOD_MEAN = 1, METHOD_BILINEAR = 2 };

// One point of the point list. A point the sampler never placed keeps
// nr = na = 0 and both values at NO_VALUE.
struct SitePoint {
    double x = 0.0;  // longitude
    double y = 0.0;  // latitude
    char comment[PATH_FIELD_SIZE] = {};
    int32_t nr = 0;  // 1-based pixel of the node (or cell's top-left)
    int32_t na = 0;  // 1-based line, likewise
    double val0 = NO_VALUE;
    double val1 = NO_VALUE;
};

// Sample-buffer indices of one pixel's first and second component.
struct PixelIndexPair {
    int32_t first;
    int32_t second;
};

// Fills pair for pixel px of line ln (0-based): (-1, -1) outside the image,
// (-9999, -9999) with a message on stderr for an unknown image type.
void pixel_index(const GridRecord& grid, int32_t px, int32_t ln, PixelIndexPair* pair);

// Takes the point's values by method (0 nearest, 1 mean, other bilinear).
// Returns 0 when the point was handled (values may still be NO_VALUE), -1
// when it lies outside the image or no valid value could be taken.
int sample_point(const GridRecord& grid, SitePoint* point, const float* buffer, int method);

// Completes the missing (0.0) corners of a TL, TR, BL, BR cell in place and
// returns how many corners were present before.
int fill_corners(double cell[4]);

// Bilinear surface of a complete TL, TR, BL, BR cell at offsets fx (east)
// and fy (south) from TL, in pixels.
double bilinear_value(const double cell[4], double fx, double fy);

#endif
