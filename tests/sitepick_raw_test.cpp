// Tests of the raw image reader of sitepick, its size checks and byte order.
#include "raw_image.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport.h"

namespace {

using testsupport::float_bits;
using testsupport::TempDir;

using testsupport::capture;
using testsupport::Streams;

// Sample values whose bytes are all different, so any misplaced or unswapped
// byte shows.
std::vector<float> samples(size_t count) {
    std::vector<float> v(count);
    for (size_t i = 0; i < count; ++i) {
        v[i] = static_cast<float>((i % 2 ? -1.0 : 1.0) * (1.5 + 0.37 * static_cast<double>(i)));
    }
    if (count > 2) v[2] = 1e-3f;
    return v;
}

// The bytes of the values as a little- or big-endian file holds them.
std::string file_bytes(const std::vector<float>& values, bool big) {
    std::string bytes;
    for (float f : values) {
        const uint32_t u = float_bits(f);
        unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                              static_cast<unsigned char>(u >> 16),
                              static_cast<unsigned char>(u >> 24)};
        if (big) {
            bytes.append({static_cast<char>(b[3]), static_cast<char>(b[2]), static_cast<char>(b[1]),
                          static_cast<char>(b[0])});
        } else {
            bytes.append(reinterpret_cast<const char*>(b), 4);
        }
    }
    return bytes;
}

GridRecord raw_grid(int type, int pixels, int lines, int byte_per_line,
                    int endian = ENDIAN_LITTLE) {
    GridRecord g = DefaultGridRecord();
    g.ImageType = type;
    g.NumPixels = pixels;
    g.NumLines = lines;
    g.BytePerLine = byte_per_line;
    g.Endian = endian;
    return g;
}

class SitepickRaw : public ::testing::Test {
protected:
    // Reads path under grid; the streams land in out_ and err_. The buffer is kept
    // in buffer_ and freed by the fixture.
    float* read(const GridRecord& grid, const std::string& path) {
        free(buffer_);
        buffer_ = nullptr;
        Streams s = capture([&] { buffer_ = read_raw_image(grid, path.c_str()); });
        out_ = s.out;
        err_ = s.err;
        return buffer_;
    }

    void expect_buffer(const std::vector<float>& expected) {
        ASSERT_NE(buffer_, nullptr);
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(float_bits(buffer_[i]), float_bits(expected[i])) << "sample " << i;
        }
    }

    ~SitepickRaw() override { free(buffer_); }

    TempDir dir_;
    std::string path_ = dir_.file("image.raw");
    float* buffer_ = nullptr;
    std::string out_;
    std::string err_;
};

TEST_F(SitepickRaw, FltLittleEndianLoadsWhole) {
    const std::vector<float> v = samples(12);
    testsupport::write_file(path_, file_bytes(v, false));
    ASSERT_NE(read(raw_grid(IMAGE_FLT, 4, 3, 16), path_), nullptr);
    expect_buffer(v);
    EXPECT_EQ(err_, "");
    EXPECT_EQ(out_, "");
}

TEST_F(SitepickRaw, BytesAfterTheImageAreIgnored) {
    const std::vector<float> v = samples(15);
    testsupport::write_file(path_, file_bytes(v, false));
    ASSERT_NE(read(raw_grid(IMAGE_FLT, 4, 3, 16), path_), nullptr);
    expect_buffer(std::vector<float>(v.begin(), v.begin() + 12));
    EXPECT_EQ(err_, "");
}

TEST_F(SitepickRaw, ShortFileIsAReadError) {
    std::string bytes = file_bytes(samples(12), false);
    bytes.pop_back();
    testsupport::write_file(path_, bytes);
    EXPECT_EQ(read(raw_grid(IMAGE_FLT, 4, 3, 16), path_), nullptr);
    EXPECT_EQ(err_, path_ + ": read error happened.\n");
    EXPECT_EQ(out_, "");
}

