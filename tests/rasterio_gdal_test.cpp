// Rasters as GDAL writes them, run through spanshift, trendfix and sitepick:
// the outputs (and the model image) keep what GDAL sees of the input (CRS,
// geotransform, nodata, compression, predictor, layout), nodata pixels stay
// nodata, and no program prints a warning on the way.
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "testsupport.h"

using namespace testsupport;

namespace {

constexpr uint32_t kWidth = 4;
constexpr uint32_t kHeight = 3;

// One file that gdal_translate makes from a base raster.
struct GdalCase {
    const char* name;
    int bands;                         // 1, or 2 as complex pairs or planes
    const char* nodata;                // "" (no tag), "-9999" or "nan"
    std::vector<std::string> options;  // further gdal_translate options
    double west, north, step;          // -a_ullr of the 4 x 3 pixels
};

const GdalCase kCases[] = {
    {"epsg4326", 1, "", {"-a_srs", "EPSG:4326"}, 130.0, 35.75, 0.25},
    {"epsg4301_deflate_pred3",
     1,
     "-9999",
     {"-a_srs", "EPSG:4301", "-co", "COMPRESS=DEFLATE", "-co", "PREDICTOR=3"},
     139.5,
     36.0,
     0.125},
    {"epsg6668_lzw_pred2",
     1,
     "nan",
     {"-a_srs", "EPSG:6668", "-co", "COMPRESS=LZW", "-co", "PREDICTOR=2"},
     140.0,
     38.5,
     0.5},
    {"epsg32654_zstd",
     1,
     "-9999",
     {"-a_srs", "EPSG:32654", "-co", "COMPRESS=ZSTD"},
     500000.0,
     3960000.0,
     250.0},
    {"no_crs", 1, "", {}, 130.0, 35.75, 0.25},
    {"no_crs_nodata", 1, "-9999", {}, 130.0, 35.75, 0.25},
    {"strips_of_two_lines",
     1,
     "-9999",
     {"-a_srs", "EPSG:4301", "-co", "BLOCKYSIZE=2", "-co", "COMPRESS=DEFLATE", "-co",
      "PREDICTOR=2"},
     139.5,
     36.0,
     0.125},
    {"two_bands_band_interleaved",
     2,
     "-9999",
     {"-a_srs", "EPSG:4326", "-co", "INTERLEAVE=BAND", "-co", "COMPRESS=LZW"},
     130.0,
     35.75,
     0.25},
    {"two_bands_pixel_interleaved", 2, "nan", {"-a_srs", "EPSG:4301"}, 139.5, 36.0, 0.125},
};

// The base rasters, pixel by pixel. N stands for the nodata value (-9999, or
// NaN for a "nan" tag); a file without the tag holds -9999 there as a value.
// The second band has N where the first has, and once where the first is valid.
std::vector<float> first_band(float n) {
    return {1.5f, n, 0.0f, 3.0f, 2.5f, 4.0f, n, -1.0f, 7.0f, -0.0f, 8.5f, n};
}
std::vector<float> second_band(float n) {
    return {10.5f, n, 12.0f, n, 14.0f, 15.0f, n, 0.0f, 18.0f, 19.0f, 20.0f, n};
}

bool write_base(const std::string& path, int bands, float n) {
    TiffSpec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.geokeys = false;
    std::vector<float> samples = first_band(n);
    if (bands == 2) {
        const std::vector<float> second = second_band(n);
        spec.samples_per_pixel = 2;
        spec.extra_samples = {0};
        samples.clear();
        for (size_t p = 0; p < second.size(); p++) {
            samples.push_back(first_band(n)[p]);
            samples.push_back(second[p]);
        }
    }
    return write_tiff(path, spec, samples);
}

std::string fmt(double v) {
    std::ostringstream s;
    s.precision(17);
    s << v;
    return s.str();
}

// A run of a GDAL tool whose output names the file: the name is replaced, so
// that what two files show can be compared.
RunResult run_tool(const std::string& tool, std::vector<std::string> args,
                   const std::string& file) {
    args.push_back(file);
    RunResult r = run_program(tool, args);
    r.out = replace_all(r.out, file, "FILE");
    r.err = replace_all(r.err, file, "FILE");
    return r;
}

// A file's samples as pixel p's component c, whatever its planar configuration.
struct Samples {
    TiffContents c;
    float at(size_t p, int comp) const {
        const size_t pixels = static_cast<size_t>(c.width) * c.height;
        return c.planar == 2 ? c.samples[comp * pixels + p] : c.samples[p * c.spp + comp];
    }
};

bool is_nodata(const GdalCase& g, float v) {
    const std::string nd = g.nodata;
    if (nd == "nan") return std::isnan(v);
    return !nd.empty() && v == -9999.0f;
}

void expect_sample(float got, float want, const std::string& what) {
    if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << what << ": " << got;
    } else {
        EXPECT_EQ(float_bits(got), float_bits(want)) << what << ": " << got << " for " << want;
    }
}

