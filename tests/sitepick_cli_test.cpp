// sitepick run as a process: command line, verbose dumps, failing steps and
// the raw-image route against the same image as a GeoTIFF.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sitepick.h"
#include "sitepick_fixtures.h"
#include "testsupport.h"

using namespace testsupport;
namespace fx = sitepick_fixtures;

namespace {

// Expected stdout of every refused command line. The rows print it whole, sometimes after a
// one-line reason, so any change to the program's help text must be copied here character for
// character.
const std::string kUsage =
    "sitepick ver.20240604(prov_ver) :\n"
    "get data at user specified points from sar image.\n"
    "Usage : sitepick -l list_points -i sar_image -o output_file [-m method] [-v] [-h]\n"
    "\t --- required ---\n"
    "\t -l, --lst list_points : bl list\n"
    "\t                       : (format) lon lat comment(site_no etc)\n"
    "\t -i, --inp sar_image   : SAR image data (geotiff)\n"
    "\t                       : (supproted data type is Float32,num of Band is 1)\n"
    "\t -o, --out output_file : output file name\n"
    "\t --- optionally ---\n"
    "\t -m, --method num      : method to get data\n"
    "\t                       : (0:nearest neighbor[default], 1:mean, 2:bilinear)\n"
    "\t -v                    : verbose mode\n"
    "\t -h                   : print this message\n";

// Last stdout line of a verbose run that fails after its parameter dump; the failing rows expect
// it right after the step's own message.
const std::string kAbnormal = "Process terminated abnormally.\n";

// Three points: inside, 0.7 pixel east of the last pixel, far away.
const std::string kPoints =
    "# lon lat name\n"
    "130.125 34.8125 interior\n"
    "131.85 34.75 east edge\n"
    "140 35 far away\n";

// Nearest sampling leaves two of the three points unplaced. The east edge point lies at pixel
// (131.85 - 130) / 0.5 = 3.7, which rounds to 4, past the last pixel 3. The far point lies outside
// the grid altogether. The messages come in the list file's order.
const std::string kOutOfRange =
    "[Error] out of range (east edge)\n[Error] out of range (far away)\n";

// Header of a one-value table. kNearestFlt, kBilinearFlt and the radar case share it; the
// two-value FCX table in VerboseDumpRawRoute spells out its own.
const std::string kTableHeadFlt =
    "# input_pos(x,y) pos(nr,na) (left-top in the Mean/Blilinear) result(val) input_comment\n";

// Nearest on the FLT fixture: (0, 1) for the interior point; the others unplaced.
const std::string kNearestFlt = "# Method=0 (0:Nearest neighbor, 1:Mean, 2:Bilinear)\n" +
                                kTableHeadFlt +
                                "130.12500000  34.81250000     1     2   16.00000000 interior\n"
                                "131.85000000  34.75000000     0     0  -9999.00000000 east edge\n"
                                "140.00000000  35.00000000     0     0  -9999.00000000 far away\n";

// Bilinear: 15.3125 in cell (0, 0); the east edge point from the last column.
const std::string kBilinearFlt = "# Method=2 (0:Nearest neighbor, 1:Mean, 2:Bilinear)\n" +
                                 kTableHeadFlt +
                                 "130.12500000  34.81250000     1     1   15.31250000 interior\n"
                                 "131.85000000  34.75000000     4     2  128.00000000 east edge\n"
                                 "140.00000000  35.00000000     0     0  -9999.00000000 far away\n";

// Copies the floats' bytes in host byte order. The .ipar texts written beside these raw files
// carry no Endian line, so the reader's default byte order decides how they are read back.
std::string floats_as_bytes(const std::vector<float>& v) {
    return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float));
}

std::string ipar_text(const char* type, int byte_per_line, const char* coord = "GEO") {
    return std::string("# image parameters\n") + "ProcType = \"L11\"\n" + "ImageType = \"" + type +
           "\"\n" + "NumPixels = \"4\"\n" + "NumLines = \"3\"\n" + "BytePerLine = \"" +
           std::to_string(byte_per_line) + "\"\n" + "WestLon = \"130.0\"\n" +
           "EastLon = \"131.5\"\n" + "NorthLat = \"35.0\"\n" + "SouthLat = \"34.5\"\n" +
           "CoordSysType = \"" + coord + "\"\n";
}

