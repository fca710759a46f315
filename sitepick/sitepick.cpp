// Command line and process function of sitepick: points in, image read, table out.
#include "sitepick.h"

#include <getopt.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ipar.h"
#include "points.h"
#include "raw_image.h"
#include "sampling.h"

namespace {

// Version text that print_usage prints after "ver.".
const char* const VERSION = "20240604(prov_ver)";

// Prints the grid fields that both verbose paths of process_points show; the code lists in
// parentheses are printed labels only, and nothing here checks them.
void print_grid_block(const GridRecord& grid) {
    printf("ImageType   : %d (0:FLT,1:RMG,2:FCX,3:SCX,4:UCH,5:SHT,6:USH)\n", grid.ImageType);
    printf("CoordSysType: %d (0:RAD,1:GEO)\n", grid.CoordSysType);
    printf("BytePerLine : %d\n", grid.BytePerLine);
    printf("NumPixels   : %d\n", grid.NumPixels);
    printf("NumLines    : %d\n", grid.NumLines);
    printf("East/West/South/North : %f/%f/%f/%f\n", grid.EastLon, grid.WestLon, grid.SouthLat,
           grid.NorthLat);
    printf("Grid spacing (ew/ns)  : %f/%f\n", grid.GridSpacingEW, grid.GridSpacingNS);
}

// Sample indices are 32-bit; a larger image cannot be addressed.
int check_image_size(const GridRecord& grid, const char* image_path) {
    if (grid.NumPixels <= 0 || grid.NumLines <= 0) {
        return 0;  // every point lies outside; nothing is addressed
    }
    // The product is taken in 64 bits so it cannot wrap before the compare. For example, a
    // component count of 2 with 40000 pixels and 30000 lines gives 2,400,000,000, which is above
    // 2,147,483,647, so the image is refused with -1.
    const int64_t samples =
        static_cast<int64_t>(ComponentsOfType(grid.ImageType)) * grid.NumPixels * grid.NumLines;
    if (samples > static_cast<int64_t>(INT32_MAX)) {
        printf("%s: image too large (%d pixels x %d lines).\n", image_path, grid.NumPixels,
               grid.NumLines);
        return -1;
    }
    return 0;
}

}  // namespace

// The method numbers in the text come from the METHOD_ constants, so the usage follows their
// values.
void print_usage() {
    printf("sitepick ver.%s :\n", VERSION);
    printf("get data at user specified points from sar image.\n");
    printf("Usage : sitepick -l list_points -i sar_image -o output_file [-m method] [-v] [-h]\n");
    printf("\t --- required ---\n");
    printf("\t -l, --lst list_points : bl list\n");
    printf("\t                       : (format) lon lat comment(site_no etc)\n");
    printf("\t -i, --inp sar_image   : SAR image data (geotiff)\n");
    printf("\t                       : (supproted data type is Float32,num of Band is 1)\n");
    printf("\t -o, --out output_file : output file name\n");
    printf("\t --- optionally ---\n");
    printf("\t -m, --method num      : method to get data\n");
    printf("\t                       : (%d:nearest neighbor[default], %d:mean, %d:bilinear)\n",
           METHOD_NEAREST, METHOD_MEAN, METHOD_BILINEAR);
    printf("\t -v                    : verbose mode\n");
    printf("\t -h                   : print this message\n");
}