// What GDAL sees of a file: gdalinfo (CRS, geotransform, nodata, image
// structure with compression, predictor and interleaving, bands and blocks)
// and gdalsrsinfo, with the file's name taken out.
struct GdalView {
    RunResult info;
    RunResult srs;
};

GdalView gdal_view(const std::string& gdalinfo, const std::string& gdalsrsinfo,
                   const std::string& file) {
    return {run_tool(gdalinfo, {}, file), run_tool(gdalsrsinfo, {"-o", "wkt"}, file)};
}

// An output must show GDAL the input's picture, without a warning.
void expect_same_view(const GdalView& out, const GdalView& in) {
    ASSERT_EQ(out.info.status, 0) << out.info.err;
    EXPECT_EQ(out.info.err, "");
    EXPECT_EQ(out.info.out, in.info.out);
    EXPECT_EQ(out.srs.status, in.srs.status);
    EXPECT_EQ(out.srs.out, in.srs.out);
    EXPECT_EQ(out.srs.err, in.srs.err);
}

// Predictor 1 and no predictor tag are the same to every reader.
int predictor_of(const TiffContents& c) {
    return c.has_predictor ? c.predictor : 1;
}

TEST(GdalFiles, OutputsKeepWhatGdalSeesAndNodataStaysNodata) {
    const std::string gdal_translate = find_program("gdal_translate");
    const std::string gdalinfo = find_program("gdalinfo");
    const std::string gdalsrsinfo = find_program("gdalsrsinfo");
    // CI installs gdal-bin; the skip is only for machines without it.
    if (gdal_translate.empty() || gdalinfo.empty() || gdalsrsinfo.empty())
        GTEST_SKIP() << "gdal-bin not installed";

    // This process reads the files with libtiff for their samples, without
    // registering GDAL's tags: its own warnings about them are not the programs'.
    TIFFSetWarningHandler(nullptr);
    TempDir dir;
    write_file(dir.file("plane.par"), "# plane\n1 0 0\n");
    for (const GdalCase& g : kCases) {
        SCOPED_TRACE(g.name);
        const std::string nd = g.nodata;
        const float n = nd == "nan" ? std::nanf("") : -9999.0f;
        const std::string base = dir.file(std::string(g.name) + "_base.tif");
        const std::string in = dir.file(std::string(g.name) + ".tif");
        ASSERT_TRUE(write_base(base, g.bands, n));
        std::vector<std::string> args = g.options;
        const double east = g.west + kWidth * g.step;
        const double south = g.north - kHeight * g.step;
        args.insert(args.end(),
                    {"-q", "-a_ullr", fmt(g.west), fmt(g.north), fmt(east), fmt(south)});
        if (!nd.empty()) args.insert(args.end(), {"-a_nodata", nd});
        args.insert(args.end(), {base, in});
        const RunResult made = run_program(gdal_translate, args);
        ASSERT_EQ(made.status, 0) << made.err;
        Samples input;
        ASSERT_TRUE(read_tiff(in, &input.c));
        const GdalView view = gdal_view(gdalinfo, gdalsrsinfo, in);
        ASSERT_EQ(view.info.status, 0) << view.info.err;
        const size_t pixels = kWidth * kHeight;

        // spanshift over four years: factor exactly 4.
        {
            SCOPED_TRACE("spanshift");
            const std::string out = dir.file(std::string(g.name) + "_disp.tif");
            const RunResult r = run_program(
                SPANSHIFT_EXE, {"-i", in, "-o", out, "-s", "2020/01/01", "-e", "2024/01/01"});
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "");
            expect_same_view(gdal_view(gdalinfo, gdalsrsinfo, out), view);
            Samples got;
            ASSERT_TRUE(read_tiff(out, &got.c));
            EXPECT_EQ(got.c.compression, input.c.compression);
            EXPECT_EQ(predictor_of(got.c), predictor_of(input.c));
            for (size_t p = 0; p < pixels; p++) {
                for (int comp = 0; comp < g.bands; comp++) {
                    const float v = input.at(p, comp);
                    const std::string what =
                        "pixel " + std::to_string(p) + " component " + std::to_string(comp);
                    if (v == 0.0f || is_nodata(g, v)) {
                        EXPECT_EQ(float_bits(got.at(p, comp)), float_bits(v)) << what;
                    } else {
                        expect_sample(got.at(p, comp), 4.0f * v, what);
                    }
                }
            }
        }

#ifdef TRENDFIX_EXE
        // trendfix with the surface m = 1 everywhere, and its model image.
        {
            SCOPED_TRACE("trendfix");
            const std::string out = dir.file(std::string(g.name) + "_flat.tif");
            const RunResult r =
                run_program(TRENDFIX_EXE, {"-p", dir.file("plane.par"), "-i", in, "-o", out, "-m"});
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "");
            expect_same_view(gdal_view(gdalinfo, gdalsrsinfo, out), view);
            expect_same_view(gdal_view(gdalinfo, gdalsrsinfo, out + ".mdl"), view);
            Samples got, model;
            ASSERT_TRUE(read_tiff(out, &got.c));
            ASSERT_TRUE(read_tiff(out + ".mdl", &model.c));
            const bool planes = input.c.planar == 2;
            const float skipped = nd.empty() ? 0.0f : n;
            for (size_t p = 0; p < pixels; p++) {
                const std::string what = "pixel " + std::to_string(p);
                const float f = input.at(p, 0);
                const float s = g.bands == 2 ? input.at(p, 1) : 0.0f;
                std::vector<float> want_out = {f, s};
                std::vector<float> want_model = {skipped, skipped};
                if (!(f == 0.0f || is_nodata(g, f))) {
                    if (g.bands == 1) {
                        want_out[0] = f - 1.0f;
                        want_model[0] = 1.0f;
                    } else if (planes) {
                        want_out[1] = s - 1.0f;
                        want_model = {f, 1.0f};
                    } else {
                        // The complex pixel turned back by one radian.
                        const double amp =
                            std::sqrt(static_cast<double>(f) * f + static_cast<double>(s) * s);
                        const double phi =
                            std::atan2(static_cast<double>(s), static_cast<double>(f)) - 1.0;
                        want_out = {static_cast<float>(std::cos(phi) * amp),
                                    static_cast<float>(std::sin(phi) * amp)};
                        want_model = {static_cast<float>(std::cos(1.0) * amp),
                                      static_cast<float>(std::sin(1.0) * amp)};
                    }
                }
                for (int comp = 0; comp < g.bands; comp++) {
                    expect_sample(got.at(p, comp), want_out[comp],
                                  what + " output " + std::to_string(comp));
                    expect_sample(model.at(p, comp), want_model[comp],
                                  what + " model " + std::to_string(comp));
                }
            }
        }
