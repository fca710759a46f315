// sitepick on images it must refuse with a reason (a GeoTIFF whose pixels
// have no place, an .ipar file whose grid cannot place a point) and on point
// lists that cannot be read twice.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "sitepick_fixtures.h"
#include "testsupport.h"

using namespace testsupport;
namespace fx = sitepick_fixtures;

namespace {

// libtiff's own word on a raw image, whose text is the library's: any stderr.
const std::string kLibtiffOnly = "~";

// Two points, named a and b. These names start the per-point lines in the radar cases.
const std::string kPoints = "# lon lat name\n130.5 34.75 a\n131 34.5 b\n";

// The samples in host byte order, the form each .raw file takes. For FLT, 4 pixels of 4 bytes
// match the BytePerLine of 16 written by ipar.
std::string floats_as_bytes(const std::vector<float>& v) {
    return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float));
}

// An FLT .ipar with every tallied key once, so the spacings are computed.
std::string ipar(const std::string& pixels, const std::string& lines, const std::string& west,
                 const std::string& east, const std::string& coord) {
    // BytePerLine is fixed at 16 and the latitudes at 35.0 and 34.5. Worked example: 3 lines give
    // a north–south spacing of (35 - 34.5) / (3 - 1) = 0.25, as the verbose rows print. One pixel
    // gives (131.5 - 130) / 0 = inf for east–west.
    std::string text = "ImageType = \"FLT\"\nNumPixels = \"" + pixels + "\"\nNumLines = \"" +
                       lines + "\"\nBytePerLine = \"16\"\nWestLon = \"" + west +
                       "\"\nEastLon = \"" + east + "\"\nNorthLat = \"35.0\"\nSouthLat = \"34.5\"\n";
    // An empty coord leaves out the CoordSysType line, which gives the "no_coord_type" cases.
    if (!coord.empty()) text += "CoordSysType = \"" + coord + "\"\n";
    return text;
}

// The grid of 4 x 3 pixels with the line of key left out.
std::string ipar_without(const std::string& key, const std::string& coord) {
    // Removes the "key = " line through its newline. The key must be in the text, or find gives
    // npos and erase throws.
    std::string text = ipar("4", "3", "130.0", "131.5", coord);
    const size_t at = text.find(key + " = ");
    text.erase(at, text.find('\n', at) - at + 1);
    return text;
}

// out.txt and fifo.txt are removed first. A leftover table cannot then satisfy a case, and mkfifo,
// which fails on an existing name, can pass its assert. mkdir's result is not checked, so an
// existing folder is fine.
void make_inputs(const std::string& dir) {
    for (const char* name : {"out.txt", "fifo.txt"}) std::remove((dir + "/" + name).c_str());
    write_file(dir + "/pts.txt", kPoints);
    mkdir((dir + "/folder").c_str(), 0755);
    ASSERT_EQ(mkfifo((dir + "/fifo.txt").c_str(), 0600), 0);
    // flt.tif is a usable grid. flat.tif has a zero y scale, nanscale.tif a NaN x scale,
    // nantie.tif a NaN y origin, and keys9.tif a key directory version of 9.
    ASSERT_TRUE(write_tiff(dir + "/flt.tif", fx::grid_spec(1, 1), fx::flt_samples()));
    TiffSpec flat = fx::grid_spec(1, 1);
    flat.scale = {0.5, 0.0, 0};
    ASSERT_TRUE(write_tiff(dir + "/flat.tif", flat, fx::flt_samples()));
    TiffSpec nan_scale = fx::grid_spec(1, 1);
    nan_scale.scale = {std::numeric_limits<double>::quiet_NaN(), 0.25, 0};
    ASSERT_TRUE(write_tiff(dir + "/nanscale.tif", nan_scale, fx::flt_samples()));
    TiffSpec nan_tie = fx::grid_spec(1, 1);
    nan_tie.tiepoint = {0, 0, 0, 130.0, std::numeric_limits<double>::quiet_NaN(), 0};
    ASSERT_TRUE(write_tiff(dir + "/nantie.tif", nan_tie, fx::flt_samples()));
    ASSERT_TRUE(write_tiff_key_version(dir + "/keys9.tif", 9));

    const std::string raw = floats_as_bytes(fx::flt_samples());
    const struct {
        const char* name;
        std::string text;
    } ipars[] = {
        {"one_pixel", ipar("1", "3", "130.0", "131.5", "GEO")},
        {"one_line", ipar("4", "1", "130.0", "131.5", "")},
        {"one_by_one", ipar("1", "1", "130.0", "131.5", "GEO")},
        {"equal_bounds", ipar("1", "3", "130.0", "130.0", "GEO")},
        {"overflowing_bounds", ipar("4", "3", "-1e308", "1e308", "GEO")},
        {"radar", ipar("1", "3", "130.0", "131.5", "RAD")},
        {"no_east",
         "ImageType = \"FLT\"\nNumPixels = \"4\"\nNumLines = \"3\"\nBytePerLine = \"16\"\n"
         "WestLon = \"130.0\"\nNorthLat = \"35.0\"\nSouthLat = \"34.5\"\n"},
        {"no_bytes", ipar_without("BytePerLine", "GEO")},
        {"west_twice", ipar("4", "3", "130.0", "131.5", "GEO") + "WestLon = \"130.0\"\n"},
        // Eleven WestLon lines and no EastLon make the bounds tally come out right.
        {"west_for_east", ipar_without("EastLon", "GEO") +
                              [] {
                                  std::string ten;
                                  for (int k = 0; k < 10; ++k) ten += "WestLon = \"130.0\"\n";
                                  return ten;
                              }()},
        {"zero_pixels", ipar("0", "3", "130.0", "131.5", "GEO")},
        {"minus_pixels", ipar("-5", "3", "130.0", "131.5", "")},
        {"zero_lines", ipar("4", "0", "130.0", "131.5", "GEO")},
        {"flat_bounds", ipar("4", "3", "130.0", "130.0", "GEO")},
        {"radar_no_bounds", ipar_without("EastLon", "RAD")},
    };
    // Every image name gets the same samples plus its own .ipar beside it. The refusals quote that
    // file as the image name with ".ipar" added.
    for (const auto& p : ipars) {
        write_file(dir + "/" + p.name + ".raw", raw);
        write_file(dir + "/" + p.name + ".raw.ipar", p.text);
    }
}

