// Reader of the .ipar image parameter file that describes a raw image.
#ifndef SITEPICK_IPAR_H
#define SITEPICK_IPAR_H

#include "rasterio.h"

// Reads the .ipar file at path into grid, which starts as a default GridRecord.
// Returns 0, or -1 when the file cannot be opened or read, or an image-type,
// byte-order or over-long-line error was counted. A line longer than
// TEXT_LINE_KEEP characters that is no comment is refused whole. Every message
// goes to standard error.
int read_ipar(const char* path, GridRecord* grid);

// 0 when text begins with "RAD", 1 when it begins with "GEO", 2 otherwise.
int parse_coord_sys_type(const char* text);

#endif