TEST_F(SitepickRaw, RmgAndFcxOfTwoLinesTakeSixtyFourBytes) {
    const std::vector<float> v = samples(16);
    testsupport::write_file(path_, file_bytes(v, false));
    for (int type : {IMAGE_RMG, IMAGE_FCX}) {
        ASSERT_NE(read(raw_grid(type, 4, 2, 32), path_), nullptr) << type;
        expect_buffer(v);
        EXPECT_EQ(err_, "");
    }
    std::string bytes = file_bytes(v, false);
    bytes.resize(63);
    testsupport::write_file(path_, bytes);
    for (int type : {IMAGE_RMG, IMAGE_FCX}) {
        EXPECT_EQ(read(raw_grid(type, 4, 2, 32), path_), nullptr) << type;
        EXPECT_EQ(err_, path_ + ": read error happened.\n");
    }
}

TEST_F(SitepickRaw, BigEndianFilesAreSwappedToTheHostOrder) {
    for (int type : {IMAGE_FLT, IMAGE_RMG, IMAGE_FCX}) {
        const int per_pixel = type == IMAGE_FLT ? 1 : 2;
        const std::vector<float> v = samples(static_cast<size_t>(3 * 2 * per_pixel));
        testsupport::write_file(path_, file_bytes(v, true));
        ASSERT_NE(read(raw_grid(type, 3, 2, 12 * per_pixel, ENDIAN_BIG), path_), nullptr) << type;
        expect_buffer(v);
        EXPECT_EQ(err_, "");
        // The same big-endian bytes declared LITTLE are taken as they are.
        ASSERT_NE(read(raw_grid(type, 3, 2, 12 * per_pixel, ENDIAN_LITTLE), path_), nullptr);
        const std::string bytes = file_bytes(v, true);
        EXPECT_EQ(memcmp(buffer_, bytes.data(), bytes.size()), 0) << type;
    }
}

TEST_F(SitepickRaw, BigEndianSpecialValuesKeepTheirBits) {
    std::vector<float> v = {-0.0f, 1.0f / 0.0f, -1.0f, 0.0f};
    uint32_t nan_bits = 0x7fc00123u;
    float nan;
    memcpy(&nan, &nan_bits, 4);
    v.push_back(nan);
    v.push_back(3.0f);
    testsupport::write_file(path_, file_bytes(v, true));
    ASSERT_NE(read(raw_grid(IMAGE_FLT, 3, 2, 12, ENDIAN_BIG), path_), nullptr);
    expect_buffer(v);
}

TEST_F(SitepickRaw, PrefixSizeIsNotSkipped) {
    const std::vector<float> v = samples(6);
    testsupport::write_file(path_, file_bytes(v, false));
    GridRecord g = raw_grid(IMAGE_FLT, 3, 2, 12);
    g.PrefixSize = 8;
    ASSERT_NE(read(g, path_), nullptr);
    expect_buffer(v);
}

TEST_F(SitepickRaw, PaddingBeyondTheLineSamplesIsSkipped) {
    // FLT, 2 pixels per line, BytePerLine 12: 4 bytes of padding after each line.
    std::vector<float> file = {1.0f, 2.0f, 99.0f, 3.0f, 4.0f, 98.0f, 5.0f, 6.0f, 97.0f};
    testsupport::write_file(path_, file_bytes(file, false));
    ASSERT_NE(read(raw_grid(IMAGE_FLT, 2, 3, 12), path_), nullptr);
    expect_buffer({1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f});
    EXPECT_EQ(err_, "");
    // The padding of the last line must be there too.
    std::string bytes = file_bytes(file, false);
    bytes.resize(bytes.size() - 1);
    testsupport::write_file(path_, bytes);
    EXPECT_EQ(read(raw_grid(IMAGE_FLT, 2, 3, 12), path_), nullptr);
    EXPECT_EQ(err_, path_ + ": read error happened.\n");

    // RMG, 2 pixels, BytePerLine 20 (4 padding bytes), big-endian.
    file = {1.0f, 2.0f, 3.0f, 4.0f, -7.0f, 5.0f, 6.0f, 7.0f, 8.0f, -8.0f};
    testsupport::write_file(path_, file_bytes(file, true));
    ASSERT_NE(read(raw_grid(IMAGE_RMG, 2, 2, 20, ENDIAN_BIG), path_), nullptr);
    expect_buffer({1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f});

    // FCX, 1 pixel, 70000 bytes per line: padding longer than one skip block.
    bytes = file_bytes({1.5f, 2.5f}, false) + std::string(70000 - 8, 'p') +
            file_bytes({3.5f, 4.5f}, false) + std::string(70000 - 8, 'q');
    testsupport::write_file(path_, bytes);
    ASSERT_NE(read(raw_grid(IMAGE_FCX, 1, 2, 70000), path_), nullptr);
    expect_buffer({1.5f, 2.5f, 3.5f, 4.5f});
}

