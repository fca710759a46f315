// The default image parameter record and its derivation from GeoTIFF tags.
#include "rasterio.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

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

int NoDataValue(const GeoTiffInfo& info, float* value) {
    if (info.HasNoData != 1) return 0;
    // Read as GDAL reads the tag: the leading number of the text in the C
    // locale (which the programs never leave), "nan" and "inf" included; a
    // text without a number gives 0.
    const double v = strtod(info.NoData, nullptr);
    // Samples are Float32, so the value is compared in single precision.
    // Beyond FLT_MAX plus half its last step it would round to infinity,
    // which the tag did not say: such a value matches no sample.
    const double float_limit = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
    if (std::isfinite(v) && std::fabs(v) >= float_limit) return 0;
    *value = static_cast<float>(v);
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
