// spanshift entry point.
#include <cstdio>
#include <cstdlib>

#include "spanshift.h"

// A rejected command line exits with -1 (status 255) after parse_options has printed the usage.
int main(int argc, char** argv) {
    Options opts;
    if (parse_options(argc, argv, &opts) < 0) exit(-1);
    if (shift_process(opts) != 0) {
        // stdout is flushed first so that verbose progress comes out ahead of the error message.
        fflush(stdout);
        fprintf(stderr, "Process terminated abnormally.\n");
        exit(-1);
    }
    if (opts.verbose) printf("Process finished.\n");
    exit(0);
}