TEST_F(SitepickRaw, TypesOtherThanFltRmgFcxAreRefusedBeforeAnythingElse) {
    for (int type : {-1, 3, 4, 5, 6, 7}) {
        // The image file does not exist: no open is tried, so only the type message shows.
        EXPECT_EQ(read(raw_grid(type, 4, 3, 16), dir_.file("missing.raw")), nullptr);
        EXPECT_EQ(err_, std::to_string(type) + " : this image type is NOT available.\n");
        EXPECT_EQ(out_, "");
    }
}

TEST_F(SitepickRaw, MissingFileGivesTheFileOpenReport) {
    const std::string missing = dir_.file("missing.raw");
    EXPECT_EQ(read(raw_grid(IMAGE_FLT, 4, 3, 16), missing), nullptr);
    EXPECT_EQ(err_, "File Open Error : " + missing + "\n");
}

TEST_F(SitepickRaw, NothingToReadIsAReadError) {
    testsupport::write_file(path_, file_bytes(samples(12), false));
    EXPECT_EQ(read(raw_grid(IMAGE_FLT, 4, 0, 16), path_), nullptr);
    EXPECT_EQ(err_, path_ + ": read error happened.\n");
    EXPECT_EQ(read(raw_grid(IMAGE_FLT, 0, 3, 0), path_), nullptr);
    EXPECT_EQ(err_, path_ + ": read error happened.\n");
    // BytePerLine 0 is nothing to read, not a line too short for its pixels.
    EXPECT_EQ(read(raw_grid(IMAGE_FLT, 4, 3, 0), path_), nullptr);
    EXPECT_EQ(err_, path_ + ": read error happened.\n");
    EXPECT_EQ(read(raw_grid(IMAGE_FCX, 4, 3, 0), dir_.file("missing.raw")), nullptr);
    EXPECT_EQ(err_, "File Open Error : " + dir_.file("missing.raw") + "\n");
    // The file is opened first, so a missing one is reported as such.
    EXPECT_EQ(read(raw_grid(IMAGE_FLT, 4, 0, 16), dir_.file("missing.raw")), nullptr);
    EXPECT_EQ(err_, "File Open Error : " + dir_.file("missing.raw") + "\n");
}

TEST_F(SitepickRaw, AShortFileClaimingAHugeImageIsAReadError) {
    // 2 GiB claimed by a 16-byte file: refused by the file's size, before the buffer is taken.
    testsupport::write_file(path_, file_bytes(samples(4), false));
    EXPECT_EQ(read(raw_grid(IMAGE_FLT, 536870911, 1, 2147483644), path_), nullptr);
    EXPECT_EQ(err_, path_ + ": read error happened.\n");
}

TEST_F(SitepickRaw, NegativeByteCountIsAnAllocationError) {
    const std::string missing = dir_.file("missing.raw");
    struct Row {
        int pixels, lines, bpl;
    };
    for (const Row& r : {Row{4, -3, 16}, Row{4, 3, -16}, Row{-4, 3, -16}}) {
        // Refused before the file is opened: no open report for the missing file.
        EXPECT_EQ(read(raw_grid(IMAGE_FLT, r.pixels, r.lines, r.bpl), missing), nullptr);
        EXPECT_EQ(err_, "Allocation error happened.\n");
        EXPECT_EQ(out_, "");
    }
}

