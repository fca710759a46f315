// Floor for the benchmark: reads a striped Float32 TIFF whole into one buffer and optionally copies
// it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <tiffio.h>

namespace {

void usage() {
    fprintf(stderr, "usage: bench_floor read INPUT\n       bench_floor copy INPUT OUTPUT\n");
}

struct Layout {
    uint32_t width = 0, height = 0, rows_per_strip = 0;
    uint16_t spp = 1, bits = 0, format = 0, planar = PLANARCONFIG_CONTIG,
             compression = COMPRESSION_NONE;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
};

}  // namespace

int main(int argc, char** argv) {
    // The program takes exactly three arguments for copy and exactly two for read; any other count
    // or mode word prints the usage and exits with 2.
    const bool copy = argc == 4 && strcmp(argv[1], "copy") == 0;
    const bool read_only = argc == 3 && strcmp(argv[1], "read") == 0;
    if (!copy && !read_only) {
        usage();
        return 2;
    }
    // GeoTIFF tags are unknown to plain libtiff; its warnings about them are noise here.
    TIFFSetWarningHandler(nullptr);

    TIFF* in = TIFFOpen(argv[2], "r");
    if (!in) return 1;
    Layout lay;
    TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &lay.width);
    TIFFGetField(in, TIFFTAG_IMAGELENGTH, &lay.height);
    TIFFGetFieldDefaulted(in, TIFFTAG_SAMPLESPERPIXEL, &lay.spp);
    TIFFGetFieldDefaulted(in, TIFFTAG_BITSPERSAMPLE, &lay.bits);
    TIFFGetFieldDefaulted(in, TIFFTAG_SAMPLEFORMAT, &lay.format);
    TIFFGetFieldDefaulted(in, TIFFTAG_PLANARCONFIG, &lay.planar);
    TIFFGetFieldDefaulted(in, TIFFTAG_COMPRESSION, &lay.compression);
    TIFFGetFieldDefaulted(in, TIFFTAG_ROWSPERSTRIP, &lay.rows_per_strip);
    TIFFGetFieldDefaulted(in, TIFFTAG_PHOTOMETRIC, &lay.photometric);
    // Only 32-bit IEEE float strips pass. A zero width or height is refused so that the buffer
    // size computed below is never zero.
    if (lay.bits != 32 || lay.format != SAMPLEFORMAT_IEEEFP || TIFFIsTiled(in) || lay.width == 0 ||
        lay.height == 0) {
        fprintf(stderr, "%s: not a striped Float32 TIFF\n", argv[2]);
        TIFFClose(in);
        return 1;
    }

    // With a single sample, separate and contiguous planes lay out the same, so such a file is
    // read as one plane.
    const bool separate = lay.planar == PLANARCONFIG_SEPARATE && lay.spp > 1;
    const uint16_t planes = separate ? lay.spp : 1;
    // Floats of one scanline of one read: a whole interleaved line or one plane's line.
    const size_t line_floats = separate ? lay.width : static_cast<size_t>(lay.width) * lay.spp;
    const size_t line_bytes = line_floats * sizeof(float);
    // Because the scanline size must match exactly, each TIFFReadScanline fills exactly one slot
    // of the buffer and never runs past it. For example, width 1000 with 2 contiguous samples
    // gives 2000 floats, or 8000 bytes.
    if (static_cast<size_t>(TIFFScanlineSize(in)) != line_bytes) {
        fprintf(stderr, "%s: unexpected scanline size\n", argv[2]);
        TIFFClose(in);
        return 1;
    }
    const size_t stride = static_cast<size_t>(lay.width) * lay.spp;
    // Every row takes stride floats. For separate planes, plane p of row r starts at r * stride +
    // p * width, so each row holds the plane 0 line and then the plane 1 line. For example, with
    // width 1000 and 2 samples, plane 1 of row 3 starts at float 7000.
    float* image = static_cast<float*>(malloc(stride * lay.height * sizeof(float)));
    if (!image) {
        fprintf(stderr, "cannot allocate the image buffer\n");
        TIFFClose(in);
        return 1;
    }

    // Each scanline lands straight in its place in the buffer.
    for (uint32_t row = 0; row < lay.height; row++) {
        for (uint16_t p = 0; p < planes; p++) {
            if (TIFFReadScanline(in, image + row * stride + p * line_floats, row, p) < 0) {
                fprintf(stderr, "%s: read error at line %u\n", argv[2], row);
                TIFFClose(in);
                return 1;
            }
        }
    }
    uint16_t extra_count = 0;
    uint16_t* extra = nullptr;
    uint16_t extra_copy[8] = {0};
    // The ExtraSamples array belongs to libtiff and is gone after TIFFClose, so up to 8 values are
    // copied out first for the output.
    if (TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) == 1 && extra) {
        if (extra_count > 8) extra_count = 8;
        memcpy(extra_copy, extra, extra_count * sizeof(uint16_t));
    }
    TIFFClose(in);

    int status = 0;
    if (copy) {
        TIFF* out = TIFFOpen(argv[3], "w");
        if (!out) return 1;
        // The output repeats the input's layout, compression and strip height, so the copy costs
        // the same encoding work as the file took.
        TIFFSetField(out, TIFFTAG_IMAGEWIDTH, lay.width);
        TIFFSetField(out, TIFFTAG_IMAGELENGTH, lay.height);
        TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, lay.spp);
        TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, lay.bits);
        TIFFSetField(out, TIFFTAG_SAMPLEFORMAT, lay.format);
        TIFFSetField(out, TIFFTAG_PLANARCONFIG, lay.planar);
        TIFFSetField(out, TIFFTAG_COMPRESSION, lay.compression);
        TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, lay.rows_per_strip);
        TIFFSetField(out, TIFFTAG_PHOTOMETRIC, lay.photometric);
        if (extra_count > 0) TIFFSetField(out, TIFFTAG_EXTRASAMPLES, extra_count, extra_copy);
        // Lines go to libtiff straight from the buffer; no codec here alters its input.
        for (uint16_t p = 0; p < planes && status == 0; p++) {
            for (uint32_t row = 0; row < lay.height; row++) {
                if (TIFFWriteScanline(out, image + row * stride + p * line_floats, row, p) < 0) {
                    fprintf(stderr, "%s: write error at line %u\n", argv[3], row);
                    status = 1;
                    break;
                }
            }
        }
        // TIFFClose writes the remaining strips and the directory.
        TIFFClose(out);
    } else {
        // Touch the data so that the read cannot be taken for dead work.
        double sum = 0.0;
        // One float in every 4096 is read, one per 16 KB.
        for (size_t k = 0; k < stride * lay.height; k += 4096) sum += image[k];
        // The print depends on the sum, so the loop above has an observable result.
        if (sum == 12345.678) printf("%f\n", sum);
    }
    free(image);
    return status;
}