int parse_options(int argc, char** argv, Options* options) {
    static const struct option long_options[] = {
        {"lst", required_argument, nullptr, 'l'},
        {"inp", required_argument, nullptr, 'i'},
        {"out", required_argument, nullptr, 'o'},
        {"method", required_argument, nullptr, 'm'},
        {"verbose", no_argument, nullptr, 'v'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    // Every field is zeroed before the defaults are set, so a path that is never given stays an
    // empty, terminated string.
    memset(options, 0, sizeof *options);
    options->method = METHOD_NEAREST;
    options->verbose = 0;

    // Each required option must be met exactly once: a repeated one could
    // otherwise stand in for a missing one and leave its path unset.
    int seen_list = 0;
    int seen_image = 0;
    int seen_out = 0;
    int errors = 0;
    optind = 0;  // full restart of getopt, so the parser can run again in one process
    int c;
    // A letter followed by ':' in the option string takes an argument; -v and -h take none.
    while ((c = getopt_long(argc, argv, "l:i:o:m:vh", long_options, nullptr)) != -1) {
        switch (c) {
        case 'l':
            ++seen_list;
            // A path that SetPathField refuses counts as an error, but the option still counts as
            // seen.
            if (SetPathField(options->list_path, optarg) != 0) {
                ++errors;
            }
            break;
        case 'i':
            ++seen_image;
            if (SetPathField(options->image_path, optarg) != 0) {
                ++errors;
            }
            break;
        case 'o':
            ++seen_out;
            if (SetPathField(options->out_path, optarg) != 0) {
                ++errors;
            }
            break;
        case 'm': {
            // Read as atoi would, but without its overflow: a huge number is
            // out of range rather than wrapped onto a valid method.
            const long value = strtol(optarg, nullptr, 10);
            // On a platform whose long is 64 bits, "-m 4294967296" stays 4294967296 here instead
            // of wrapping. It becomes method -1, and the range test below, made on the long value,
            // rejects it.
            options->method = (value < INT_MIN || value > INT_MAX) ? -1 : static_cast<int>(value);
            if (value < METHOD_NEAREST || value > METHOD_BILINEAR) {
                printf("%s : invalid -m option. available value:%d/%d/%d\n", optarg, METHOD_NEAREST,
                       METHOD_MEAN, METHOD_BILINEAR);
                ++errors;
            }
            break;
        }
        case 'v':
            options->verbose = 1;
            break;
        default:  // -h, and '?' after getopt_long's own diagnostic
            ++errors;
            break;
        }
    }
    // For example, "-l a -l b -i x -o y" gives seen_list 2, so the usage is printed and -1 is
    // returned even with no error counted.
    if (errors == 0 && seen_list == 1 && seen_image == 1 && seen_out == 1) {
        return 0;
    }
    print_usage();
    return -1;
}

int process_points(Options options) {
    const char* image_path = options.image_path;
    const bool verbose = options.verbose == 1;

    std::vector<SitePoint> points;
    // A negative count ends the run. A count of 0 skips the sampling loop, but the table is still
    // written.
    const int n = load_siteinfo(options.list_path, &points);
    if (n < 0) {
        return -1;
    }

    if (verbose) {
        printf("%s: check geotiff or not ...\n", image_path);
    }
    GeoTiffInfo info;
    memset(&info, 0, sizeof info);
    // Grid fields that neither branch fills keep their DefaultGridRecord values.
    GridRecord grid = DefaultGridRecord();
    SampleBuffer buffer;
    float* tiff_buffer = nullptr;
    // Status 0 means a GeoTIFF with a buffer. Status 1 falls back to the raw image and its .ipar
    // file. Any other status fails.
    const int status = ReadImage(image_path, &info, &tiff_buffer);
    if (status == 0) {
        // The buffer is owned by buffer only after a successful read; on other statuses
        // tiff_buffer is never adopted.
        buffer.reset(tiff_buffer);
        if (verbose) {
            printf("%s: geotiff format\n", image_path);
        }
        ImageInfoToGrid(info, &grid);
        if (verbose) {
            printf("--- grid info from ipar ---\n");
            print_grid_block(grid);
        }
    } else if (status == 1) {
        if (verbose) {
            printf("%s: not geotiff format and must be FLT/RMG/FCX. require %s.ipar.\n", image_path,
                   image_path);
            printf("%s.ipar: read ipar file ...\n", image_path);
        }
        char ipar_path[PATH_FIELD_SIZE];
        // The .ipar path is the image path with ".ipar" appended. If the result does not fit the
        // field, the run fails before any file is opened.
        if (SetPathField(ipar_path, (std::string(image_path) + ".ipar").c_str()) != 0) {
            return -1;
        }
        IparKeyLines key_lines;
        // key_lines is filled here and is needed by check_ipar_grid below, so that check must come
        // after this read.
        if (read_ipar(ipar_path, &grid, &key_lines) != 0) {
            return -1;
        }
        if (verbose) {
            printf("--- grid info from ipar ---\n");
            printf("ProcType    : %s\n", grid.ProcType);
            print_grid_block(grid);
        }
        // The type is checked before the grid check and before any raw data is read, so an
        // unsupported image reads no samples.
        if (grid.ImageType != IMAGE_FLT && grid.ImageType != IMAGE_RMG &&
            grid.ImageType != IMAGE_FCX) {
            fprintf(stderr, "%s is not suppoted image type.\n", image_path);
            fprintf(stderr, "Supported image type are FLT/RMG/FCX\n");
            return -1;
        }
        if (check_ipar_grid(ipar_path, grid, key_lines) != 0) {
            return -1;
        }
        if (verbose) {
            printf("%s: reading data ..\n", image_path);
        }
        buffer.reset(read_raw_image(grid, image_path));
        if (!buffer) {
            return -1;
        }
    } else {
        return -1;
    }
    // Runs for both branches, once grid holds the final dimensions and type.
    if (check_image_size(grid, image_path) != 0) {
        return -1;
    }

    for (int k = 0; k < n; ++k) {
        // A point that cannot be sampled is reported by its comment, and the loop goes on with the
        // rest.
        if (sample_point(grid, &points[k], buffer.get(), options.method) < 0) {
            printf("[Error] out of range (%s)\n", points[k].comment);
        }
    }
    // All n points are written, including those reported as out of range, with the same method
    // that sampled them.
    if (write_point_values(grid, options.out_path, points.data(), n, options.method) != 0) {
        return -1;
    }
    return 0;
}
