// The point list reader and the result table writer of sitepick.
#ifndef SITEPICK_POINTS_H
#define SITEPICK_POINTS_H

#include <cstdio>
#include <vector>

#include "rasterio.h"
#include "sampling.h"

// Number of lines, however long, whose first character is not '#'. Leaves fp
// rewound; -1 when the count would pass INT_MAX, or when the file cannot be
// read (then fp is left where it failed, with its error indicator set).
int count_data_lines(FILE* fp);

// Reads the point list at list_path into points (one record per data line,
// in list order). Returns the number of points (at least 1), or -1 after
// printing why.
int load_siteinfo(const char* list_path, std::vector<SitePoint>* points);

// Writes the result table for the first n points. Returns 0, or -1 when the
// file cannot be opened or written.
int write_point_values(const GridRecord& grid, const char* out_path, const SitePoint* points, int n,
                       int method);

#endif
