// spanshift: velocity (cm/year) to displacement over a period between two dates.
#include "spanshift.h"

#include <getopt.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const kVersion = "20240518";

// Reads one number as "%d" does (white space, an optional sign, digits) and
// moves *p past it. False when there are no digits, or when the number does
// not fit 32 bits, which sscanf would silently wrap (2^32 + 2020 read as 2020).
bool scan_int32(const char** p, int32_t* value) {
    const char* s = *p;
    while (isspace(static_cast<unsigned char>(*s))) ++s;
    const bool negative = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    if (!isdigit(static_cast<unsigned char>(*s))) return false;
    const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
    int64_t magnitude = 0;
    for (; isdigit(static_cast<unsigned char>(*s)); ++s) {
        magnitude = magnitude * 10 + (*s - '0');
        if (magnitude > limit) return false;
    }
    *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    *p = s;
    return true;
}

// Reads "year/month/day" as "%d/%d/%d" does: each '/' must follow its number
// at once, and text after the day is ignored.
bool scan_date(const char* text, int32_t* year, int32_t* month, int32_t* day) {
    const char* p = text;
    if (!scan_int32(&p, year) || *p++ != '/') return false;
    if (!scan_int32(&p, month) || *p++ != '/') return false;
    return scan_int32(&p, day);
}

// Reads "yyyy/mm/dd" into date and its MJD. Returns 0, or -1 when three
// numbers cannot be read (the record is then left as it was).
int read_date(const char* text, DateRecord* date) {
    int32_t year = 0, month = 0, day = 0;
    if (!scan_date(text, &year, &month, &day)) {
        fprintf(stderr, "%s: !!! INVALID date format. date format is yyyy/mm/dd !!!\n", text);
        return -1;
    }
    memset(date, 0, sizeof *date);
    date->Year = year;
    date->Month = month;
    date->Day = day;
    date_to_mjd(*date, &date->MJD);
    return 0;
}

uint32_t float_bits(float v) {
    uint32_t bits;
    memcpy(&bits, &v, sizeof bits);
    return bits;
}

}  // namespace

void print_usage() {
    printf("spanshift : ver.%s\n", kVersion);
    printf("get displacement of the specified period from rate(cm/year)\n");
    printf("Usage : spanshift -i input_file -o output_file -s start_date -e end_date [-v] [-h]\n");
    printf("\t --- required ---\n");
    printf("\t -i, --inp input_file   : geotiff image_file\n");
    printf("\t -o, --out output_file  : output image file name\n");
    printf("\t -s, --start start_date : the start date of period (format: yyyy/mm/dd)\n");
    printf("\t -e, --end end_date     : the end date of period (format: yyyy/mm/dd)\n");
    printf("\t --- optionally ---\n");
    printf("\t -v, --verbose          : verbose mode\n");
    printf("\t -h, --help             : print this message\n");
}

void date_to_mjd(DateRecord date, double* mjd) {
    // y in double: the year before INT32_MIN is still exact.
    double y = date.Year;
    int m = date.Month;
    if (m <= 2) {
        y = y - 1;
        m = m + 12;
    }
    // One running sum, left to right, as the terms are listed.
    double sum = floor(y / 400.0);
    sum += floor(y * 365.25);
    sum -= floor(y / 100.0);
    sum += floor((m - 2) * 30.59);
    sum += date.Day;
    sum -= 678912.0;
    sum += date.Hour / 24.0;
    sum += date.Minute / 1440.0;
    sum += (date.Second + date.SecondFraction) / 86400.0;
    *mjd = sum;
}