TEST_F(SitepickRaw, ImagesWithoutPixelsReadTheirBytesButHoldNoSample) {
    // NumLines x BytePerLine = 48 bytes, which the file holds; no sample can be addressed.
    testsupport::write_file(path_, file_bytes(samples(12), false));
    struct Row {
        int type, pixels, lines, bpl;
    };
    const Row rows[] = {{IMAGE_FLT, -4, 3, 16},
                        {IMAGE_FLT, -4, -3, -16},
                        {IMAGE_RMG, 0, 3, 16},
                        {IMAGE_FCX, 0, 6, 8}};
    for (const Row& r : rows) {
        EXPECT_NE(read(raw_grid(r.type, r.pixels, r.lines, r.bpl), path_), nullptr) << r.type;
        EXPECT_EQ(err_, "");
        EXPECT_EQ(out_, "");
    }
    // 49 bytes are more than the file holds.
    EXPECT_EQ(read(raw_grid(IMAGE_FLT, 0, 7, 7), path_), nullptr);
    EXPECT_EQ(err_, path_ + ": read error happened.\n");
}

TEST_F(SitepickRaw, BytePerLineSmallerThanTheLayoutNeedsIsRefused) {
    const std::string missing = dir_.file("missing.raw");
    struct Row {
        int type, pixels, bpl;
        const char* name;
        int needs;
    };
    const Row rows[] = {
        {IMAGE_FLT, 4, 15, "FLT", 16}, {IMAGE_FLT, 4, 1, "FLT", 16},  {IMAGE_RMG, 4, 16, "RMG", 32},
        {IMAGE_RMG, 4, 31, "RMG", 32}, {IMAGE_FCX, 4, 16, "FCX", 32}, {IMAGE_FCX, 4, 31, "FCX", 32},
    };
    for (const Row& r : rows) {
        // Refused before the file is opened: no open report for the missing file.
        EXPECT_EQ(read(raw_grid(r.type, r.pixels, 3, r.bpl), missing), nullptr) << r.name;
        EXPECT_EQ(err_, missing + ": BytePerLine " + std::to_string(r.bpl) +
                            " in ipar file is smaller than the " + std::to_string(r.needs) +
                            " bytes that a line of " + std::to_string(r.pixels) + " " + r.name +
                            " pixels needs.\n");
        EXPECT_EQ(out_, "");
    }
    // A line need beyond 32 bits is computed in 64 bits, not wrapped.
    EXPECT_EQ(read(raw_grid(IMAGE_RMG, 0x20000000, 1, INT32_MAX), missing), nullptr);
    EXPECT_EQ(err_, missing +
                        ": BytePerLine 2147483647 in ipar file is smaller than the "
                        "4294967296 bytes that a line of 536870912 RMG pixels needs.\n");
}

TEST_F(SitepickRaw, ImagesBeyondWhatTheBufferCanAddressAreRefusedNotWrapped) {
    const std::string missing = dir_.file("missing.raw");
    // 65536 lines of 262144 bytes: 2^34 bytes, which a 32-bit count would wrap to 0.
    EXPECT_EQ(read(raw_grid(IMAGE_FLT, 65536, 65536, 262144), missing), nullptr);
    EXPECT_EQ(err_, missing +
                        ": image of 65536 lines of 65536 FLT pixels is too large: "
                        "4294967296 samples, at most 2147483647 can be held.\n");
    // A 32-bit count that would wrap negative.
    EXPECT_EQ(read(raw_grid(IMAGE_FCX, 65536, 40000, 524288), missing), nullptr);
    EXPECT_EQ(err_, missing +
                        ": image of 40000 lines of 65536 FCX pixels is too large: "
                        "5242880000 samples, at most 2147483647 can be held.\n");
    // The largest counts of all still do not overflow 64 bits.
    EXPECT_EQ(read(raw_grid(IMAGE_RMG, 268435455, INT32_MAX, INT32_MAX), missing), nullptr);
    EXPECT_EQ(err_, missing +
                        ": image of 2147483647 lines of 268435455 RMG pixels is too "
                        "large: 1152921499775008770 samples, at most 2147483647 can be "
                        "held.\n");
}

}  // namespace
