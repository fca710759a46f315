// trendfix: removes a polynomial surface model from a Float32 GeoTIFF.
#include <cstdio>
#include <cstdlib>

#include "trendfix.h"

int main(int argc, char** argv) {
    Options opt;
    if (parse_options(argc, argv, &opt) < 0) exit(-1);
    if (opt.verbose) print_input_parameters(opt);
    if (adjust_process(opt) < 0) {
        fprintf(stderr, "Process terminated abnormally.\n");
        exit(-1);
    }
    if (opt.verbose) printf("Process finished.\n");
    exit(0);
}
