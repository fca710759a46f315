// spanshift on dates whose numbers do not fit 32 bits and on inputs it must
// refuse with a reason: the date parser in-process, then a table of runs.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "spanshift.h"
#include "testsupport.h"

using namespace testsupport;

namespace {

// Each refused date is reported on stderr as the date text itself followed by this line, so
// expected stderr is built as text + kBadDate.
const std::string kBadDate = ": !!! INVALID date format. date format is yyyy/mm/dd !!!\n";
// Last stderr line of a run that stops after its options were parsed; in the table the actual
// reason comes on stdout or on a stderr line before it.
const std::string kAbnormal = "Process terminated abnormally.\n";

// One row of the date table; year, month and day are compared only when accepted is true, so the
// zeros of refused rows are never read.
struct DateRow {
    const char* text;
    bool accepted;
    int32_t year, month, day;
};

// Accepted as "%d/%d/%d" reads them, with every number held in 32 bits.
const DateRow kDates[] = {
    {"2024/1/1", true, 2024, 1, 1},
    {" 2024/ 01/\t01", true, 2024, 1, 1},
    {"+2024/+1/-1", true, 2024, 1, -1},
    {"2024/01/01 and more", true, 2024, 1, 1},
    {"2024/01/0142", true, 2024, 1, 142},
    {"00000000002024/1/1", true, 2024, 1, 1},
    {"2147483647/1/1", true, INT32_MAX, 1, 1},
    {"-2147483648/1/1", true, INT32_MIN, 1, 1},
    // 2^32 + 2020 would wrap to 2020 in sscanf.
    {"4294969316/01/01", false, 0, 0, 0},
    {"2147483648/1/1", false, 0, 0, 0},
    {"-2147483649/1/1", false, 0, 0, 0},
    {"2024/4294967297/01", false, 0, 0, 0},
    {"2024/1/99999999999999999999", false, 0, 0, 0},
    {"2024 /01/01", false, 0, 0, 0},
    {"2024/01", false, 0, 0, 0},
    {"2024-01-01", false, 0, 0, 0},
    {"- 2024/1/1", false, 0, 0, 0},
    {"+/1/1", false, 0, 0, 0},
    {"", false, 0, 0, 0},
};

// Calls parse_options in-process under capture, so both the parsed Options and the exact stderr
// text can be checked without spawning the program.
TEST(SpanshiftDates, NumbersBeyond32BitsAreRefusedNotWrapped) {
    for (const DateRow& r : kDates) {
        SCOPED_TRACE(std::string("[") + r.text + "]");
        // The row's date as the start, a far later end.
        std::vector<std::string> args = {
            "spanshift", "-i", "a", "-o", "b", "-s", r.text, "-e", "2147483647/12/31"};
        // parse_options takes char**, so each pointer aims into a string owned by args, which
        // outlives the call; the trailing nullptr keeps the usual argv terminator.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        Options opts;
        int status = 0;
        Streams s = capture(
            [&] { status = parse_options(static_cast<int>(args.size()), argv.data(), &opts); });
        if (r.accepted) {
            EXPECT_EQ(status, 0) << s.out << s.err;
            EXPECT_EQ(s.err, "");
            EXPECT_EQ(opts.start_date.Year, r.year);
            EXPECT_EQ(opts.start_date.Month, r.month);
            EXPECT_EQ(opts.start_date.Day, r.day);
        } else {
            // A refusal must return -1 and print only the one message, with the date text echoed
            // unchanged before it.
            EXPECT_EQ(status, -1);
            EXPECT_EQ(s.err, r.text + kBadDate);
        }
    }
}

// Rebuilds the fixtures before every row; deleting out.tif first keeps an earlier row's output
// from deciding this row's must_not_exist check. flat.tif has a zero y scale, nantie.tif a NaN
// longitude at its tie point, and keys9.tif a key directory of version 9.
void make_inputs(const std::string& dir) {
    std::remove((dir + "/out.tif").c_str());
    TiffSpec spec;
    ASSERT_TRUE(write_tiff(dir + "/vel.tif", spec, {1, 2, 3, 4, 5, 6}));
    TiffSpec flat = spec;
    flat.scale = {0.001, 0.0, 0};
    ASSERT_TRUE(write_tiff(dir + "/flat.tif", flat, {1, 2, 3, 4, 5, 6}));
    TiffSpec nan_tie = spec;
    nan_tie.tiepoint = {0, 0, 0, std::numeric_limits<double>::quiet_NaN(), 35.0, 0};
    ASSERT_TRUE(write_tiff(dir + "/nantie.tif", nan_tie, {1, 2, 3, 4, 5, 6}));
    ASSERT_TRUE(write_tiff_key_version(dir + "/keys9.tif", 9));
}

// The output path is relative, so it lands in the working directory that run_cli_table sets, which
// the rows name as {dir}/out.tif.
std::vector<std::string> run_args(const std::string& input, const std::string& start = "2020/01/01",
                                  const std::string& end = "2024/01/01") {
    return {"-i", input, "-o", "out.tif", "-s", start, "-e", end};
}

}  // namespace

TEST(SpanshiftCli, RefusalsSayWhy) {
    TempDir dir;
    // The leading ~ makes the stdout check a substring match, so usage text around this head still
    // passes.
    const std::string usage_head = "~spanshift : ver.20240518\n";
    const std::vector<CliCase> cases = {
        {"start_year_beyond_32_bits",
         run_args("vel.tif", "4294969316/01/01"),
         255,
         usage_head,
         "4294969316/01/01" + kBadDate,
         {},
         {"{dir}/out.tif"}},
        {"end_month_beyond_32_bits",
         run_args("vel.tif", "2020/01/01", "2024/4294967297/01"),
         255,
         usage_head,
         "2024/4294967297/01" + kBadDate,
         {},
         {"{dir}/out.tif"}},
        {"scale_zero",
         run_args("flat.tif"),
         255,
         "INVALID GEOREFERENCE (ModelPixelScaleTag MUST BE POSITIVE AND FINITE)\n",
         kAbnormal,
         {},
         {"{dir}/out.tif"}},
        {"tie_point_nan",
         run_args("nantie.tif"),
         255,
         "INVALID GEOREFERENCE (ModelTiepointTag MUST GIVE A FINITE ORIGIN)\n",
         kAbnormal,
         {},
         {"{dir}/out.tif"}},
        {"key_directory_refused",
         run_args("keys9.tif"),
         255,
         "",
         "keys9.tif: cannot load the GeoTIFF key directory\n" + kAbnormal,
         {},
         {"{dir}/out.tif"}},
        {"valid_run", run_args("vel.tif"), 0, "", "", {"{dir}/out.tif"}, {}},
    };
    run_cli_table(SPANSHIFT_EXE, cases, dir.path(), make_inputs);
}
