// spanshift: command line, dates, scaling and output files, run as a process.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "spanshift.h"
#include "testsupport.h"

using namespace testsupport;

namespace {

// Expected standard output, compared as a whole string, whenever the command line is refused,
// including on -h, so any change to the program's usage text must be copied here.
const std::string kUsage =
    "spanshift : ver.20240518\n"
    "get displacement of the specified period from rate(cm/year)\n"
    "Usage : spanshift -i input_file -o output_file -s start_date -e end_date [-v] [-h]\n"
    "\t --- required ---\n"
    "\t -i, --inp input_file   : geotiff image_file\n"
    "\t -o, --out output_file  : output image file name\n"
    "\t -s, --start start_date : the start date of period (format: yyyy/mm/dd)\n"
    "\t -e, --end end_date     : the end date of period (format: yyyy/mm/dd)\n"
    "\t --- optionally ---\n"
    "\t -v, --verbose          : verbose mode\n"
    "\t -h, --help             : print this message\n";

// Printed to standard error when the start date is not strictly before the end date; the
// equal-dates case shows that a zero-length period is refused too.
const std::string kPeriod =
    "!!! INVALID start/end date of period (start date is in the future from end date). !!!\n";
const std::string kAbnormal = "Process terminated abnormally.\n";

// A 3x2 velocity raster whose samples cover the special values.
std::vector<float> velocity_samples() {
    // Covers a positive value, both signs of zero, NaN and a negative value, so the scaling test
    // can check that zeros keep their sign bit and NaN stays NaN.
    return {3.0f, 2.0f, 0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(), -1.5f};
}

// Writes the three fixtures every CLI table starts from: a float velocity raster, an integer copy
// of it, and a text file with a .tif name. FailuresAfterTheCommandLine expects exactly three
// entries in the directory, so adding a fixture here changes that count.
void make_velocity(const std::string& dir) {
    TiffSpec spec;
    ASSERT_TRUE(write_tiff(dir + "/vel.tif", spec, velocity_samples()));
    TiffSpec u32 = spec;
    // TIFF SampleFormat 1 means unsigned integer, so the program must refuse this file at its
    // float32 check rather than at the TIFF reader.
    u32.sample_format = 1;
    ASSERT_TRUE(write_tiff(dir + "/u32.tif", u32, {1, 2, 3, 4, 5, 6}));
    write_file(dir + "/text.tif", "not a tiff\n");
}

}  // namespace

// Out-of-range months and days roll over instead of failing: 2024/2/30 equals 2024/3/1 (60370),
// month 13 equals 2025/1/1 (60310 + 366 = 60676), and month 0 equals 2023/12/1 (60310 - 31 =
// 60279).
TEST(SpanshiftDate, ModifiedJulianDates) {
    struct Row {
        int y, m, d;
        double mjd;
    } rows[] = {
        {1858, 11, 17, 0.0},
        {1858, 11, 18, 1.0},
        {2024, 1, 1, 60310.0},
        {2024, 2, 30, 60370.0},
        {2024, 3, 1, 60370.0},
        {2023, 1, 1, 59945.0},
        {2020, 1, 1, 58849.0},
        {2024, 13, 1, 60676.0},
        {2024, 0, 1, 60279.0},
        // The year before the lowest one that "%d" reads: no integer wrap.
        {INT32_MIN, 1, 1, -784352975246.0},
    };
    for (const auto& r : rows) {
        DateRecord date;
        // Zeroing matters because date_to_mjd also reads the time-of-day fields, as the noon case
        // below shows; leftover bytes would shift the result.
        memset(&date, 0, sizeof date);
        date.Year = r.y;
        date.Month = r.m;
        date.Day = r.d;
        // Preset to -1 so that a call which leaves the output untouched fails every row.
        double mjd = -1;
        date_to_mjd(date, &mjd);
        EXPECT_EQ(mjd, r.mjd) << r.y << "/" << r.m << "/" << r.d;
    }
    // Time of day adds fractions of a day.
    DateRecord noon;
    memset(&noon, 0, sizeof noon);
    noon.Year = 2024;
    noon.Month = 1;
    noon.Day = 1;
    noon.Hour = 12;
    double mjd = 0;
    date_to_mjd(noon, &mjd);
    EXPECT_EQ(mjd, 60310.5);
}

