// Command line and job of trendfix: remove a polynomial surface model from a GeoTIFF.
#ifndef TRENDFIX_TRENDFIX_H
#define TRENDFIX_TRENDFIX_H

#include <cstdint>

#include "rasterio.h"

struct Options {
    char par_path[PATH_FIELD_SIZE];
    char image_path[PATH_FIELD_SIZE];
    char out_path[PATH_FIELD_SIZE];
    int32_t make_model;
    int32_t verbose;
};

// Fills opt from the command line. Returns 0 when it is accepted; -1 after the
// usage text, or after a message on stderr for a path that does not fit.
int parse_options(int argc, char** argv, Options* opt);

// Prints the usage text on standard output.
void print_usage();

// Prints the input parameters between dashed lines (verbose runs).
void print_input_parameters(const Options& opt);

// Reads the model and the image, removes the surface, writes the output and,
// with make_model, the model image. Returns 0 or -1.
int adjust_process(Options opt);

#endif