#endif

#ifdef SITEPICK_EXE
        // Bilinear at the middle of cell (0, 0), whose top-right corner is N,
        // and on node (1, 0), which is N, with only (1, 1) valid around it
        // once N is missing. The tie point is taken as the first pixel's centre.
        if (g.bands == 1) {
            SCOPED_TRACE("sitepick");
            const double half = g.step / 2;
            write_file(dir.file("points.txt"), fmt(g.west + half) + " " + fmt(g.north - half) +
                                                   " cell\n" + fmt(g.west + g.step) + " " +
                                                   fmt(g.north) + " node\n");
            const std::string table = dir.file("values.txt");
            const RunResult r = run_program(
                SITEPICK_EXE, {"-l", dir.file("points.txt"), "-i", in, "-o", table, "-m", "2"});
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "");
            std::istringstream lines(read_file(table));
            std::string line;
            std::vector<std::string> values;
            while (std::getline(lines, line)) {
                if (line.empty() || line[0] == '#') continue;
                std::istringstream fields(line);
                std::string x, y, nr, na, value;
                fields >> x >> y >> nr >> na >> value;
                values.push_back(value);
            }
            // Corner fill from the three valid corners: (1.5 + 3 + 2.5 + 4) / 4;
            // without a tag -9999 is a value: (1.5 - 9999 + 2.5 + 4) / 4.
            const std::vector<std::string> want =
                nd.empty() ? std::vector<std::string>{"-2497.75000000", "-9999.00000000"}
                           : std::vector<std::string>{"2.75000000", "4.00000000"};
            EXPECT_EQ(values, want) << read_file(table);
        }
#endif
    }
}

}  // namespace