// Filling Options with 0x5a bytes shows that parse_options sets Hour, IsUTC, SecondFraction and
// verbose itself instead of relying on zeroed memory. The record keeps month 2 and day 30 as
// typed, while its MJD is that of 2024/03/01; the end date is accepted despite its trailing "x".
TEST(SpanshiftOptions, DatesFillRecordsAndCallerKeepsMonth) {
    Options opts;
    memset(&opts, 0x5a, sizeof opts);
    std::vector<std::string> args = {"spanshift", "-i",         "a",  "-o",       "b",
                                     "-s",        "2024/02/30", "-e", "2025/1/1x"};
    std::vector<char*> argv;
    // &a[0] gives the writable char* that argv needs; the trailing nullptr matches a real argv.
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    ASSERT_EQ(parse_options(static_cast<int>(args.size()), argv.data(), &opts), 0);
    EXPECT_EQ(opts.start_date.Year, 2024);
    EXPECT_EQ(opts.start_date.Month, 2);
    EXPECT_EQ(opts.start_date.Day, 30);
    EXPECT_EQ(opts.start_date.Hour, 0);
    EXPECT_EQ(opts.start_date.IsUTC, 0);
    EXPECT_EQ(opts.start_date.SecondFraction, 0.0);
    EXPECT_EQ(opts.start_date.MJD, 60370.0);
    EXPECT_EQ(opts.end_date.MJD, 60676.0);
    EXPECT_EQ(opts.verbose, 0);
    EXPECT_STREQ(opts.image_path, "a");
}

