// The default image parameter record and its derivation from GeoTIFF tags.
#include "rasterio.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <strings.h>

#include <tiffio.h>

GridRecord DefaultGridRecord() {
    GridRecord grid;
    memset(&grid, 0, sizeof grid);
    grid.ImageType = -1;
    grid.FirstLineDate.IsUTC = 1;
    grid.CoordSysType = COORD_UNKNOWN;
    grid.DifSarMethod = DIFSAR_UNKNOWN;
    return grid;
}

namespace {

bool StartsWith(const char* text, const char* prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

bool StartsWithNoCase(const char* text, const char* prefix) {
    return strncasecmp(text, prefix, strlen(prefix)) == 0;
}

// The number GDAL 3.6 reads from a nodata text (its CPLAtofM), in the C locale
// that the programs never leave. A ',' met before any '.' within the first 50
// characters is the decimal point. After leading spaces (only ' '), the forms
// that old Windows C libraries printed are taken first: "-1.#QNAN", "-1.#IND",
// "1.#QNAN" and "1.#SNAN" are NaN, and "1.#INF" and "-1.#INF" (in any case)
// are the infinities; these match on their start, so "1.#QNAN0" is NaN too.
// Anything else is the leading number that strtod finds, "inf" and "nan"
// included; a text without a number gives 0.
double GdalNumber(const char* text) {
    constexpr int kPointSearch = 50;
    bool comma = false;
    for (int i = 0; i < kPointSearch && text[i] != '\0' && text[i] != '.'; i++) {
        if (text[i] == ',') {
            comma = true;
            break;
        }
    }
    const char* p = text;
    while (*p == ' ') p++;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    if (StartsWith(p, "-1.#QNAN") || StartsWith(p, "-1.#IND")) return nan;
    if (StartsWithNoCase(p, "-1.#INF")) return -inf;
    if (StartsWith(p, "1.#QNAN") || StartsWith(p, "1.#SNAN")) return nan;
    if (StartsWithNoCase(p, "1.#INF")) return inf;
    if (!comma) return strtod(p, nullptr);
    // GDAL swaps the points: the first '.' (after the comma, so past the
    // number) becomes a blank and the first ',' the decimal point.
    std::string number(p);
    const size_t dot = number.find('.');
    if (dot != std::string::npos) number[dot] = ' ';
    number[number.find(',')] = '.';
    return strtod(number.c_str(), nullptr);
}

}  // namespace

int NoDataValue(const GeoTiffInfo& info, float* value) {
    if (info.HasNoData != 1) return 0;
    const double v = GdalNumber(info.NoData);
    // Samples are Float32, so the value is compared in single precision, as
    // GDAL casts it. From FLT_MAX plus half its last step on, the cast rounds
    // to infinity; that case is spelt out, as C++ leaves such a cast undefined.
    const double float_limit = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
    if (std::isfinite(v) && std::fabs(v) >= float_limit) {
        const float inf = std::numeric_limits<float>::infinity();
        *value = v > 0 ? inf : -inf;
    } else {
        *value = static_cast<float>(v);
    }
    return 1;
}

void ImageInfoToGrid(const GeoTiffInfo& info, GridRecord* grid) {
    int32_t bytes_per_pixel = 4;
    grid->CoordSysType = COORD_GEO;
    if (info.ExtraSamplesCount == 1) {
        bytes_per_pixel = 8;
        grid->ImageType = info.PlanarConfig == PLANARCONFIG_SEPARATE ? IMAGE_RMG : IMAGE_FCX;
    } else {
        grid->ImageType = IMAGE_FLT;
    }
    // Widths are signed 32-bit counts throughout; the product is formed wide
    // and narrowed so that an absurd width cannot overflow a signed int.
    const int32_t width = static_cast<int32_t>(info.Width);
    const int32_t height = static_cast<int32_t>(info.Height);
    grid->BytePerLine = static_cast<int32_t>(static_cast<int64_t>(width) * bytes_per_pixel);
    grid->NumPixels = width;
    grid->NumLines = height;
    grid->WestLon = info.OriginX;
    grid->NorthLat = info.OriginY;
    grid->EastLon =
        static_cast<double>(static_cast<int64_t>(width) - 1) * info.PixelSizeX + info.OriginX;
    grid->SouthLat =
        static_cast<double>(static_cast<int64_t>(height) - 1) * info.PixelSizeY + info.OriginY;
    grid->GridSpacingEW = std::fabs(info.PixelSizeX);
    grid->GridSpacingNS = std::fabs(info.PixelSizeY);
    float nodata = 0.0f;
    grid->HasNoData = NoDataValue(info, &nodata);
    grid->NoData = grid->HasNoData ? nodata : 0.0f;
}
