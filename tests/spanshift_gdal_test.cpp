// spanshift output as GDAL sees it: same geotransform and CRS as the input.
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport.h"

using namespace testsupport;

namespace {

std::string find_in_path(const std::string& name) {
    const char* path = getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (!dir.empty() && file_exists(dir + "/" + name)) return dir + "/" + name;
    }
    return "";
}

// The six numbers of "geoTransform":[...] in gdalinfo -json output; empty when absent.
std::vector<double> geo_transform(const std::string& json) {
    std::vector<double> values;
    size_t at = json.find("\"geoTransform\":");
    if (at == std::string::npos) return values;
    size_t open = json.find('[', at);
    size_t close = json.find(']', open);
    if (open == std::string::npos || close == std::string::npos) return values;
    std::string list = json.substr(open + 1, close - open - 1);
    for (char& ch : list) {
        if (ch == ',') ch = ' ';
    }
    std::istringstream in(list);
    double v;
    while (in >> v) values.push_back(v);
    return values;
}

// WKT of GDAL 3 (GEOGCRS ... ID["EPSG",4326]) or GDAL 2 (GEOGCS ... AUTHORITY["EPSG","4326"]),
// with the quotes escaped inside the JSON string.
bool is_wgs84_geographic(const std::string& json) {
    bool wgs84 = json.find("GEOGCRS[\\\"WGS 84\\\"") != std::string::npos ||
                 json.find("GEOGCS[\\\"WGS 84\\\"") != std::string::npos;
    bool epsg = json.find("ID[\\\"EPSG\\\",4326]]") != std::string::npos ||
                json.find("AUTHORITY[\\\"EPSG\\\",\\\"4326\\\"]]") != std::string::npos;
    return wgs84 && epsg;
}

TEST(SpanshiftGdal, OutputKeepsGeoTransformAndCrs) {
    // CI installs gdal-bin; the skip is only for machines without it.
    const std::string gdalinfo = find_in_path("gdalinfo");
    if (gdalinfo.empty()) GTEST_SKIP() << "gdalinfo not installed";

    TempDir dir;
    TiffSpec spec;
    spec.width = 4;
    spec.height = 3;
    // Tie point at raster (2, 1): pixel (0, 0) lies at (130.25, 35.5); the
    // steps are binary-exact so GDAL's numbers compare exactly.
    spec.tiepoint = {2, 1, 0, 130.5, 35.4375, 0};
    spec.scale = {0.125, 0.0625, 0};
    const std::string in = dir.file("vel_4x3.tif");
    const std::string out = dir.file("disp.tif");
    ASSERT_TRUE(write_tiff(in, spec, std::vector<float>(12, 2.5f)));

    RunResult run =
        run_program(SPANSHIFT_EXE, {"-i", in, "-o", out, "-s", "2020/01/01", "-e", "2021/01/01"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;

    RunResult info_in = run_program(gdalinfo, {"-json", in});
    RunResult info_out = run_program(gdalinfo, {"-json", out});
    ASSERT_EQ(info_in.status, 0) << info_in.err;
    ASSERT_EQ(info_out.status, 0) << info_out.err;

    const std::vector<double> expected = {130.25, 0.125, 0.0, 35.5, 0.0, -0.0625};
    EXPECT_EQ(geo_transform(info_in.out), expected) << info_in.out;
    EXPECT_EQ(geo_transform(info_out.out), expected) << info_out.out;
    EXPECT_TRUE(is_wgs84_geographic(info_in.out)) << info_in.out;
    EXPECT_TRUE(is_wgs84_geographic(info_out.out)) << info_out.out;
}

}  // namespace