// parse_options runs twice in one process, and the second run must not resume where the first
// stopped. If it resumed inside the old "-v" buffer it would now read 'x' and report an unknown
// option, so the empty standard error and the single usage text, from the first run only, prove
// that it restarts.
TEST(SpanshiftOptions, SecondRunReadsOnlyItsOwnArguments) {
    // The first run ends on the last character of "-v"; that storage then changes.
    char prog[] = "spanshift";
    // The two extra NUL bytes give room to write flag[2] inside the array after the first run.
    char flag[] = "-v\0\0";
    char* first[] = {prog, flag, nullptr};
    Options opts;
    memset(&opts, 0, sizeof opts);
    CapturedOutput cap;
    EXPECT_EQ(parse_options(2, first, &opts), -1);
    flag[2] = 'x';
    std::vector<std::string> args = {"spanshift", "-i",         "a",  "-o",        "b",
                                     "-s",        "2023/01/01", "-e", "2024/01/01"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    EXPECT_EQ(parse_options(static_cast<int>(args.size()), argv.data(), &opts), 0);
    cap.finish();
    EXPECT_EQ(cap.out(), kUsage);
    EXPECT_EQ(cap.err(), "");
}

// Each case gives the arguments, the exit status, the exact standard output and standard error,
// then paths that must exist and paths that must not exist afterwards, with {dir} standing for the
// temporary directory. Every refusal exits with 255 and writes no output file.
TEST(SpanshiftCli, RefusedCommandLines) {
    TempDir dir;
    // Far longer than any path the program accepts, so the path is refused while the options are
    // still being read.
    const std::string long_path(1100, 'p');
    // The -h case with reversed dates prints only the usage text, so help is handled before the
    // dates are compared. When the end date is malformed, only its format error appears and the
    // order check is skipped.
    std::vector<CliCase> cases = {
        {"no arguments", {}, 255, kUsage, "", {}, {}},
        {"help alone", {"-h"}, 255, kUsage, "", {}, {}},
        {"help beside a valid line",
         {"-i", "vel.tif", "-o", "out.tif", "-s", "2024/01/01", "-e", "2023/01/01", "-h"},
         255,
         kUsage,
         "",
         {},
         {"{dir}/out.tif"}},
        {"equal dates",
         {"-i", "vel.tif", "-o", "out.tif", "-s", "2024/01/01", "-e", "2024/01/01"},
         255,
         kUsage,
         kPeriod,
         {},
         {"{dir}/out.tif"}},
        {"start after end",
         {"-i", "vel.tif", "-o", "out.tif", "-s", "2024/01/02", "-e", "2024/01/01"},
         255,
         kUsage,
         kPeriod,
         {},
         {"{dir}/out.tif"}},
        {"bad date format",
         {"-i", "vel.tif", "-o", "out.tif", "-s", "2024-01-01", "-e", "2024/02/01"},
         255,
         kUsage,
         "2024-01-01: !!! INVALID date format. date format is yyyy/mm/dd !!!\n",
         {},
         {"{dir}/out.tif"}},
        {"bad end date and bad order not both reported",
         {"-i", "vel.tif", "-o", "out.tif", "-s", "2025/01/01", "-e", "2024/1"},
         255,
         kUsage,
         "2024/1: !!! INVALID date format. date format is yyyy/mm/dd !!!\n",
         {},
         {}},
        {"missing -e",
         {"-i", "vel.tif", "-o", "out.tif", "-s", "2024/01/01"},
         255,
         kUsage,
         "",
         {},
         {}},
        {"-i twice",
         {"-i", "vel.tif", "-i", "vel.tif", "-o", "out.tif", "-s", "2023/01/01", "-e",
          "2024/01/01"},
         255,
         kUsage,
         "",
         {},
         {"{dir}/out.tif"}},
        {"-o twice",
         {"-i", "vel.tif", "-o", "a.tif", "-o", "out.tif", "-s", "2023/01/01", "-e", "2024/01/01"},
         255,
         kUsage,
         "",
         {},
         {"{dir}/out.tif", "{dir}/a.tif"}},
        // Eleven -i weigh as much as one -i and one -o: -o was never given.
        {"eleven -i in place of -o",
         {"-i", "v",  "-i", "v",       "-i", "v",          "-i", "v",         "-i",
          "v",  "-i", "v",  "-i",      "v",  "-i",         "v",  "-i",        "v",
          "-i", "v",  "-i", "vel.tif", "-s", "2023/01/01", "-e", "2024/01/01"},
         255,
         kUsage,
         "",
         {},
         {}},
        {"unknown option",
         {"-x", "-i", "vel.tif", "-o", "out.tif", "-s", "2023/01/01", "-e", "2024/01/01"},
         255,
         kUsage,
         "~invalid option -- 'x'",
         {},
         {"{dir}/out.tif"}},
        {"argument to --verbose",
         {"--verbose=1", "-i", "vel.tif", "-o", "out.tif", "-s", "2023/01/01", "-e", "2024/01/01"},
         255,
         kUsage,
         "~doesn't allow an argument",
         {},
         {"{dir}/out.tif"}},
        {"missing argument",
         {"-i", "vel.tif", "-o", "out.tif", "-s", "2023/01/01", "-e"},
         255,
         kUsage,
         "~requires an argument",
         {},
         {}},
        {"path too long",
         {"-i", long_path, "-o", "out.tif", "-s", "2023/01/01", "-e", "2024/01/01"},
         255,
         kUsage,
         "~path is too long",
         {},
         {"{dir}/out.tif"}},
    };
    run_cli_table(SPANSHIFT_EXE, cases, dir.path(), make_velocity);
}

TEST(SpanshiftCli, FailuresAfterTheCommandLine) {
    TempDir dir;
    const std::string ok_dates[] = {"-s", "2023/01/01", "-e", "2024/01/01"};
    // Takes the list by value and returns the extended copy, so each case fails only after a
    // complete, valid command line.
    auto with_dates = [&](std::vector<std::string> args) {
        args.insert(args.end(), std::begin(ok_dates), std::end(ok_dates));
        return args;
    };
    // The float32 case prints its message on standard output and then exactly kAbnormal on
    // standard error. The missing-folder case checks that the program does not create the
    // directory.
    std::vector<CliCase> cases = {
        {"missing input",
         with_dates({"-i", "none.tif", "-o", "out.tif"}),
         255,
         "",
         "~" + kAbnormal,
         {},
         {"{dir}/out.tif"}},
        {"text input",
         with_dates({"-i", "text.tif", "-o", "out.tif"}),
         255,
         "",
         "~" + kAbnormal,
         {},
         {"{dir}/out.tif"}},
        {"not float32",
         with_dates({"-i", "u32.tif", "-o", "out.tif"}),
         255,
         "INVALID DATA FORMAT (MUST BE FLOAT32)\n",
         kAbnormal,
         {},
         {"{dir}/out.tif"}},
        {"output folder missing",
         with_dates({"-i", "vel.tif", "-o", "nodir/out.tif"}),
         255,
         "",
         "~" + kAbnormal,
         {},
         {"{dir}/nodir"}},
    };
    run_cli_table(SPANSHIFT_EXE, cases, dir.path(), make_velocity);
    // Nothing but the fixtures is left behind: no temporary files.
    auto names = list_dir(dir.path());
    // The three fixtures from make_velocity: a failed run must leave neither a partial output file
    // nor any temporary file.
    EXPECT_EQ(names.size(), 3u);
}

// The first case shows that unambiguous prefixes of long options (--i, --st, --e) work, that a
// stray operand is ignored and that -v may repeat. The echoed start date is printed as typed, with
// its rolled-over MJD to one decimal.
TEST(SpanshiftCli, VerboseRunAndLongOptions) {
    TempDir dir;
    make_velocity(dir.path());
    const std::string out =
        "---- (input parameters) ---\n"
        "Input image    : vel.tif\n"
        "Output file    : out.tif\n"
        "Start Date     : 2024/02/30 (mjd:60370.0)\n"
        "End Date       : 2025/01/01 (mjd:60676.0)\n"
        "---------------------------\n"
        "vel.tif: reading data ...\n"
        "get displacement ...\n"
        "Process finished.\n";
    // "-ivel.tif" tests an argument attached to its option; the start date's trailing text is
    // ignored. Without -v nothing is printed.
    std::vector<CliCase> cases = {
        {"verbose with long options and prefixes",
         {"--i=vel.tif", "--out", "out.tif", "--st=2024/02/30", "operand", "--e", "2025/01/01",
          "-v", "-v"},
         0,
         out,
         "",
         {"{dir}/out.tif"},
         {}},
        {"quiet run",
         {"-ivel.tif", "-o", "quiet.tif", "-s", "2024/1/1 and more", "-e", "2025/01/01"},
         0,
         "",
         "",
         {"{dir}/quiet.tif"},
         {}},
    };
    run_cli_table(SPANSHIFT_EXE, cases, dir.path());
}

// 2023/01/01 to 2024/01/01 is 365 days, so the factor is 365 / 365.25 years.
TEST(SpanshiftCli, ScalesInSinglePrecisionAndKeepsZerosAndNaN) {
    TempDir dir;
    make_velocity(dir.path());
    RunResult r = run_program(
        SPANSHIFT_EXE, {"-i", "vel.tif", "-o", "out.tif", "-s", "2023/01/01", "-e", "2024/01/01"},
        dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    TiffContents c;
    ASSERT_TRUE(read_tiff(dir.file("out.tif"), &c));
    ASSERT_EQ(c.samples.size(), 6u);
    // The factor is rounded to float first and then multiplied in float; the EXPECT_NE below shows
    // that this result differs from rounding the double product 365/365.25 * 3.
    const float factor = static_cast<float>(365.0 / 365.25);
    EXPECT_EQ(c.samples[0], 2.99794674f);
    EXPECT_NE(c.samples[0], static_cast<float>(365.0 / 365.25 * 3.0));
    EXPECT_EQ(c.samples[1], 1.99863112f);
    // Bit comparisons, because 0.0f == -0.0f would hide a lost sign.
    EXPECT_EQ(float_bits(c.samples[2]), float_bits(0.0f));
    EXPECT_EQ(float_bits(c.samples[3]), float_bits(-0.0f));
    EXPECT_TRUE(std::isnan(c.samples[4]));
    EXPECT_EQ(c.samples[5], factor * -1.5f);

    // Four years are exactly 4.0; the output may replace the input.
    r = run_program(SPANSHIFT_EXE,
                    {"-i", "vel.tif", "-o", "vel.tif", "-s", "2020/01/01", "-e", "2024/01/01"},
                    dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(read_tiff(dir.file("vel.tif"), &c));
    std::vector<float> in = velocity_samples();
    for (size_t k = 0; k < in.size(); k++) {
        if (std::isnan(in[k])) {
            EXPECT_TRUE(std::isnan(c.samples[k]));
        } else {
            EXPECT_EQ(float_bits(c.samples[k]), float_bits(in[k] * 4.0f)) << k;
        }
    }
    // Overwriting vel.tif added no file; the fourth entry is out.tif from the first run.
    EXPECT_EQ(list_dir(dir.path()).size(), 4u);  // vel, u32, text, out
}

// Runs both TIFF planar layouts, 1 pixel-interleaved and 2 separate planes: both components of the
// 3 x 2 raster must be scaled, and the output keeps the input's layout.
TEST(SpanshiftCli, TwoComponentRasterScalesBothComponents) {
    TempDir dir;
    for (uint16_t planar : {1, 2}) {
        TiffSpec spec;
        spec.samples_per_pixel = 2;
        spec.extra_samples = {0};
        spec.planar = planar;
        std::vector<float> in = {1, 2, 3, 0, 5, 6, 7, 8, 9, 10, 11, 12};
        ASSERT_TRUE(write_tiff(dir.file("two.tif"), spec, in));
        RunResult r = run_program(
            SPANSHIFT_EXE,
            {"-i", "two.tif", "-o", "out.tif", "-s", "2020/01/01", "-e", "2024/01/01"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        TiffContents c;
        ASSERT_TRUE(read_tiff(dir.file("out.tif"), &c));
        EXPECT_EQ(c.planar, planar);
        ASSERT_EQ(c.samples.size(), in.size());
        for (size_t k = 0; k < in.size(); k++)
            EXPECT_EQ(c.samples[k], in[k] * 4.0f) << "planar " << planar << " k " << k;
    }
}

// Compression 5 is LZW and predictor 2 is horizontal differencing. The output must keep both and
// the pixel scale, re-anchor the tie point at raster (0, 0), and write nine GeoKeys with WGS 84
// (geographic type 4326, semi-major axis 6378137 m).
TEST(SpanshiftCli, OutputKeepsGeoreferencingAndCompression) {
    TempDir dir;
    TiffSpec spec;
    spec.compression = 5;
    spec.predictor = 2;
    spec.tiepoint = {1, 2, 0, 130.5, 35.25, 0};
    spec.scale = {0.25, 0.5, 0};
    ASSERT_TRUE(write_tiff(dir.file("lzw.tif"), spec, {1, 2, 3, 4, 5, 6}));
    RunResult r = run_program(
        SPANSHIFT_EXE, {"-i", "lzw.tif", "-o", "out.tif", "-s", "2020/01/01", "-e", "2024/01/01"},
        dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    TiffContents c;
    ASSERT_TRUE(read_tiff(dir.file("out.tif"), &c));
    EXPECT_EQ(c.compression, 5);
    EXPECT_TRUE(c.has_predictor);
    EXPECT_EQ(c.predictor, 2);
    // Tie point moved to raster (0, 0): 130.5 - 1*0.25, 35.25 + 2*0.5.
    EXPECT_EQ(c.tiepoint, (std::vector<double>{0, 0, 0, 130.25, 36.25, 0}));
    EXPECT_EQ(c.scale, (std::vector<double>{0.25, 0.5, 0}));
    EXPECT_EQ(c.key_count, 9);
    EXPECT_TRUE(c.has_citation);
    EXPECT_EQ(c.geographic_type, 4326);
    EXPECT_EQ(c.semi_major, 6378137.0);
    EXPECT_EQ(c.samples, (std::vector<float>{4, 8, 12, 16, 20, 24}));
}
