// Options, usage text and the job of trendfix.
#include "trendfix.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <memory>

#include "model_params.h"
#include "surface.h"

namespace {

const char* const VERSION = "20240518";

// ".mdl" appended to the output path must still fit a path field.
constexpr char MODEL_SUFFIX[] = ".mdl";
constexpr size_t MAX_OUT_PATH_WITH_MODEL = PATH_FIELD_SIZE - sizeof MODEL_SUFFIX;

}  // namespace

void print_usage() {
    printf("trendfix : ver.%s\n", VERSION);
    printf("adjust sar geotiff format image with polynomial surface model\n");
    printf("Usage : trendfix -p model_par -i input_image -o output_file [-m] [-v] [-h]\n");
    printf("\t --- required ---\n");
    printf("\t -p, --par model_par    : parameters of polynomial sufrace model\n");
    printf("\t                        : output file of slopefit or biasgrid\n");
    printf("\t -i, --inp input_image  : geotiff image_file\n");
    printf("\t -o, --out output_image : output image file name\n");
    printf("\t --- optionally ---\n");
    printf("\t -m, --model            : make model image (file name : {output_image_}.mdl\n");
    printf("\t -v, --verbose          : verbose mode\n");
    printf("\t -h, --help             : print this message\n");
}

int parse_options(int argc, char** argv, Options* opt) {
    static const struct option long_options[] = {
        {"par", required_argument, nullptr, 'p'},
        {"inp", required_argument, nullptr, 'i'},
        {"out", required_argument, nullptr, 'o'},
        {"mdl", no_argument, nullptr, 'm'},
        {"verbose", no_argument, nullptr, 'v'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };

    memset(opt, 0, sizeof *opt);
    int errors = 0;
    int path_errors = 0;
    // Times each required option was seen: each must come exactly once, so a
    // repeated one cannot stand in for a missing one.
    int seen_par = 0, seen_inp = 0, seen_out = 0;

    optind = 0;  // full re-initialisation, so the parser can run more than once
    int c;
    while ((c = getopt_long(argc, argv, "p:i:o:mvh", long_options, nullptr)) != -1) {
        switch (c) {
        case 'p':
            if (SetPathField(opt->par_path, optarg) < 0) path_errors++;
            seen_par++;
            break;
        case 'i':
            if (SetPathField(opt->image_path, optarg) < 0) path_errors++;
            seen_inp++;
            break;
        case 'o':
            if (SetPathField(opt->out_path, optarg) < 0) path_errors++;
            seen_out++;
            break;
        case 'm':
            opt->make_model = 1;
            break;
        case 'v':
            opt->verbose = 1;
            break;
        case 'h':
        case '?':
        case ':':
            errors++;
            break;
        default:
            break;
        }
    }

    if (errors != 0 || seen_par != 1 || seen_inp != 1 || seen_out != 1) {
        print_usage();
        return -1;
    }
    if (path_errors != 0) return -1;
    if (opt->make_model && strlen(opt->out_path) > MAX_OUT_PATH_WITH_MODEL) {
        fprintf(stderr, "output path too long: with -m it may hold at most %zu characters\n",
                MAX_OUT_PATH_WITH_MODEL);
        return -1;
    }
    return 0;
}

void print_input_parameters(const Options& opt) {
    printf("---- (input parameters) ---\n");
    printf("par file       : %s\n", opt.par_path);
    printf("Input image    : %s\n", opt.image_path);
    printf("Output file    : %s\n", opt.out_path);
    printf("model image    : %d (0:do not make model image, 1:make)\n", opt.make_model);
    printf("---------------------------\n");
}

int adjust_process(Options opt) {
    // The model image name is settled first, so that nothing is read or
    // written for a run that could not name it.
    char model_path[PATH_FIELD_SIZE] = "";
    if (opt.make_model) {
        int len = snprintf(model_path, sizeof model_path, "%s%s", opt.out_path, MODEL_SUFFIX);
        if (len < 0 || len >= PATH_FIELD_SIZE) {
            fprintf(stderr, "output path too long: no room for the model image name\n");
            return -1;
        }
    }
    if (opt.verbose) printf("%s : reading model parameters ...\n", opt.par_path);
    double coef[MODEL_COEF_MAX] = {};
    const int n = read_model_params(opt.par_path, coef, opt.verbose);
    if (n <= 0) return -1;
    if (opt.verbose) {
        printf("%s : reading model parameters ...done\n", opt.par_path);
        printf("Num of Parameters : %d\n", n);
        for (int k = 0; k < n && k < MODEL_COEF_MAX; k++) printf(" %lf", coef[k]);
        printf("\n");
        printf("%s: reading data ...\n", opt.image_path);
    }

    GeoTiffInfo info;
    memset(&info, 0, sizeof info);
    float* raw = nullptr;
    if (ReadImage(opt.image_path, &info, &raw) != 0) return -1;
    SampleBuffer samples(raw);

    GridRecord grid = DefaultGridRecord();
    ImageInfoToGrid(info, &grid);
    if (opt.verbose) {
        printf("--- image parameter ---\n");
        printf("NumPixels   : %d\n", grid.NumPixels);
        printf("NumLines    : %d\n", grid.NumLines);
        printf("East/West/South/North : %f/%f/%f/%f\n", grid.EastLon, grid.WestLon, grid.SouthLat,
               grid.NorthLat);
        printf("Grid spacing (ew/ns)  : %f/%f\n", grid.GridSpacingEW, grid.GridSpacingNS);
    }

    SampleBuffer model;
    if (opt.make_model) {
        // Same size and layout as the input's buffer.
        const uint64_t count = SampleCount(info);
        if (count <= SIZE_MAX / sizeof(float))
            model.reset(static_cast<float*>(calloc(count ? count : 1, sizeof(float))));
        if (!model) {
            printf("can NOT memmory for model image\n");
            return -1;
        }
        // Pixels the surface skips keep the input's nodata value in the
        // model image, which carries the same nodata tag.
        if (grid.HasNoData) std::fill(model.get(), model.get() + count, grid.NoData);
    }

    if (opt.verbose) printf("adjust image ...\n");
    if (remove_surface_model(grid, samples.get(), model.get(), n, coef, opt.make_model) < 0)
        return -1;

    if (WriteImage(opt.out_path, info, samples.get()) < 0) return -1;

    // The corrected output is complete and stays; the run still fails, since
    // the model image that was asked for is missing.
    if (opt.make_model && WriteImage(model_path, info, model.get()) < 0) {
        fprintf(stderr, "%s : model image can NOT be written\n", model_path);
        return -1;
    }
    return 0;
}