// Paths are written under {dir}, as every expected text here is. verbose adds -v, which also
// prints the spacing line and the abnormal-termination line on stdout.
std::vector<std::string> run_args(const std::string& image,
                                  const std::string& list = "{dir}/pts.txt", bool verbose = false) {
    std::vector<std::string> args = {"-l", list, "-i", "{dir}/" + image, "-o", "{dir}/out.txt"};
    if (verbose) args.push_back("-v");
    return args;
}

// The refusal, after libtiff's word that the raw image is no TIFF.
std::string spacing_ew(const std::string& image, const std::string& pixels, const std::string& west,
                       const std::string& east) {
    // The numbers come back in the program's own form: "130.0" prints as 130 and "-1e308" as
    // -1e+308. The leading ~ stands for libtiff's text before the refusal.
    return "~{dir}/" + image + ".ipar: can NOT derive GridSpacingEW from NumPixels " + pixels +
           ", WestLon " + west + " and EastLon " + east + "\n";
}

// The refusal of a grid whose size or bounds are missing, repeated or out of range.
std::string no_grid(const std::string& image, const std::string& why) {
    return "~{dir}/" + image + ".ipar: can NOT derive the grid: " + why + "\n";
}

// NorthLat and SouthLat are always those from ipar, so the message quotes 34.5 and 35.
std::string spacing_ns(const std::string& image, const std::string& lines) {
    return "~{dir}/" + image + ".ipar: can NOT derive GridSpacingNS from NumLines " + lines +
           ", SouthLat 34.5 and NorthLat 35\n";
}

// A sitepick command line run by bash, for process substitution and FIFOs.
// The time limit only bounds a reader that would never end (status 124).
std::vector<std::string> shell(const std::string& before, const std::string& list_arg) {
    // bash is needed for <(...) and for "&". list_arg is left unquoted so the shell expands it.
    // exec makes the exit status sitepick's own, or 124 from timeout. The paths are relative, so
    // the run directory must hold the inputs.
    return {"-c", before + "exec timeout 120 '" + std::string(SITEPICK_EXE) + "' -l " + list_arg +
                      " -i flt.tif -o out.txt"};
}

}  // namespace

