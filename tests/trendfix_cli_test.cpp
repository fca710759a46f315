// Tests of the trendfix program run as a process: command line, usage text,
// verbose dump, failures, and the corrected and model images.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <regex.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "testsupport.h"

using testsupport::CliCase;
using testsupport::float_bits;
using testsupport::read_tiff;
using testsupport::run_cli_table;
using testsupport::run_program;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::TiffContents;
using testsupport::TiffSpec;
using testsupport::write_file;
using testsupport::write_tiff;

namespace {

// Compared byte for byte with the program's standard output, so spelling, tabs and spacing must
// stay exactly as printed; every usage exit in these tests also carries status 255.
const std::string USAGE =
    "trendfix : ver.20240518\n"
    "adjust sar geotiff format image with polynomial surface model\n"
    "Usage : trendfix -p model_par -i input_image -o output_file [-m] [-v] [-h]\n"
    "\t --- required ---\n"
    "\t -p, --par model_par    : parameters of polynomial sufrace model\n"
    "\t                        : output file of slopefit or biasgrid\n"
    "\t -i, --inp input_image  : geotiff image_file\n"
    "\t -o, --out output_image : output image file name\n"
    "\t --- optionally ---\n"
    "\t -m, --model            : make model image (file name : {output_image_}.mdl\n"
    "\t -v, --verbose          : verbose mode\n"
    "\t -h, --help             : print this message\n";

// Ends standard error on every failure that gets past argument parsing, after the message naming
// the cause.
const char* const TERMINATED = "Process terminated abnormally.\n";

// 3x3 raster at (130, 35) with steps 0.5 and 0.25; with the plane "1 2 3" the
// model of pixel j of line i is 366 + j - 0.75 i, exact in float.
TiffSpec flt_spec() {
    // Only size and steps change; tiepoint (130, 35), Float32 samples and the geographic keys keep
    // the TiffSpec defaults.
    TiffSpec spec;
    spec.width = 3;
    spec.height = 3;
    spec.scale = {0.5, 0.25, 0};
    return spec;
}

const std::vector<float> FLT_SAMPLES = {1000, 1001, 1002, 1003, 0, 1005, 1006, 1007, 1008};

// Pixel centres lie at lon 130 + 0.5 j and lat 35 - 0.25 i, so 1 + 2 lon + 3 lat gives 1 + 260 + j
// + 105 - 0.75 i; for example j = 1, i = 2 gives 365.5.
double plane_model(int j, int i) {
    return 366.0 + j - 0.75 * i;
}

// run_cli_table calls this before every row in the same folder, so outputs of earlier rows are
// removed first; otherwise a must_not_exist check could fail on a file left by a previous row.
void setup_fixtures(const std::string& dir) {
    for (const char* name : {"out.tif", "out.tif.mdl", "out2.tif", "flt.tif", "folder.mdl"})
        std::remove((dir + "/" + name).c_str());
    ASSERT_TRUE(write_tiff(dir + "/flt.tif", flt_spec(), FLT_SAMPLES));
    write_file(dir + "/plane.par", "# slope\n1 2 3\n");
    // A count line, a header line, then one line per coefficient whose first number is used; the
    // verbose dump reports this layout as biasgrid.
    write_file(dir + "/bias.par", "3\nParameters\n1 0\n2 0\n3 0\n");
    // Only a comment line, so no coefficient is read.
    write_file(dir + "/empty.par", "# nothing here\n");
    // Seventeen numbers, one over the limit of 16.
    write_file(dir + "/many.par", "1 2 3 4 5 6 7 8 9 10\n11 12 13 14 15 16 17\n");
    // Declares 4 coefficient lines but holds 3.
    write_file(dir + "/short.par", "4\nParameters\n1\n2\n3\n");
    // A constant model of -20000, already below the program's -9999 limit at the first pixel.
    write_file(dir + "/low.par", "-20000 0 0\n");
    write_file(dir + "/notiff.tif", "plain text\n");
    // Folders stand where files would be written: blocked.tif.mdl makes the model image
    // uncreatable, and folder makes an output named folder fail.
    mkdir((dir + "/blocked.tif.mdl").c_str(), 0755);
    mkdir((dir + "/folder").c_str(), 0755);
}

// The shortest complete command line; the file names are relative, so they resolve in the folder
// the program runs in.
std::vector<std::string> job(const std::string& par = "plane.par",
                             const std::string& out = "out.tif") {
    return {"-p", par, "-i", "flt.tif", "-o", out};
}

// Takes a by value so the caller's vector is left alone and the joined copy can be returned.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// For example repeated({"-p", "x"}, 3) gives six entries, -p x three times.
std::vector<std::string> repeated(const std::vector<std::string>& pair, int times) {
    std::vector<std::string> v;
    for (int k = 0; k < times; k++) v = v + pair;
    return v;
}

}  // namespace

