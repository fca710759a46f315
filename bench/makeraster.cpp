// Writes Float32 GeoTIFF test rasters (one band, or complex pairs) for the benchmark.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <geotiff.h>
#include <geokeys.h>
#include <tiffio.h>
#include <xtiffio.h>

namespace {

void usage() {
    fprintf(stderr,
            "usage: bench_makeraster WIDTH HEIGHT BANDS COMPRESSION OUTPUT [ROWS_PER_STRIP]\n"
            "  BANDS 1 (one float per pixel) or 2 (complex pairs, pixel-interleaved)\n"
            "  COMPRESSION none or lzw; rows per strip default to 1 (none) or 8 (lzw)\n");
}

// Outside a slanted swath the value is exactly 0, as in the no-data margins of
// real products; inside, a smooth surface that never hits 0 by chance.
bool in_swath(uint32_t col, uint32_t row, uint32_t width, uint32_t height) {
    // The left edge starts at 0.06 * width on row 0 and shrinks to 0 on the last row. The right
    // edge moves from width in to 0.94 * width. For example, width and height 1000 at row 500 give
    // valid columns 30 through 969.
    const double margin = 0.06 * width * (1.0 - static_cast<double>(row) / height);
    return col >= margin && col < width - 0.06 * width * static_cast<double>(row) / height;
}

// The value is about 7 plus or minus 2.5, with slow linear trends. At col 0 and row 0 it is 2.5 *
// sin(0.3) + 7, about 7.74.
float surface(uint32_t col, uint32_t row) {
    const double x = col * 1e-3;
    const double y = row * 1e-3;
    return static_cast<float>(2.5 * std::sin(0.7 * x + 0.3) * std::cos(0.5 * y) + 0.1 * x -
                              0.05 * y + 7.0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6 && argc != 7) {
        usage();
        return 2;
    }
    // atol and atoi give 0 for text that is not a number, and the checks below reject 0.
    const long width = atol(argv[1]);
    const long height = atol(argv[2]);
    const int bands = atoi(argv[3]);
    const bool lzw = strcmp(argv[4], "lzw") == 0;
    if (width <= 0 || height <= 0 || width > 100000 || height > 100000 ||
        (bands != 1 && bands != 2) || (!lzw && strcmp(argv[4], "none") != 0)) {
        usage();
        return 2;
    }
    // An explicit sixth argument overrides the default strip height. Zero or a non-number is
    // rejected.
    const long rows_per_strip = argc == 7 ? atol(argv[6]) : (lzw ? 8 : 1);
    if (rows_per_strip <= 0) {
        usage();
        return 2;
    }

    // XTIFFOpen registers the GeoTIFF tags, so the tie point and scale can be set below. GTIFNew
    // attaches the key handle that the GTIFKeySet calls fill.
    TIFF* tif = XTIFFOpen(argv[5], "w");
    if (!tif) return 1;
    GTIF* gtif = GTIFNew(tif);
    if (!gtif) {
        XTIFFClose(tif);
        return 1;
    }
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, bands);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, lzw ? COMPRESSION_LZW : COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rows_per_strip));
    // The second sample of each complex pair is declared as one unspecified extra sample.
    if (bands == 2) {
        uint16_t extra = EXTRASAMPLE_UNSPECIFIED;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // Raster position (0, 0) maps to model (130, 35), and each pixel spans 1e-4. For example,
    // column 1000 lies at x 130.1.
    double tiepoint[6] = {0.0, 0.0, 0.0, 130.0, 35.0, 0.0};
    double scale[3] = {1e-4, 1e-4, 0.0};
    TIFFSetField(tif, TIFFTAG_GEOTIEPOINTS, 6, tiepoint);
    TIFFSetField(tif, TIFFTAG_GEOPIXELSCALE, 3, scale);
    GTIFKeySet(gtif, GTModelTypeGeoKey, TYPE_SHORT, 1, 2);   // geographic
    GTIFKeySet(gtif, GTRasterTypeGeoKey, TYPE_SHORT, 1, 1);  // pixel is area
    GTIFKeySet(gtif, GeographicTypeGeoKey, TYPE_SHORT, 1, 4326);
    GTIFKeySet(gtif, GeogGeodeticDatumGeoKey, TYPE_SHORT, 1, 6326);
    GTIFKeySet(gtif, GeogAngularUnitsGeoKey, TYPE_SHORT, 1, 9102);
    GTIFKeySet(gtif, GeogLinearUnitsGeoKey, TYPE_SHORT, 1, 9001);
    GTIFKeySet(gtif, GeogEllipsoidGeoKey, TYPE_SHORT, 1, 7030);
    GTIFKeySet(gtif, GeogSemiMajorAxisGeoKey, TYPE_DOUBLE, 1, 6378137.0);
    GTIFKeySet(gtif, GeogInvFlatteningGeoKey, TYPE_DOUBLE, 1, 298.257223563);

    const uint32_t w = static_cast<uint32_t>(width);
    const uint32_t h = static_cast<uint32_t>(height);
    // One scanline holds bands floats per pixel, and contiguous planes interleave each pair.
    std::vector<float> line(static_cast<size_t>(w) * bands);
    int status = 0;
    for (uint32_t row = 0; row < h && status == 0; row++) {
        for (uint32_t col = 0; col < w; col++) {
            const bool valid = in_swath(col, row, w, h);
            const float v = valid ? surface(col, row) : 0.0f;
            if (bands == 1) {
                line[col] = v;
            } else {
                // Amplitude v, phase rising across the image.
                const double phase = 3e-3 * col + 2e-3 * row;
                line[2 * col] = valid ? static_cast<float>(v * std::cos(phase)) : 0.0f;
                line[2 * col + 1] = valid ? static_cast<float>(v * std::sin(phase)) : 0.0f;
                // This keeps the real part of every in-swath pixel nonzero, so an exact 0 occurs
                // only outside the swath.
                if (valid && line[2 * col] == 0.0f) line[2 * col] = 1e-6f;
            }
        }
        // The image is contiguous, so every line goes to plane 0.
        if (TIFFWriteScanline(tif, line.data(), row, 0) < 0) status = 1;
    }
    // The keys are written only after all lines succeed, and GTIFFree runs before XTIFFClose
    // writes the file out.
    if (status == 0 && GTIFWriteKeys(gtif) != 1) status = 1;
    GTIFFree(gtif);
    XTIFFClose(tif);
    if (status != 0) fprintf(stderr, "%s: write failed\n", argv[5]);
    return status;
}