// From the rows, each case gives its arguments, status, stdout, stderr, the files that must exist
// and those that must not. A refusal exits 255 and leaves no out.txt. In one_by_one both spacings
// fail. Its second message drops its "~" because only one libtiff part comes before it. With
// bounds of ±1e308 the difference overflows to inf and is refused like a zero width.
TEST(SitepickRefusals, ImagesWhosePixelsHaveNoPlace) {
    TempDir dir;
    const std::vector<std::string> no_out = {"{dir}/out.txt"};
    const std::vector<CliCase> rows = {
        {"ipar_one_pixel_wide",
         run_args("one_pixel.raw"),
         255,
         "",
         spacing_ew("one_pixel.raw", "1", "130", "131.5"),
         {},
         no_out},
        {"ipar_one_line_high_no_coord_type",
         run_args("one_line.raw"),
         255,
         "",
         spacing_ns("one_line.raw", "1"),
         {},
         no_out},
        {"ipar_one_by_one",
         run_args("one_by_one.raw"),
         255,
         "",
         spacing_ew("one_by_one.raw", "1", "130", "131.5") +
             spacing_ns("one_by_one.raw", "1").substr(1),
         {},
         no_out},
        {"ipar_zero_over_zero",
         run_args("equal_bounds.raw"),
         255,
         "",
         spacing_ew("equal_bounds.raw", "1", "130", "130"),
         {},
         no_out},
        {"ipar_bounds_overflow",
         run_args("overflowing_bounds.raw"),
         255,
         "",
         spacing_ew("overflowing_bounds.raw", "4", "-1e+308", "1e+308"),
         {},
         no_out},
        {"ipar_refusal_verbose",
         run_args("one_pixel.raw", "{dir}/pts.txt", true),
         255,
         "~Grid spacing (ew/ns)  : inf/0.250000\nProcess terminated abnormally.\n",
         spacing_ew("one_pixel.raw", "1", "130", "131.5"),
         {},
         no_out},
        // Radar grids are not placed by longitude and latitude: each point says so.
        {"ipar_radar_one_pixel_wide",
         run_args("radar.raw"),
         0,
         "a : can NOT specify Lon/Lat for Radar coordinate image\n"
         "b : can NOT specify Lon/Lat for Radar coordinate image\n",
         kLibtiffOnly,
         {"{dir}/out.txt"},
         {}},
        // A radar grid needs no bounds.
        {"ipar_radar_without_bounds",
         run_args("radar_no_bounds.raw"),
         0,
         "a : can NOT specify Lon/Lat for Radar coordinate image\n"
         "b : can NOT specify Lon/Lat for Radar coordinate image\n",
         kLibtiffOnly,
         {"{dir}/out.txt"},
         {}},
        // Size or bounds not all given once: the grid places no point.
        {"ipar_no_east_no_coord_type",
         run_args("no_east.raw"),
         255,
         "",
         no_grid("no_east.raw", "no EastLon value"),
         {},
         no_out},
        {"ipar_no_byte_per_line",
         run_args("no_bytes.raw"),
         255,
         "",
         no_grid("no_bytes.raw", "no BytePerLine value"),
         {},
         no_out},
        {"ipar_west_twice",
         run_args("west_twice.raw"),
         255,
         "",
         no_grid("west_twice.raw", "WestLon given on 2 lines"),
         {},
         no_out},
        {"ipar_west_for_east",
         run_args("west_for_east.raw"),
         255,
         "",
         no_grid("west_for_east.raw", "no EastLon value"),
         {},
         no_out},
        {"ipar_no_grid_verbose",
         run_args("no_east.raw", "{dir}/pts.txt", true),
         255,
         "~Grid spacing (ew/ns)  : 0.000000/0.000000\nProcess terminated abnormally.\n",
         no_grid("no_east.raw", "no EastLon value"),
         {},
         no_out},
        {"ipar_zero_pixels",
         run_args("zero_pixels.raw"),
         255,
         "",
         no_grid("zero_pixels.raw", "NumPixels 0 is out of range"),
         {},
         no_out},
        {"ipar_minus_pixels_no_coord_type",
         run_args("minus_pixels.raw"),
         255,
         "",
         no_grid("minus_pixels.raw", "NumPixels -5 is out of range"),
         {},
         no_out},
        {"ipar_zero_lines",
         run_args("zero_lines.raw"),
         255,
         "",
         no_grid("zero_lines.raw", "NumLines 0 is out of range"),
         {},
         no_out},
        {"ipar_equal_bounds",
         run_args("flat_bounds.raw"),
         255,
         "",
         spacing_ew("flat_bounds.raw", "4", "130", "130"),
         {},
         no_out},
        {"geotiff_scale_zero",
         run_args("flat.tif"),
         255,
         "INVALID GEOREFERENCE (ModelPixelScaleTag MUST BE POSITIVE AND FINITE)\n",
         "",
         {},
         no_out},
        {"geotiff_scale_nan",
         run_args("nanscale.tif"),
         255,
         "INVALID GEOREFERENCE (ModelPixelScaleTag MUST BE POSITIVE AND FINITE)\n",
         "",
         {},
         no_out},
        {"geotiff_tie_point_nan",
         run_args("nantie.tif", "{dir}/pts.txt", true),
         255,
         "~INVALID GEOREFERENCE (ModelTiepointTag MUST GIVE A FINITE ORIGIN)\nProcess terminated "
         "abnormally.\n",
         "",
         {},
         no_out},
        // Then read by the parameter-file route, whose file is missing.
        {"geotiff_key_directory_refused",
         run_args("keys9.tif"),
         255,
         "",
         "{dir}/keys9.tif: cannot load the GeoTIFF key directory\nFile Open Error : "
         "{dir}/keys9.tif.ipar\n",
         {},
         no_out},
        {"list_is_a_folder",
         run_args("flt.tif", "{dir}/folder"),
         255,
         "",
         "File Read Error : {dir}/folder (Is a directory)\n",
         {},
         no_out},
        // A regular file whose first read fails (EIO at address 0).
        {"list_cannot_be_read",
         run_args("flt.tif", "/proc/self/mem"),
         255,
         "",
         "File Read Error : /proc/self/mem\n",
         {},
         no_out},
    };
    // make_inputs is handed over to build the inputs in the case directory.
    run_cli_table(SITEPICK_EXE, rows, dir.path(), make_inputs);
}