TEST(TrendfixUsage, ColumnsLineUp) {
    // The first colon of the option lines is the 26th character (the tab counts one).
    std::vector<std::string> lines;
    size_t start = 0;
    // Splits at each newline; since USAGE ends with one, there is no empty trailing piece and the
    // count is 12.
    for (size_t end; (end = USAGE.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(USAGE.substr(start, end - start));
    ASSERT_EQ(lines.size(), 12u);
    for (int k : {4, 5, 6, 7, 9, 10, 11}) EXPECT_EQ(lines[k].find(':'), 25u) << lines[k];
    EXPECT_EQ(lines[5].substr(0, 26), "\t" + std::string(24, ' ') + ":");
}

TEST(TrendfixCli, CommandLineTable) {
    TempDir dir;
    const std::string long_path(1024, 'p');
    // "d/" plus 1018 letters is 1020 characters, one more than -m allows, because ".mdl" is
    // appended to the output name.
    const std::string out_1020 = "d/" + std::string(1018, 'o');
    // 1019 characters, the longest output path accepted with -m; the folder d does not exist, so
    // the run fails later, at the write.
    const std::string out_1019 = "d/" + std::string(1017, 'o');
    // Rows with an exit of 255 and usage on standard output stop before any file is touched; the
    // listed must_not_exist paths check that no partial output is left. The "--model" row shows
    // the long form of -m is --mdl, and the prefix rows show that getopt_long accepts any unique
    // abbreviation of it.
    const std::vector<CliCase> cases = {
        {"no_arguments", {}, 255, USAGE, "", {}, {}},
        {"help_alone", {"-h"}, 255, USAGE, "", {}, {}},
        {"help_beside_complete_line",
         job() + std::vector<std::string>{"--help"},
         255,
         USAGE,
         "",
         {},
         {"{dir}/out.tif"}},
        {"long_model_is_unrecognised",
         std::vector<std::string>{"--model"} + job(),
         255,
         USAGE,
         "~unrecognized option '--model'",
         {},
         {"{dir}/out.tif", "{dir}/out.tif.mdl"}},
        {"mdl_long_form",
         job() + std::vector<std::string>{"--mdl"},
         0,
         "",
         "",
         {"{dir}/out.tif", "{dir}/out.tif.mdl"},
         {}},
        {"mdl_prefix_md",
         job() + std::vector<std::string>{"--md"},
         0,
         "",
         "",
         {"{dir}/out.tif.mdl"},
         {}},
        {"mdl_prefix_m",
         job() + std::vector<std::string>{"--m"},
         0,
         "",
         "",
         {"{dir}/out.tif.mdl"},
         {}},
        {"short_m", job() + std::vector<std::string>{"-m"}, 0, "", "", {"{dir}/out.tif.mdl"}, {}},
        {"second_out",
         job() + std::vector<std::string>{"-o", "out2.tif"},
         255,
         USAGE,
         "",
         {},
         {"{dir}/out.tif", "{dir}/out2.tif"}},
        {"eleven_par_one_out",
         repeated({"-p", "plane.par"}, 11) + std::vector<std::string>{"-o", "out.tif"},
         255,
         USAGE,
         "",
         {},
         {"{dir}/out.tif"}},
        {"eleven_inp_one_par",
         repeated({"-i", "flt.tif"}, 11) + std::vector<std::string>{"-p", "plane.par"},
         255,
         USAGE,
         "",
         {},
         {}},
        {"par_111_times", repeated({"-p", "plane.par"}, 111), 255, USAGE, "", {}, {}},
        {"out_missing", {"-p", "plane.par", "-i", "flt.tif"}, 255, USAGE, "", {}, {}},
        {"missing_argument",
         {"-i", "flt.tif", "-o", "out.tif", "-p"},
         255,
         USAGE,
         "~option requires an argument -- 'p'",
         {},
         {"{dir}/out.tif"}},
        {"argument_to_verbose",
         job() + std::vector<std::string>{"--verbose=1"},
         255,
         USAGE,
         "~doesn't allow an argument",
         {},
         {"{dir}/out.tif"}},
        {"unknown_short_option",
         job() + std::vector<std::string>{"-x"},
         255,
         USAGE,
         "~invalid option -- 'x'",
         {},
         {"{dir}/out.tif"}},
        {"m_and_v_repeated",
         job() + std::vector<std::string>{"-m", "-v", "-m", "-v"},
         0,
         "~Process finished.\n",
         "",
         {"{dir}/out.tif", "{dir}/out.tif.mdl"},
         {}},
        {"long_forms_joined_and_separate",
         {"--par=plane.par", "--inp", "flt.tif", "--out=out.tif"},
         0,
         "",
         "",
         {"{dir}/out.tif"},
         {"{dir}/out.tif.mdl"}},
        {"one_letter_long_prefixes",
         {"--p", "plane.par", "--i=flt.tif", "--o", "out.tif", "--v"},
         0,
         "~Process finished.\n",
         "",
         {"{dir}/out.tif"},
         {}},
        {"operands_ignored",
         {"x", "-p", "plane.par", "y", "-i", "flt.tif", "-o", "out.tif", "z"},
         0,
         "",
         "",
         {"{dir}/out.tif"},
         {}},
        {"path_too_long",
         {"-p", long_path, "-i", "flt.tif", "-o", "out.tif"},
         255,
         "",
         "~path is too long",
         {},
         {"{dir}/out.tif"}},
        {"no_room_for_mdl",
         {"-p", "plane.par", "-i", "flt.tif", "-o", out_1020, "-m"},
         255,
         "",
         "output path too long: with -m it may hold at most 1019 characters\n",
         {},
         {}},
        // Without -m the same path is accepted; the folder does not exist, so the write fails.
        {"long_out_without_mdl",
         {"-p", "plane.par", "-i", "flt.tif", "-o", out_1020},
         255,
         "",
         "~Process terminated abnormally.\n",
         {},
         {}},
        {"longest_out_with_mdl",
         {"-p", "plane.par", "-i", "flt.tif", "-o", out_1019, "-m"},
         255,
         "",
         "~Process terminated abnormally.\n",
         {},
         {}},
        {"no_coefficients",
         job("empty.par"),
         255,
         "",
         std::string("empty.par : no model coefficient in the file\n") + TERMINATED,
         {},
         {"{dir}/out.tif"}},
        {"missing_par_file",
         job("absent.par"),
         255,
         "",
         std::string("File Open Error : absent.par\n") + TERMINATED,
         {},
         {"{dir}/out.tif"}},
        {"more_than_16",
         job("many.par") + std::vector<std::string>{"-m"},
         255,
         "",
         std::string("many.par : more than 16 model coefficients\n") + TERMINATED,
         {},
         {"{dir}/out.tif", "{dir}/out.tif.mdl"}},
        {"biasgrid_ends_early",
         job("short.par"),
         255,
         "",
         std::string("short.par : file ends after 3 of 4 coefficient lines\n") + TERMINATED,
         {},
         {"{dir}/out.tif"}},
        {"input_not_tiff",
         {"-p", "plane.par", "-i", "notiff.tif", "-o", "out.tif", "-m"},
         255,
         "",
         "~Process terminated abnormally.\n",
         {},
         {"{dir}/out.tif", "{dir}/out.tif.mdl"}},
        {"input_missing",
         {"-p", "plane.par", "-i", "absent.tif", "-o", "out.tif"},
         255,
         "",
         "~Process terminated abnormally.\n",
         {},
         {"{dir}/out.tif"}},
        {"model_below_minus_9999",
         job("low.par") + std::vector<std::string>{"-m"},
         255,
         "",
         std::string("model value -20000.000000 is below -9999.0 at pixel 0 of line 0 (from 0; lon "
                     "130.000000, "
                     "lat 35.000000)\n") +
             TERMINATED,
         {},
         {"{dir}/out.tif", "{dir}/out.tif.mdl"}},
        {"output_folder_missing",
         job("plane.par", "nodir/out.tif") + std::vector<std::string>{"-m"},
         255,
         "",
         "~Process terminated abnormally.\n",
         {},
         {"{dir}/nodir/out.tif.mdl"}},
        // The output cannot be created over a folder; the model image, which
        // could be, is then not written either.
        {"output_is_folder",
         job("plane.par", "folder") + std::vector<std::string>{"-m"},
         255,
         "",
         "~Process terminated abnormally.\n",
         {},
         {"{dir}/folder.mdl"}},
        {"quiet_success", job(), 0, "", "", {"{dir}/out.tif"}, {"{dir}/out.tif.mdl"}},
        {"biasgrid_success", job("bias.par"), 0, "", "", {"{dir}/out.tif"}, {}},
        // A model image that cannot be created fails the run; the output stays.
        {"model_image_not_writable",
         job("plane.par", "blocked.tif") + std::vector<std::string>{"-m"},
         255,
         "",
         std::string("~blocked.tif.mdl : model image can NOT be written\n") + TERMINATED,
         {"{dir}/blocked.tif"},
         {}},
    };
    // Each row runs in the scratch folder after setup_fixtures, and every mismatch is reported
    // under the row's name.
    run_cli_table(TRENDFIX_EXE, cases, dir.path(), setup_fixtures);
}

// GNU getopt normally permutes the arguments and skips operands such as "x"; with POSIXLY_CORRECT
// set it stops at the first operand, so -i and -o are never seen and usage is printed.
TEST(TrendfixCli, PosixlyCorrectStopsAtFirstOperand) {
    TempDir dir;
    setup_fixtures(dir.path());
    // The same arguments serve both runs; the second, without the variable, must then create
    // out.tif.
    const std::vector<std::string> args = {"-p",      "plane.par", "x",      "-i",
                                           "flt.tif", "-o",        "out.tif"};
    RunResult posix = run_program(TRENDFIX_EXE, args, dir.path(), {"POSIXLY_CORRECT=1"});
    EXPECT_EQ(posix.status, 255);
    EXPECT_EQ(posix.out, USAGE);
    EXPECT_FALSE(testsupport::file_exists(dir.file("out.tif")));
    // No cleanup is needed between the runs, because the first one must not have created out.tif.
    RunResult gnu = run_program(TRENDFIX_EXE, args, dir.path());
    EXPECT_EQ(gnu.status, 0) << gnu.out << gnu.err;
    EXPECT_TRUE(testsupport::file_exists(dir.file("out.tif")));
}

namespace {

// The time stamp of a log line; POSIX regex, matched in the C locale.
const char* const STAMP_PATTERN =
    "\\[[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} JST\\]: ";

// Position and length of the first time stamp in text; false when there is none.
bool find_stamp(const std::string& text, size_t* pos, size_t* len) {
    // Compiled on each call and freed before returning; REG_EXTENDED is needed for the {4} and {2}
    // repetition counts.
    regex_t re;
    if (regcomp(&re, STAMP_PATTERN, REG_EXTENDED) != 0) return false;
    regmatch_t m;
    // With nmatch 1, only the whole match is reported; rm_so and rm_eo are its start and end
    // offsets.
    const bool found = regexec(&re, text.c_str(), 1, &m, 0) == 0;
    regfree(&re);
    if (!found) return false;
    *pos = static_cast<size_t>(m.rm_so);
    *len = static_cast<size_t>(m.rm_eo - m.rm_so);
    return true;
}

// Replaces the one time stamp of a run's output by "[STAMP]: ".
std::string without_stamp(const std::string& out) {
    // Text without a stamp is returned unchanged, so the exact comparisons that follow then fail
    // and show the raw output.
    size_t pos, len;
    if (!find_stamp(out, &pos, &len)) return out;
    return out.substr(0, pos) + "[STAMP]: " + out.substr(pos + len);
}

}  // namespace

TEST(TrendfixCli, VerboseDumpExact) {
    TempDir dir;
    setup_fixtures(dir.path());
    // With -v and -m together, every header line and the model image flag appear in the dump.
    RunResult r =
        run_program(TRENDFIX_EXE, job() + std::vector<std::string>{"-v", "-m"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The extents are pixel centres: East 130 + 2 × 0.5 = 131 and South 35 - 2 × 0.25 = 34.5, from
    // the three pixels and three lines of flt_spec.
    EXPECT_EQ(without_stamp(r.out),
              "---- (input parameters) ---\n"
              "par file       : plane.par\n"
              "Input image    : flt.tif\n"
              "Output file    : out.tif\n"
              "model image    : 1 (0:do not make model image, 1:make)\n"
              "---------------------------\n"
              "plane.par : reading model parameters ...\n"
              "[STAMP]: Parameter File type : slopefit\n"
              "plane.par : reading model parameters ...done\n"
              "Num of Parameters : 3\n"
              " 1.000000 2.000000 3.000000\n"
              "flt.tif: reading data ...\n"
              "--- image parameter ---\n"
              "NumPixels   : 3\n"
              "NumLines    : 3\n"
              "East/West/South/North : 131.000000/130.000000/34.500000/35.000000\n"
              "Grid spacing (ew/ns)  : 0.500000/0.250000\n"
              "adjust image ...\n"
              "Process finished.\n");

    // Only the part around the type line is checked, which here reads biasgrid instead of
    // slopefit.
    RunResult b =
        run_program(TRENDFIX_EXE, job("bias.par") + std::vector<std::string>{"-v"}, dir.path());
    EXPECT_EQ(b.status, 0);
    EXPECT_NE(without_stamp(b.out).find("bias.par : reading model parameters ...\n"
                                        "[STAMP]: Parameter File type : biasgrid\n"
                                        "bias.par : reading model parameters ...done\n"),
              std::string::npos)
        << b.out;

    // A failure in verbose mode: the type line, then nothing after the reading.
    RunResult e =
        run_program(TRENDFIX_EXE, job("empty.par") + std::vector<std::string>{"-v"}, dir.path());
    // The offset is taken from the raw output but applied to the stamp-free copy; the stamp comes
    // after that offset, so the text before it is the same in both.
    EXPECT_EQ(e.status, 255);
    EXPECT_EQ(e.err, std::string("empty.par : no model coefficient in the file\n") + TERMINATED);
    EXPECT_EQ(
        without_stamp(e.out).substr(e.out.find("empty.par : reading")),
        "empty.par : reading model parameters ...\n[STAMP]: Parameter File type : slopefit\n");
}

// A POSIX TZ value of XYZ-14 means 14 hours east of UTC, because the sign is inverted in that
// notation.
TEST(TrendfixCli, TypeLineShowsLocalTime) {
    TempDir dir;
    setup_fixtures(dir.path());
    // A zone 14 hours ahead of UTC: the stamp is that local time, labelled JST.
    const time_t before = time(nullptr);
    RunResult r = run_program(TRENDFIX_EXE, job() + std::vector<std::string>{"-v"}, dir.path(),
                              {"TZ=XYZ-14"});
    const time_t after = time(nullptr);
    ASSERT_EQ(r.status, 0);
    size_t pos, len;
    ASSERT_TRUE(find_stamp(r.out, &pos, &len)) << r.out;
    const std::string stamp = r.out.substr(pos, len);
    bool matched = false;
    for (time_t t = before; t <= after; t++) {
        // Adding the offset and formatting with gmtime_r gives the zone's local time without
        // depending on the test process's own zone.
        time_t shifted = t + 14 * 3600;
        struct tm u;
        gmtime_r(&shifted, &u);
        char want[64];
        // The year is printed without padding, and the other fields with two digits, matching
        // STAMP_PATTERN.
        snprintf(want, sizeof want, "[%d/%02d/%02d %02d:%02d:%02d JST]: ", u.tm_year + 1900,
                 u.tm_mon + 1, u.tm_mday, u.tm_hour, u.tm_min, u.tm_sec);
        if (stamp == want) matched = true;
    }
    EXPECT_TRUE(matched) << stamp;
}

namespace {

// Compares only the reference longitude and latitude (tiepoint entries 3 and 4), the two pixel
// steps, two of the geokeys and the size; the raster offsets of the tiepoint are not checked.
void expect_same_georeferencing(const TiffContents& got, const TiffSpec& spec,
                                const std::string& what) {
    EXPECT_EQ(got.tiepoint.size(), 6u) << what;
    // The EXPECT above does not stop the test, so this guard avoids indexing a short vector.
    if (got.tiepoint.size() == 6) {
        EXPECT_EQ(got.tiepoint[3], spec.tiepoint[3]) << what;
        EXPECT_EQ(got.tiepoint[4], spec.tiepoint[4]) << what;
    }
    // ASSERT returns from this helper on failure, so the scale entries are read only when they
    // exist.
    ASSERT_GE(got.scale.size(), 2u) << what;
    EXPECT_EQ(got.scale[0], spec.scale[0]) << what;
    EXPECT_EQ(got.scale[1], spec.scale[1]) << what;
    EXPECT_EQ(got.model_type, 2) << what;
    EXPECT_EQ(got.geographic_type, 4326) << what;
    EXPECT_EQ(got.width, spec.width) << what;
    EXPECT_EQ(got.height, spec.height) << what;
}

// Compares bit patterns, so -0 and +0 differ and a NaN matches a NaN with the same bits; a size
// mismatch returns early, before any element is read.
void expect_bits(const std::vector<float>& got, const std::vector<float>& want,
                 const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t k = 0; k < got.size(); k++)
        EXPECT_EQ(float_bits(got[k]), float_bits(want[k]))
            << what << " sample " << k << ": " << got[k] << " expected " << want[k];
}

}  // namespace

TEST(TrendfixImages, FltOutputAndModelImage) {
    TempDir dir;
    setup_fixtures(dir.path());
    RunResult r = run_program(TRENDFIX_EXE, job() + std::vector<std::string>{"-m"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<float> want_out, want_mdl;
    // Builds the expected images in file order: a zero sample stays zero in the output and has
    // model 0; every other sample becomes s minus the plane.
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            float s = FLT_SAMPLES[i * 3 + j];
            float m = s == 0.0f ? 0.0f : static_cast<float>(plane_model(j, i));
            want_out.push_back(s == 0.0f ? s : s - m);
            want_mdl.push_back(m);
        }
    }
    EXPECT_EQ(want_out[7], 1007.0f - 365.5f);
    TiffContents out, mdl;
    ASSERT_TRUE(read_tiff(dir.file("out.tif"), &out));
    ASSERT_TRUE(read_tiff(dir.file("out.tif.mdl"), &mdl));
    expect_bits(out.samples, want_out, "output");
    expect_bits(mdl.samples, want_mdl, "model");
    expect_same_georeferencing(out, flt_spec(), "output");
    expect_same_georeferencing(mdl, flt_spec(), "model");
}

// For two-band images the first band decides which pixels are missing and is copied unchanged into
// both images; only the second band is corrected.
TEST(TrendfixImages, RmgSecondBandCorrectedFirstBandCopied) {
    TempDir dir;
    setup_fixtures(dir.path());
    TiffSpec spec = flt_spec();
    spec.width = 2;
    spec.height = 2;
    spec.samples_per_pixel = 2;
    spec.extra_samples = {0};
    spec.planar = 2;
    // Plane 0 (first band) then plane 1; pixel (1, 0) is missing.
    const std::vector<float> samples = {10, 0, 30, 40, 500, 600, 700, 800};
    ASSERT_TRUE(write_tiff(dir.file("rmg.tif"), spec, samples));
    RunResult r = run_program(
        TRENDFIX_EXE, {"-p", "plane.par", "-i", "rmg.tif", "-o", "out.tif", "-m"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // From plane_model: 366, 366 - 0.75 = 365.25, and 366 + 1 - 0.75 = 366.25.
    const float m00 = 366.0f, m01 = 365.25f, m11 = 366.25f;  // (j, i) = (0,0), (0,1), (1,1)
    TiffContents out, mdl;
    ASSERT_TRUE(read_tiff(dir.file("out.tif"), &out));
    ASSERT_TRUE(read_tiff(dir.file("out.tif.mdl"), &mdl));
    // Pixel (1, 0) has 0 in band 0, so its 600 passes through unchanged and its model is 0.
    expect_bits(out.samples, {10, 0, 30, 40, 500 - m00, 600, 700 - m01, 800 - m11}, "output");
    expect_bits(mdl.samples, {10, 0, 30, 40, m00, 0, m01, m11}, "model");
    EXPECT_EQ(out.planar, 2);
    EXPECT_EQ(mdl.planar, 2);
    expect_same_georeferencing(out, spec, "output");
    expect_same_georeferencing(mdl, spec, "model");
}

// Interleaved pairs are read as complex values; a constant model of pi/2 turns each phase back by
// pi/2, so (2, 0) becomes (2 cos(-pi/2), -2).
TEST(TrendfixImages, FcxPhaseTurnedBack) {
    TempDir dir;
    setup_fixtures(dir.path());
    TiffSpec spec = flt_spec();
    spec.width = 2;
    spec.height = 1;
    spec.samples_per_pixel = 2;
    spec.extra_samples = {0};
    spec.planar = 1;
    // Pixel 1 is (0, 3); its first sample is 0, so it is passed through as (0, 3) and its model
    // sample is (0, 0).
    ASSERT_TRUE(write_tiff(dir.file("fcx.tif"), spec, {2.0f, 0.0f, 0.0f, 3.0f}));
    // pi/2 written with 17 digits reads back as the double nearest pi/2.
    write_file(dir.file("quarter.par"), "1.5707963267948966 0 0\n");
    RunResult r = run_program(
        TRENDFIX_EXE, {"-p", "quarter.par", "-i", "fcx.tif", "-o", "out.tif", "-m"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const double half_pi = M_PI / 2;
    TiffContents out, mdl;
    ASSERT_TRUE(read_tiff(dir.file("out.tif"), &out));
    ASSERT_TRUE(read_tiff(dir.file("out.tif.mdl"), &mdl));
    // The expected cosines are computed in double with the same value of pi/2 and then rounded to
    // float, so their tiny nonzero results can be compared bit for bit.
    expect_bits(out.samples, {static_cast<float>(2 * cos(-half_pi)), -2.0f, 0.0f, 3.0f}, "output");
    // The model image holds the input magnitude 2 at the model phase: 2 cos(pi/2) and 2 sin(pi/2),
    // the latter exactly 2.
    expect_bits(mdl.samples, {static_cast<float>(2 * cos(half_pi)), 2.0f, 0.0f, 0.0f}, "model");
    expect_same_georeferencing(out, spec, "output");
    expect_same_georeferencing(mdl, spec, "model");
}

// Input and output are the same path; the corrected values must still come from the original
// samples.
TEST(TrendfixImages, OutputMayReplaceInput) {
    TempDir dir;
    setup_fixtures(dir.path());
    RunResult r = run_program(TRENDFIX_EXE, {"-p", "plane.par", "-i", "flt.tif", "-o", "flt.tif"},
                              dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    TiffContents out;
    ASSERT_TRUE(read_tiff(dir.file("flt.tif"), &out));
    ASSERT_EQ(out.samples.size(), 9u);
    // Sample 8 is j = 2, i = 2, whose model is 366 + 2 - 1.5 = 366.5; the missing sample 4 stays
    // 0.
    EXPECT_EQ(out.samples[0], 1000.0f - 366.0f);
    EXPECT_EQ(out.samples[4], 0.0f);
    EXPECT_EQ(out.samples[8], 1008.0f - 366.5f);
}
