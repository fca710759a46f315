// sitepick: takes the values of an image at the points of a list.
#include <cstdio>
#include <cstdlib>

#include "sampling.h"
#include "sitepick.h"

// Exits with status 0 on success and -1 when option parsing or processing fails.
int main(int argc, char** argv) {
    Options options;
    // Nothing is echoed when the options cannot be parsed.
    if (parse_options(argc, argv, &options) != 0) {
        exit(-1);
    }
    // Only a verbose value of exactly 1 prints this echo and the status lines below.
    if (options.verbose == 1) {
        printf("--- (input parameter) ---------------\n");
        printf("BL/RA list file   : %s\n", options.list_path);
        printf("input data file   : %s\n", options.image_path);
        printf("output file name  : %s\n", options.out_path);
        printf("method to get data: %d (%d:nearest neighbor,%d:mean,%d:bilinear)\n", options.method,
               METHOD_NEAREST, METHOD_MEAN, METHOD_BILINEAR);
        printf("-------------------------------------\n");
    }
    // All reading, sampling and writing happens inside process_points; any nonzero return ends the
    // run.
    if (process_points(options) != 0) {
        if (options.verbose == 1) {
            printf("Process terminated abnormally.\n");
        }
        exit(-1);
    }
    if (options.verbose == 1) {
        printf("Process finished.\n");
    }
    exit(0);
}
