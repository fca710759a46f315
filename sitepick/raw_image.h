// Reader of a raw FLT, RMG or FCX image described by a GridRecord from an .ipar file.
#ifndef SITEPICK_RAW_IMAGE_H
#define SITEPICK_RAW_IMAGE_H

#include "rasterio.h"

// Loads the raw image at path into a new malloc'ed sample buffer laid out as
// the image type gives for grid.ImageType, NumPixels and NumLines. Returns nullptr
// after printing why on standard error. The buffer belongs to the caller.
float* read_raw_image(const GridRecord& grid, const char* path);

#endif
