// Command line and process function of sitepick.
#ifndef SITEPICK_SITEPICK_H
#define SITEPICK_SITEPICK_H

#include "rasterio.h"

struct Options {
    char list_path[PATH_FIELD_SIZE];
    char image_path[PATH_FIELD_SIZE];
    char out_path[PATH_FIELD_SIZE];
    int method;   // 0 nearest neighbour, 1 mean, 2 bilinear
    int verbose;  // 1: progress and parameters on stdout
};

// Prints the usage text on stdout.
void print_usage();

// Fills options from the command line. Returns 0 when it is accepted, or -1
// after printing the usage text.
int parse_options(int argc, char** argv, Options* options);

// Loads the points, reads the image, samples every point and writes the
// result table. Returns 0, or -1 when a step failed.
int process_points(Options options);

#endif
