// Polynomial surface in longitude and latitude, removed from a sample buffer.
#ifndef TRENDFIX_SURFACE_H
#define TRENDFIX_SURFACE_H

#include <cstdint>

#include "model_params.h"
#include "rasterio.h"

// Line stride, pixel step and second-component offset (-1 for one component).
struct ImageLayout {
    int32_t line_stride;
    int32_t pixel_step;
    int32_t second_offset;
};

// Sample indices of a pixel's first and second component (-1 when it has none).
struct PixelIndex {
    int32_t i0;
    int32_t i1;
};

// Layout of grid's image type; all -1, with a message on stderr, for an unknown type.
ImageLayout image_layout(const GridRecord& grid);

// Index pair of pixel j of line i; no bounds are checked.
PixelIndex element_index(int32_t line_stride, int32_t pixel_step, int32_t second_offset, int32_t j,
                         int32_t i);

// Removes the surface of count coefficients from every pixel whose first
// component is not 0, in place; with make_model 1 also stores the model values
// in model (same layout). Returns 0, or -1 after a message on stderr when a
// model value falls below -9999.0 (pixels before it already changed) or the
// input cannot be handled.
int remove_surface_model(const GridRecord& grid, float* samples, float* model, int count,
                         const double coef[MODEL_COEF_MAX], int make_model);

#endif
