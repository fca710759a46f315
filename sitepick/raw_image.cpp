// Reader of a raw FLT, RMG or FCX image described by a GridRecord from an .ipar file.
#include "raw_image.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <sys/stat.h>

namespace {

// Bytes of one sample: every component is one IEEE single-precision float.
constexpr int64_t SAMPLE_BYTES = 4;

// pixel_index addresses the buffer with signed 32-bit sample
// indices, so a buffer of more samples than that could not be sampled safely.
constexpr int64_t MAX_SAMPLES = INT32_MAX;

// Padding beyond a line's samples is skipped through a scratch block of this size.
constexpr size_t SKIP_BLOCK = 64 * 1024;

const char* type_name(int image_type) {
    switch (image_type) {
    case IMAGE_FLT:
        return "FLT";
    case IMAGE_RMG:
        return "RMG";
    default:
        return "FCX";
    }
}

bool host_is_big_endian() {
    const uint32_t one = 1;
    unsigned char first = 0;
    memcpy(&first, &one, 1);
    return first == 0;
}

void swap_samples(float* samples, int64_t count) {
    unsigned char* bytes = reinterpret_cast<unsigned char*>(samples);
    for (int64_t i = 0; i < count; ++i) {
        unsigned char* b = bytes + i * SAMPLE_BYTES;
        unsigned char t0 = b[0];
        unsigned char t1 = b[1];
        b[0] = b[3];
        b[1] = b[2];
        b[2] = t1;
        b[3] = t0;
    }
}

// Reads and drops count bytes; false when the file ends first.
bool skip_bytes(FILE* fp, int64_t count, unsigned char* scratch) {
    while (count > 0) {
        size_t step =
            count < static_cast<int64_t>(SKIP_BLOCK) ? static_cast<size_t>(count) : SKIP_BLOCK;
        if (fread(scratch, 1, step, fp) != step) return false;
        count -= static_cast<int64_t>(step);
    }
    return true;
}

}  // namespace

float* read_raw_image(const GridRecord& grid, const char* path) {
    const int type = grid.ImageType;
    if (type != IMAGE_FLT && type != IMAGE_RMG && type != IMAGE_FCX) {
        fprintf(stderr, "%d : this image type is NOT available.\n", type);
        return nullptr;
    }

    // Counts in 64-bit so nothing wraps. The file holds NumLines lines of
    // BytePerLine bytes; a negative count cannot be allocated.
    const int64_t file_bytes = static_cast<int64_t>(grid.NumLines) * grid.BytePerLine;
    if (file_bytes < 0) {
        fprintf(stderr, "Allocation error happened.\n");
        return nullptr;
    }
    // With no pixel or no line, pixel_index addresses nothing: the file is
    // only read through and the buffer keeps no sample of it.
    const bool addressed = grid.NumPixels > 0 && grid.NumLines > 0;
    const int64_t components = ComponentsOfType(type);
    const int64_t line_samples = addressed ? components * grid.NumPixels : 0;
    const int64_t line_bytes = line_samples * SAMPLE_BYTES;
    if (addressed && file_bytes > 0 && grid.BytePerLine < line_bytes) {
        fprintf(
            stderr,
            "%s: BytePerLine %d in ipar file is smaller than the %lld bytes that a line of %d %s "
            "pixels needs.\n",
            path, grid.BytePerLine, static_cast<long long>(line_bytes), grid.NumPixels,
            type_name(type));
        return nullptr;
    }
    const int64_t total_samples = addressed ? line_samples * grid.NumLines : 0;
    if (total_samples > MAX_SAMPLES) {
        fprintf(stderr,
                "%s: image of %d lines of %d %s pixels is too large: %lld samples, at most %lld "
                "can be held.\n",
                path, grid.NumLines, grid.NumPixels, type_name(type),
                static_cast<long long>(total_samples), static_cast<long long>(MAX_SAMPLES));
        return nullptr;
    }
    // The buffer keeps only the samples of each line, so that it is addressed
    // by NumPixels in the usual layout; it is never empty.
    const int64_t buffer_bytes = total_samples > 0 ? total_samples * SAMPLE_BYTES : SAMPLE_BYTES;
    const int64_t padding = addressed ? grid.BytePerLine - line_bytes : 0;

    FileGuard fp(FileOpen(path, "rb"));
    if (!fp) return nullptr;
    // A regular file too short for the image is refused before the buffer is
    // taken, so that a few bytes that claim a huge image cost no huge allocation.
    struct stat st;
    const bool short_file = fstat(fileno(fp.get()), &st) == 0 && S_ISREG(st.st_mode) &&
                            static_cast<int64_t>(st.st_size) < file_bytes;
    if (file_bytes == 0 || short_file) {
        fprintf(stderr, "%s: read error happened.\n", path);
        return nullptr;
    }

    SampleBuffer buffer(static_cast<float*>(malloc(static_cast<size_t>(buffer_bytes))));
    if (!buffer) {
        fprintf(stderr, "Allocation error happened.\n");
        return nullptr;
    }
    bool complete = true;
    if (!addressed) {
        std::unique_ptr<unsigned char[]> scratch(new (std::nothrow) unsigned char[SKIP_BLOCK]);
        if (!scratch) {
            fprintf(stderr, "Allocation error happened.\n");
            return nullptr;
        }
        complete = skip_bytes(fp.get(), file_bytes, scratch.get());
    } else if (padding == 0) {
        complete = fread(buffer.get(), 1, static_cast<size_t>(buffer_bytes), fp.get()) ==
                   static_cast<size_t>(buffer_bytes);
    } else {
        std::unique_ptr<unsigned char[]> scratch(new (std::nothrow) unsigned char[SKIP_BLOCK]);
        if (!scratch) {
            fprintf(stderr, "Allocation error happened.\n");
            return nullptr;
        }
        unsigned char* dst = reinterpret_cast<unsigned char*>(buffer.get());
        for (int32_t line = 0; complete && line < grid.NumLines; ++line) {
            complete = fread(dst, 1, static_cast<size_t>(line_bytes), fp.get()) ==
                           static_cast<size_t>(line_bytes) &&
                       skip_bytes(fp.get(), padding, scratch.get());
            dst += line_bytes;
        }
    }
    if (!complete) {
        fprintf(stderr, "%s: read error happened.\n", path);
        return nullptr;
    }
    fp.reset();

    // The samples are stored in the byte order that the .ipar file declares.
    const bool file_is_big = grid.Endian == ENDIAN_BIG;
    if (file_is_big != host_is_big_endian()) swap_samples(buffer.get(), total_samples);
    return buffer.release();
}
