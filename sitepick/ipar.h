// Reader of the .ipar image parameter file that describes a raw image.
#ifndef SITEPICK_IPAR_H
#define SITEPICK_IPAR_H

#include "rasterio.h"

#include <cstdint>

// Lines that gave each key of the image size and bounds a value.
struct IparKeyLines {
    int64_t ImageType = 0;
    int64_t BytePerLine = 0;
    int64_t NumPixels = 0;
    int64_t NumLines = 0;
    int64_t SouthLat = 0;
    int64_t NorthLat = 0;
    int64_t WestLon = 0;
    int64_t EastLon = 0;
};

// Reads the .ipar file at path into grid, which starts as a default GridRecord,
// and, when key_lines is given, counts there the lines of the size and bounds keys.
// Returns 0, or -1 when the file cannot be opened or read, or an image-type,
// byte-order or over-long-line error was counted. A line longer than
// TEXT_LINE_KEEP characters that is no comment is refused whole. Every message
// goes to standard error.
int read_ipar(const char* path, GridRecord* grid, IparKeyLines* key_lines = nullptr);

// 0 when the grid that read_ipar gave can place points by longitude and
// latitude, or is a radar grid, which is not placed so. Else -1 after one
// message on stderr for each size or bound key that is missing, repeated or
// out of range, or each spacing that is infinite, NaN or 0.
int check_ipar_grid(const char* ipar_path, const GridRecord& grid, const IparKeyLines& key_lines);

// 0 when text begins with "RAD", 1 when it begins with "GEO", 2 otherwise.
int parse_coord_sys_type(const char* text);

#endif