// Pipes and FIFOs cannot be rewound, so these lists must still load, here 120000 points. A list
// that is not a regular file is capped at 67108864 bytes. /dev/zero never ends, and 67108865 bytes
// is one over the cap; both are refused. The path bash gives a pipe varies, so the ~ matches it.
// In bad_line, the blank second line is data index 1.
TEST(SitepickRefusals, PointListsThatCannotBeReadTwice) {
    TempDir dir;
    const std::vector<CliCase> rows = {
        {"list_from_a_pipe", shell("", "<(cat pts.txt)"), 0, "", "", {"{dir}/out.txt"}, {}},
        {"list_from_a_fifo",
         shell("cat pts.txt > fifo.txt & ", "fifo.txt"),
         0,
         "",
         "",
         {"{dir}/out.txt"},
         {}},
        // Well over 100,000 points come through a pipe.
        {"long_list_from_a_pipe",
         shell("", "<(yes '130.5 34.75 p' | head -n 120000)"),
         0,
         "",
         "",
         {"{dir}/out.txt"},
         {}},
        {"empty_pipe",
         shell("", "<(true)"),
         255,
         "~ : no valid site position.\n",
         "",
         {},
         {"{dir}/out.txt"}},
        {"bad_line_from_a_pipe",
         shell("", "<(printf '130.5 34.75 a\\n\\n')"),
         255,
         "~,1)\n",
         "",
         {},
         {"{dir}/out.txt"}},
        {"list_never_ends",
         shell("", "/dev/zero"),
         255,
         "",
         "File Read Error : /dev/zero (not a regular file, and longer than 67108864 bytes)\n",
         {},
         {"{dir}/out.txt"}},
        {"pipe_past_the_cap",
         shell("", "<(yes '130.5 34.75 p' | head -c 67108865)"),
         255,
         "",
         "~ (not a regular file, and longer than 67108864 bytes)\n",
         {},
         {"{dir}/out.txt"}},
    };
    run_cli_table("/bin/bash", rows, dir.path(), make_inputs);
}

// The same list through a file and through a pipe, both with -m 2, must give identical tables. The
// check for " a\n" makes sure the file's table holds rows, so the comparison is not between two
// empty tables. out.txt is removed between runs, so the piped run must write it anew.
TEST(SitepickRefusals, PipedListGivesTheTableOfTheFile) {
    TempDir dir;
    make_inputs(dir.path());
    RunResult from_file = run_program(
        SITEPICK_EXE, {"-l", "pts.txt", "-i", "flt.tif", "-o", "out.txt", "-m", "2"}, dir.path());
    ASSERT_EQ(from_file.status, 0) << from_file.out << from_file.err;
    const std::string want = read_file(dir.file("out.txt"));
    ASSERT_NE(want.find(" a\n"), std::string::npos);
    std::remove(dir.file("out.txt").c_str());

    RunResult piped = run_program("/bin/bash", shell("", "<(cat pts.txt) -m 2"), dir.path());
    ASSERT_EQ(piped.status, 0) << piped.out << piped.err;
    EXPECT_EQ(read_file(dir.file("out.txt")), want);
}
