// The spanshift program: options, dates and the rate-to-displacement scaling.
#ifndef SPANSHIFT_SPANSHIFT_H
#define SPANSHIFT_SPANSHIFT_H

#include "rasterio.h"

struct Options {
    char image_path[PATH_FIELD_SIZE];
    char out_path[PATH_FIELD_SIZE];
    DateRecord start_date;
    DateRecord end_date;
    int32_t verbose;
};

// Fills opts from the command line. Returns 0 when accepted, -1 after the usage text.
int parse_options(int argc, char** argv, Options* opts);

void print_usage();

// Modified Julian Date of a date and time of day.
void date_to_mjd(DateRecord date, double* mjd);

// Multiplies every sample that is neither 0 nor the nodata value (when
// has_nodata is 1; NaN matches every NaN) by factor, in single precision.
void scale_samples(float* samples, uint64_t count, float factor, int has_nodata, float nodata);

// The whole job after the command line: read, scale, write. Returns 0 or -1.
int shift_process(const Options& opts);

#endif