// Every fixture the command-line rows use, written fresh before each row.
void make_inputs(const std::string& dir) {
    // pts.txt feeds nearly every run; empty.txt holds only a comment line, so it yields no site at
    // all.
    write_file(dir + "/pts.txt", kPoints);
    write_file(dir + "/empty.txt", "# nothing here\n");
    // The GeoTIFFs share grid_spec's geometry: flt has one component, fcx two pixel-interleaved
    // ones (planar 1), and rmg two separate planes (planar 2).
    ASSERT_TRUE(write_tiff(dir + "/flt.tif", fx::grid_spec(1, 1), fx::flt_samples()));
    ASSERT_TRUE(write_tiff(dir + "/fcx.tif", fx::grid_spec(2, 1), fx::fcx_samples()));
    ASSERT_TRUE(write_tiff(dir + "/rmg.tif", fx::grid_spec(2, 2), fx::rmg_planes()));
    // Same samples, but declared as 64 bits per sample; this is the image the program refuses as
    // not Float32.
    TiffSpec f64 = fx::grid_spec(1, 1);
    f64.bits = 64;
    ASSERT_TRUE(write_tiff(dir + "/f64.tif", f64, fx::flt_samples()));

    // Raw twins of the GeoTIFFs. rmg.raw stores each line as band 1's line then band 2's, so it
    // uses rmg_raw_lines rather than the plane order of rmg_planes.
    write_file(dir + "/flt.raw", floats_as_bytes(fx::flt_samples()));
    write_file(dir + "/flt.raw.ipar", ipar_text("FLT", 16));
    write_file(dir + "/fcx.raw", floats_as_bytes(fx::fcx_samples()));
    write_file(dir + "/fcx.raw.ipar", ipar_text("FCX", 32));
    write_file(dir + "/rmg.raw", floats_as_bytes(fx::rmg_raw_lines()));
    write_file(dir + "/rmg.raw.ipar", ipar_text("RMG", 32));

    // Same data as flt.raw, but its ipar declares radar coordinates, so no point can be placed by
    // longitude and latitude.
    write_file(dir + "/rad.raw", floats_as_bytes(fx::flt_samples()));
    write_file(dir + "/rad.raw.ipar", ipar_text("FLT", 16, "RAD"));
    // A valid ipar of type SCX, which the program refuses to sample.
    write_file(dir + "/scx.raw", floats_as_bytes(fx::fcx_samples()));
    write_file(dir + "/scx.raw.ipar", ipar_text("SCX", 32));
    // An ipar with sizes but no ImageType line, so the type stays at its default.
    write_file(dir + "/notype.raw", floats_as_bytes(fx::flt_samples()));
    write_file(dir + "/notype.raw.ipar", "NumPixels = \"4\"\nNumLines = \"3\"\n");
    // An ipar whose type word matches none of the known ones, so reading the ipar itself fails.
    write_file(dir + "/xyz.raw", floats_as_bytes(fx::flt_samples()));
    write_file(dir + "/xyz.raw.ipar", ipar_text("XYZ", 16));
    // 47 bytes where 3 lines of 16 bytes need 48, so reading the data fails.
    write_file(dir + "/short.raw", floats_as_bytes(fx::flt_samples()).substr(0, 47));
    write_file(dir + "/short.raw.ipar", ipar_text("FLT", 16));
}

// Builds a complete short-option command line. "{dir}" stays literal until run_in or run_cli_table
// puts the temporary folder's path in its place.
std::vector<std::string> args_of(const std::string& image, const std::string& method = "0") {
    return {"-l", "{dir}/pts.txt", "-i", "{dir}/" + image, "-o", "{dir}/out.txt", "-m", method};
}

// Rebuilds the block that -v prints before any file is opened, in the order list, image, output,
// method; paths appear as given on the command line.
std::string param_dump(const std::string& list, const std::string& image, const std::string& out,
                       int method) {
    std::string dump = "--- (input parameter) ---------------\n";
    dump += "BL/RA list file   : " + list + "\n";
    dump += "input data file   : " + image + "\n";
    dump += "output file name  : " + out + "\n";
    dump += "method to get data: " + std::to_string(method);
    dump += " (0:nearest neighbor,1:mean,2:bilinear)\n";
    dump += "-------------------------------------\n";
    return dump;
}