int parse_options(int argc, char** argv, Options* opts) {
    static const struct option long_options[] = {
        {"inp", required_argument, nullptr, 'i'},
        {"out", required_argument, nullptr, 'o'},
        {"start", required_argument, nullptr, 's'},
        {"end", required_argument, nullptr, 'e'},
        {"verbose", no_argument, nullptr, 'v'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    memset(opts, 0, sizeof *opts);
    int errors = 0;
    // Times each required option was taken (a date only once it parsed): each
    // must come exactly once, so a repeated one cannot stand in for a missing one.
    int seen_i = 0, seen_o = 0, seen_s = 0, seen_e = 0;

    optind = 0;  // full restart of getopt: no state of an earlier run is kept
    int c;
    while ((c = getopt_long(argc, argv, "i:o:s:e:vh", long_options, nullptr)) != -1) {
        switch (c) {
        case 'i':
            if (SetPathField(opts->image_path, optarg) != 0) errors++;
            seen_i++;
            break;
        case 'o':
            if (SetPathField(opts->out_path, optarg) != 0) errors++;
            seen_o++;
            break;
        case 's':
            if (read_date(optarg, &opts->start_date) == 0) {
                seen_s++;
            } else {
                errors++;
            }
            break;
        case 'e':
            if (read_date(optarg, &opts->end_date) == 0) {
                seen_e++;
            } else {
                errors++;
            }
            break;
        case 'v':
            opts->verbose = 1;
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

    bool each_once = seen_i == 1 && seen_o == 1 && seen_s == 1 && seen_e == 1;
    if (errors == 0 && each_once) {
        if (opts->start_date.MJD < opts->end_date.MJD) return 0;
        fprintf(stderr,
                "!!! INVALID start/end date of period (start date is in the future from end date). "
                "!!!\n");
    }
    print_usage();
    return -1;
}

void scale_samples(float* samples, uint64_t count, float factor, int has_nodata, float nodata) {
    // Which samples stay is decided on their bits: integer compares cannot
    // trap, so unlike float compares they let the compiler make the select
    // vector code. A kept sample is selected, not multiplied, so it stays as
    // it is bit for bit; other NaN samples are multiplied and stay NaN.
    const bool nan_nodata = has_nodata && std::isnan(nodata);
    // Without a nodata value 0 stands in for it, which the zero test covers;
    // so does a nodata value of -0.
    const uint32_t keep = has_nodata && !nan_nodata ? float_bits(nodata) : 0u;
    const uint32_t keep_nan = nan_nodata ? 1u : 0u;
    for (uint64_t k = 0; k < count; k++) {
        const uint32_t s = float_bits(samples[k]);
        const uint32_t p = float_bits(factor * samples[k]);
        const uint32_t zero = (s << 1) == 0;  // +0 and -0
        const uint32_t nan = (s & 0x7fffffffu) > 0x7f800000u;
        const uint32_t stay = 0u - (zero | (s == keep) | (nan & keep_nan));
        const uint32_t out = (s & stay) | (p & ~stay);
        memcpy(&samples[k], &out, sizeof out);
    }
}

int shift_process(const Options& opts) {
    if (opts.verbose) {
        printf("---- (input parameters) ---\n");
        printf("Input image    : %s\n", opts.image_path);
        printf("Output file    : %s\n", opts.out_path);
        printf("Start Date     : %d/%02d/%02d (mjd:%.1f)\n", opts.start_date.Year,
               opts.start_date.Month, opts.start_date.Day, opts.start_date.MJD);
        printf("End Date       : %d/%02d/%02d (mjd:%.1f)\n", opts.end_date.Year,
               opts.end_date.Month, opts.end_date.Day, opts.end_date.MJD);
        printf("---------------------------\n");
        printf("%s: reading data ...\n", opts.image_path);
    }

    GeoTiffInfo info;
    float* raw = nullptr;
    if (ReadImage(opts.image_path, &info, &raw) != 0) return -1;
    SampleBuffer samples(raw);

    // The period in years is held in single precision and every product is a
    // single-precision multiplication.
    const float factor = static_cast<float>((opts.end_date.MJD - opts.start_date.MJD) / 365.25);
    if (opts.verbose) printf("get displacement ...\n");

    // Every sample of the buffer, both components of a two-component raster;
    // samples equal to the input's nodata value stay as they are.
    float nodata = 0.0f;
    const int has_nodata = NoDataValue(info, &nodata);
    scale_samples(samples.get(), SampleCount(info), factor, has_nodata, nodata);

    return WriteImage(opts.out_path, info, samples.get()) < 0 ? -1 : 0;
}