// Puts the folder's path into every argument, then starts the program with that folder as working
// directory and env added to its environment. args is taken by value, so the caller's vector keeps
// its placeholders.
RunResult run_in(const TempDir& dir, std::vector<std::string> args,
                 const std::vector<std::string>& env = {}) {
    // The substitution runs before the call, so arguments that already hold a real path pass
    // through unchanged.
    for (auto& a : args) a = replace_all(a, "{dir}", dir.path());
    return run_program(SITEPICK_EXE, args, dir.path(), env);
}

}  // namespace

// Each row must end with status 255 (the exit value -1 seen through the 8-bit status), the usage
// text on stdout and no out.txt. make_inputs rewrites the fixtures before each row.
TEST(SitepickCli, RefusedCommandLines) {
    TempDir dir;
    const std::string usage = kUsage;
    // 111 pairs of -l, with neither -i nor -o given.
    std::vector<std::string> many_l;
    for (int k = 0; k < 111; ++k) {
        many_l.push_back("-l");
        many_l.push_back("{dir}/pts.txt");
    }
    // Eleven -l options and one -o, with -i never given.
    std::vector<std::string> eleven_l_one_o;
    for (int k = 0; k < 11; ++k) {
        eleven_l_one_o.push_back("-l");
        eleven_l_one_o.push_back("{dir}/pts.txt");
    }
    eleven_l_one_o.push_back("-o");
    eleven_l_one_o.push_back("{dir}/out.txt");
    // One -l and eleven -i, with -o never given.
    std::vector<std::string> one_l_eleven_i = {"-l", "{dir}/pts.txt"};
    for (int k = 0; k < 11; ++k) {
        one_l_eleven_i.push_back("-i");
        one_l_eleven_i.push_back("{dir}/flt.tif");
    }
    // 1100 characters of file name after the folder, more than the path field holds, so the row
    // expects "path is too long" on stderr.
    const std::string long_path = "{dir}/" + std::string(1100, 'p');
    // Each refused row asserts the table file is absent afterwards.
    const std::vector<std::string> no_out = {"{dir}/out.txt"};
    // The rows cover help requests (even beside an otherwise complete line) and -m values outside
    // 0..2, including one beyond int's range that is still echoed as typed. They also cover a
    // required option missing or repeated, getopt's own complaints (unknown option, missing
    // argument, an argument to --verbose) and an overlong path. Rows with a reason expect it on
    // stdout just before the usage text.
    const std::vector<CliCase> rows = {
        {"no arguments", {}, 255, usage, "", {}, no_out},
        {"help alone", {"-h"}, 255, usage, "", {}, no_out},
        {"long help", {"--help"}, 255, usage, "", {}, no_out},
        {"help with a complete line",
         {"-l", "{dir}/pts.txt", "-i", "{dir}/flt.tif", "-o", "{dir}/out.txt", "-h"},
         255,
         usage,
         "",
         {},
         no_out},
        {"method 3",
         args_of("flt.tif", "3"),
         255,
         "3 : invalid -m option. available value:0/1/2\n" + usage,
         "",
         {},
         no_out},
        {"method -1",
         args_of("flt.tif", "-1"),
         255,
         "-1 : invalid -m option. available value:0/1/2\n" + usage,
         "",
         {},
         no_out},
        {"method beyond int",
         args_of("flt.tif", "4294967296"),
         255,
         "4294967296 : invalid -m option. available value:0/1/2\n" + usage,
         "",
         {},
         no_out},
        {"missing -o", {"-l", "{dir}/pts.txt", "-i", "{dir}/flt.tif"}, 255, usage, "", {}, no_out},
        {"missing -l", {"-i", "{dir}/flt.tif", "-o", "{dir}/out.txt"}, 255, usage, "", {}, no_out},
        {"-l twice beside the others",
         {"-l", "{dir}/pts.txt", "-l", "{dir}/pts.txt", "-i", "{dir}/flt.tif", "-o",
          "{dir}/out.txt"},
         255,
         usage,
         "",
         {},
         no_out},
        // Weights that add up to 111 with one option never given.
        {"eleven -l and one -o", eleven_l_one_o, 255, usage, "", {}, no_out},
        {"one -l and eleven -i", one_l_eleven_i, 255, usage, "", {}, no_out},
        {"111 times -l", many_l, 255, usage, "", {}, no_out},
        {"unknown option",
         {"-x", "-l", "{dir}/pts.txt", "-i", "{dir}/flt.tif", "-o", "{dir}/out.txt"},
         255,
         usage,
         "~invalid option",
         {},
         no_out},
        {"missing argument",
         {"-i", "{dir}/flt.tif", "-o", "{dir}/out.txt", "-l"},
         255,
         usage,
         "~requires an argument",
         {},
         no_out},
        {"argument to --verbose",
         {"--verbose=1", "-l", "{dir}/pts.txt", "-i", "{dir}/flt.tif", "-o", "{dir}/out.txt"},
         255,
         usage,
         "~doesn't allow an argument",
         {},
         no_out},
        {"path longer than its field",
         {"-l", long_path, "-i", "{dir}/flt.tif", "-o", "{dir}/out.txt"},
         255,
         usage,
         "~path is too long",
         {},
         no_out},
    };
    // Runs every row against SITEPICK_EXE in the temporary folder, where the rows' "{dir}"
    // placeholders are expanded.
    run_cli_table(SITEPICK_EXE, rows, dir.path(), make_inputs);
}

// Every accepted spelling must give status 0, an empty stderr and the same table as the short
// form. The spellings are long options with = or a separate argument, prefixes such as --ls and
// --meth, operands mixed among the options, a non-numeric -m read as 0, and repeated -m options.
TEST(SitepickCli, AcceptedForms) {
    TempDir dir;
    make_inputs(dir.path());
    const struct {
        const char* name;
        std::vector<std::string> args;
        // Points at the expected table; comparing the pointer with &kNearestFlt also selects the
        // expected stdout.
        const std::string* table;
    } rows[] = {
        {"short", args_of("flt.tif", "2"), &kBilinearFlt},
        {"long with =",
         {"--lst={dir}/pts.txt", "--inp={dir}/flt.tif", "--out={dir}/out.txt", "--method=2"},
         &kBilinearFlt},
        {"long, separate arguments",
         {"--lst", "{dir}/pts.txt", "--inp", "{dir}/flt.tif", "--out", "{dir}/out.txt", "--method",
          "2"},
         &kBilinearFlt},
        {"prefixes",
         {"--ls={dir}/pts.txt", "--in", "{dir}/flt.tif", "--o={dir}/out.txt", "--meth=2"},
         &kBilinearFlt},
        {"operands anywhere",
         {"before", "-l", "{dir}/pts.txt", "between", "-i", "{dir}/flt.tif", "-o", "{dir}/out.txt",
          "-m", "2", "after"},
         &kBilinearFlt},
        {"method x is 0", args_of("flt.tif", "x"), &kNearestFlt},
        {"no -m is 0",
         {"-l", "{dir}/pts.txt", "-i", "{dir}/flt.tif", "-o", "{dir}/out.txt"},
         &kNearestFlt},
        {"later -m wins",
         {"-m", "1", "-l", "{dir}/pts.txt", "-m", "2", "-i", "{dir}/flt.tif", "-o",
          "{dir}/out.txt"},
         &kBilinearFlt},
    };
    for (const auto& row : rows) {
        // Removes the previous row's table, so a run that writes nothing can't pass on a stale
        // file.
        remove(dir.file("out.txt").c_str());
        const RunResult r = run_in(dir, row.args);
        // The row name and both streams are printed on failure to show which spelling went wrong.
        EXPECT_EQ(r.status, 0) << row.name << "\n" << r.out << r.err;
        // Bilinear still reaches the east edge point from the last column.
        EXPECT_EQ(r.out,
                  row.table == &kNearestFlt ? kOutOfRange : "[Error] out of range (far away)\n")
            << row.name;
        EXPECT_EQ(r.err, "") << row.name;
        // The whole table must match byte for byte, header and number widths included.
        EXPECT_EQ(read_file(dir.file("out.txt")), *row.table) << row.name;
    }
    // With POSIXLY_CORRECT the first operand ends the options.
    const RunResult posix =
        run_in(dir, {"op", "-l", "{dir}/pts.txt", "-i", "{dir}/flt.tif", "-o", "{dir}/out.txt"},
               {"POSIXLY_CORRECT=1"});
    // GNU getopt stops at "op" under POSIXLY_CORRECT, so -l, -i and -o are never read. The
    // required options then count as missing, which gives the refusal status.
    EXPECT_EQ(posix.status, 255);
    // No reason line precedes the usage text here, unlike the invalid -m rows.
    EXPECT_EQ(posix.out, kUsage);
}

// The GeoTIFF route prints the parameter dump, the TIFF check and the grid in the ipar dump's
// layout, but no ProcType line and no "reading data" line. Only the far point is refused, because
// bilinear reaches the east edge point.
TEST(SitepickCli, VerboseDumpGeoTiffRoute) {
    TempDir dir;
    make_inputs(dir.path());
    const std::string d = dir.path();
    const RunResult r = run_in(dir, {"-v", "-l", "{dir}/pts.txt", "-i", "{dir}/flt.tif", "-o",
                                     "{dir}/out.txt", "-m", "2"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The spacing 0.500000/0.250000 comes from grid_spec's scale, not from any ipar file.
    EXPECT_EQ(r.out, param_dump(d + "/pts.txt", d + "/flt.tif", d + "/out.txt", 2) + d +
                         "/flt.tif: check geotiff or not ...\n" + d +
                         "/flt.tif: geotiff format\n"
                         "--- grid info from ipar ---\n"
                         "ImageType   : 0 (0:FLT,1:RMG,2:FCX,3:SCX,4:UCH,5:SHT,6:USH)\n"
                         "CoordSysType: 1 (0:RAD,1:GEO)\n"
                         "BytePerLine : 16\n"
                         "NumPixels   : 4\n"
                         "NumLines    : 3\n"
                         "East/West/South/North : 131.500000/130.000000/34.500000/35.000000\n"
                         "Grid spacing (ew/ns)  : 0.500000/0.250000\n"
                         "[Error] out of range (far away)\n"
                         "Process finished.\n");
    // The verbose dump goes to stdout only; the table is the same as without -v.
    EXPECT_EQ(read_file(dir.file("out.txt")), kBilinearFlt);
}

// Mixes --verbose into the middle of the options and gives no -m, so the dump shows method 0. The
// raw file first fails the TIFF check, and the reader then turns to fcx.raw.ipar.
TEST(SitepickCli, VerboseDumpRawRoute) {
    TempDir dir;
    make_inputs(dir.path());
    const std::string d = dir.path();
    const RunResult r = run_in(
        dir, {"-l", "{dir}/pts.txt", "--verbose", "-i", "{dir}/fcx.raw", "-o", "{dir}/out.txt"});
    EXPECT_EQ(r.status, 0);
    // Opening the raw file as a TIFF makes libtiff write its complaint to stderr, yet the run
    // still succeeds.
    EXPECT_NE(r.err.find("Not a TIFF"), std::string::npos) << r.err;  // libtiff's own report
    // The raw route adds the ipar's path, its ProcType line and a "reading data" line to what the
    // GeoTIFF route prints.
    EXPECT_EQ(r.out, param_dump(d + "/pts.txt", d + "/fcx.raw", d + "/out.txt", 0) + d +
                         "/fcx.raw: check geotiff or not ...\n" + d +
                         "/fcx.raw: not geotiff format and must be FLT/RMG/FCX. require " + d +
                         "/fcx.raw.ipar.\n" + d +
                         "/fcx.raw.ipar: read ipar file ...\n"
                         "--- grid info from ipar ---\n"
                         "ProcType    : L11\n"
                         "ImageType   : 2 (0:FLT,1:RMG,2:FCX,3:SCX,4:UCH,5:SHT,6:USH)\n"
                         "CoordSysType: 1 (0:RAD,1:GEO)\n"
                         "BytePerLine : 32\n"
                         "NumPixels   : 4\n"
                         "NumLines    : 3\n"
                         "East/West/South/North : 131.500000/130.000000/34.500000/35.000000\n"
                         "Grid spacing (ew/ns)  : 0.500000/0.250000\n" +
                         d + "/fcx.raw: reading data ..\n" + kOutOfRange + "Process finished.\n");
    EXPECT_EQ(read_file(dir.file("out.txt")),
              "# Method=0 (0:Nearest neighbor, 1:Mean, 2:Bilinear)\n"
              "# input_pos(x,y) pos(nr,na) (left-top in the Mean/Blilinear) result(val0,val1) "
              "input_comment\n"
              "130.12500000  34.81250000     1     2   16.00000000 1010.00000000 interior\n"
              "131.85000000  34.75000000     0     0  -9999.00000000 -9999.00000000 east edge\n"
              "140.00000000  35.00000000     0     0  -9999.00000000 -9999.00000000 far away\n");
}

// Each raw file and its GeoTIFF must give identical stdout and tables under every method. This
// ties the raw reader's layout (pixel-interleaved FCX, line-interleaved RMG) to the TIFF reader's.
TEST(SitepickCli, RawImagesSampleLikeTheSameGeoTiff) {
    TempDir dir;
    make_inputs(dir.path());
    const struct {
        const char* tif;
        const char* raw;
    } pairs[] = {{"flt.tif", "flt.raw"}, {"fcx.tif", "fcx.raw"}, {"rmg.tif", "rmg.raw"}};
    for (const auto& pair : pairs) {
        for (const char* method : {"0", "1", "2"}) {
            // Names the pair and method in any failure inside this iteration.
            SCOPED_TRACE(std::string(pair.raw) + " method " + method);
            const RunResult a =
                run_in(dir, {"-l", "{dir}/pts.txt", "-i", std::string("{dir}/") + pair.tif, "-o",
                             "{dir}/from_tif.txt", "-m", method});
            const RunResult b =
                run_in(dir, {"-l", "{dir}/pts.txt", "-i", std::string("{dir}/") + pair.raw, "-o",
                             "{dir}/from_raw.txt", "-m", method});
            // Both runs write different table files, so one run can't overwrite the other's result
            // before the compare.
            EXPECT_EQ(a.status, 0);
            EXPECT_EQ(b.status, 0);
            EXPECT_EQ(a.out, b.out);
            const std::string tif_table = read_file(dir.file("from_tif.txt"));
            // Two empty tables would match trivially, so the GeoTIFF table must have content.
            EXPECT_FALSE(tif_table.empty());
            EXPECT_EQ(read_file(dir.file("from_raw.txt")), tif_table);
        }
    }
    // And both carry the hand-worked bilinear values.
    const RunResult r = run_in(dir, args_of("flt.raw", "2"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir.file("out.txt")), kBilinearFlt);
}

// With CoordSysType RAD, the program reports every point by its comment on stdout. It writes a row
// with position 0 0 and -9999 for each point, and still exits 0.
TEST(SitepickCli, RadarCoordinatesListEveryPointWithoutValue) {
    TempDir dir;
    make_inputs(dir.path());
    const RunResult r = run_in(dir, args_of("rad.raw", "1"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "interior : can NOT specify Lon/Lat for Radar coordinate image\n"
              "east edge : can NOT specify Lon/Lat for Radar coordinate image\n"
              "far away : can NOT specify Lon/Lat for Radar coordinate image\n");
    // The header keeps method 1 even though no value is sampled.
    EXPECT_EQ(read_file(dir.file("out.txt")),
              "# Method=1 (0:Nearest neighbor, 1:Mean, 2:Bilinear)\n" + kTableHeadFlt +
                  "130.12500000  34.81250000     0     0  -9999.00000000 interior\n"
                  "131.85000000  34.75000000     0     0  -9999.00000000 east edge\n"
                  "140.00000000  35.00000000     0     0  -9999.00000000 far away\n");
}

// Every failing step gives status 255, and the rows fix which stream carries each message. All
// rows but the missing-folder one also assert that no out.txt exists.
TEST(SitepickCli, FailingStepsEndTheRun) {
    TempDir dir;
    // Rows whose expected stderr is only libtiff's complaint about the raw file.
    const std::string not_tiff = "~Not a TIFF";
    const std::vector<std::string> no_out = {"{dir}/out.txt"};
    // A missing list file is reported on stderr and an empty list on stdout, and a 64-bit TIFF is
    // refused by its sample format. A missing image sends the program to its .ipar, and ipar
    // problems or a short raw file end the run. The missing-folder row shows that points are
    // sampled, with their out-of-range lines, before the table file is opened.
    const std::vector<CliCase> rows = {
        {"list missing",
         {"-l", "{dir}/none.txt", "-i", "{dir}/flt.tif", "-o", "{dir}/out.txt"},
         255,
         "",
         "File Open Error : {dir}/none.txt\n",
         {},
         no_out},
        {"list without points",
         {"-l", "{dir}/empty.txt", "-i", "{dir}/flt.tif", "-o", "{dir}/out.txt"},
         255,
         "{dir}/empty.txt : no valid site position.\n",
         "",
         {},
         no_out},
        {"not Float32",
         args_of("f64.tif"),
         255,
         "INVALID DATA FORMAT (MUST BE FLOAT32)\n",
         "",
         {},
         no_out},
        {"no image and no ipar",
         args_of("nofile.tif"),
         255,
         "",
         "~File Open Error : {dir}/nofile.tif.ipar\n",
         {},
         no_out},
        {"bad ImageType in ipar",
         args_of("xyz.raw"),
         255,
         "",
         "~XYZ is NOT available ImageType.\n",
         {},
         no_out},
        {"SCX refused",
         args_of("scx.raw"),
         255,
         "",
         "~{dir}/scx.raw is not suppoted image type.\nSupported image type are FLT/RMG/FCX\n",
         {},
         no_out},
        {"no ImageType",
         args_of("notype.raw"),
         255,
         "",
         "~{dir}/notype.raw is not suppoted image type.\nSupported image type are FLT/RMG/FCX\n",
         {},
         no_out},
        {"raw file too short",
         args_of("short.raw"),
         255,
         "",
         "~{dir}/short.raw: read error happened.\n",
         {},
         no_out},
        {"table folder missing",
         {"-l", "{dir}/pts.txt", "-i", "{dir}/flt.tif", "-o", "{dir}/no/out.txt"},
         255,
         kOutOfRange,
         "File Open Error : {dir}/no/out.txt\n{dir}/no/out.txt: No such file or directory\n",
         {},
         {}},
        {"verbose failure closes the dump",
         {"-v", "-l", "{dir}/empty.txt", "-i", "{dir}/flt.tif", "-o", "{dir}/out.txt"},
         255,
         param_dump("{dir}/empty.txt", "{dir}/flt.tif", "{dir}/out.txt", 0) +
             "{dir}/empty.txt : no valid site position.\n" + kAbnormal,
         "",
         {},
         no_out},
        {"verbose SCX",
         {"-v", "-l", "{dir}/pts.txt", "-i", "{dir}/scx.raw", "-o", "{dir}/out.txt"},
         255,
         "~Grid spacing (ew/ns)  : 0.500000/0.250000\n" + kAbnormal,
         not_tiff,
         {},
         no_out},
    };
    // Each row gets freshly written fixtures from make_inputs.
    run_cli_table(SITEPICK_EXE, rows, dir.path(), make_inputs);

    // ".ipar" would overflow the path field: a clear message and -1.
    make_inputs(dir.path());
    // Builds an absolute image path of exactly 1019 characters; adding the five characters of
    // ".ipar" brings the ipar path to 1024.
    std::string image = dir.path() + "/";
    image += std::string(1019 - image.size(), 'q');
    ASSERT_EQ(image.size(), 1019u);
    // image already holds a real path, so run_in's substitution leaves it as it is.
    const RunResult r = run_in(dir, {"-l", "{dir}/pts.txt", "-i", image, "-o", "{dir}/out.txt"});
    EXPECT_EQ(r.status, 255);
    // The refusal comes before any step prints to stdout, and no table is written.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("path is too long"), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(dir.file("out.txt")));
}

// Calls parse_options in the same process, on an argv built from the strings' own buffers and
// ended by a null pointer as getopt expects. A successful parse prints nothing and fills the
// record: --meth and --inp resolve by prefix, and -v sets verbose to 1.
TEST(SitepickParseOptions, FillsTheRecord) {
    std::vector<std::string> args = {"sitepick", "--meth=1",    "-l", "a.txt",
                                     "-v",       "--inp=b.tif", "-o", "c.txt"};
    std::vector<char*> argv;
    // &a[0] yields a writable char* into each string, so args must outlive argv.
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    Options o;
    testing::internal::CaptureStdout();
    // argc excludes the null pointer pushed at the end.
    const int status = parse_options(static_cast<int>(args.size()), argv.data(), &o);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(status, 0);
    EXPECT_STREQ(o.list_path, "a.txt");
    EXPECT_STREQ(o.image_path, "b.tif");
    EXPECT_STREQ(o.out_path, "c.txt");
    EXPECT_EQ(o.method, 1);
    EXPECT_EQ(o.verbose, 1);

    // A second parse in the same process starts afresh.
    std::vector<std::string> args2 = {"sitepick", "-l", "a.txt", "-i", "b.tif", "-o", "c.txt"};
    std::vector<char*> argv2;
    for (auto& a : args2) argv2.push_back(&a[0]);
    argv2.push_back(nullptr);
    // o still holds the first parse's values. method and verbose returning to 0 shows that
    // parse_options resets the record and restarts its scan of argv itself.
    ASSERT_EQ(parse_options(static_cast<int>(args2.size()), argv2.data(), &o), 0);
    EXPECT_EQ(o.method, 0);
    EXPECT_EQ(o.verbose, 0);
}
