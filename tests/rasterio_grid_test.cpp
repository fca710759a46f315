// The default image parameter record, its derivation from a GeoTIFF record,
// FileOpen, text lines and path fields.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "rasterio.h"
#include "testsupport.h"

using testsupport::CapturedOutput;
using testsupport::TempDir;

namespace {

// Builds a GeoTIFF record with its origin at (130, 35) and a pixel size of 0.001 by -0.002, the
// negative Y step running south; only the size, the planar configuration and the extra sample
// count vary between tests.
GeoTiffInfo record(uint32_t width, uint32_t height, uint16_t extra, uint16_t planar) {
    GeoTiffInfo info;
    // Zeroing first gives every field the tests never set a known value of 0, so the record holds
    // no leftover stack bytes.
    memset(&info, 0, sizeof info);
    info.OriginX = 130.0;
    info.OriginY = 35.0;
    info.PixelSizeX = 0.001;
    info.PixelSizeY = -0.002;
    info.Width = width;
    info.Height = height;
    info.PlanarConfig = planar;
    info.ExtraSamplesCount = extra;
    return info;
}

// Every field of a default record apart from the four with their own default.
void expect_default_rest(const GridRecord& g) {
    EXPECT_STREQ(g.SensorName, "");
    EXPECT_STREQ(g.ProcType, "");
    EXPECT_STREQ(g.SceneID1, "");
    // Unlike the other fields checked here, IsUTC defaults to 1 and DifSarMethod to -1, so a zero
    // in either would mean the defaults were lost.
    EXPECT_EQ(g.FirstLineDate.IsUTC, 1);
    EXPECT_EQ(g.FirstLineDate.Year, 0);
    EXPECT_EQ(g.FirstLineDate.SecondFraction, 0.0);
    EXPECT_EQ(g.DifSarMethod, -1);
    EXPECT_EQ(g.Endian, 0);
    EXPECT_EQ(g.BeamDir, 0);
    EXPECT_EQ(g.NumPrf, 0);
    EXPECT_EQ(g.NumDopCef, 0);
    EXPECT_EQ(g.WaveLength, 0.0);
    EXPECT_EQ(g.DemFile, 0);
    EXPECT_EQ(g.ExtraLineCount, 0);
}

// Checks the defaults field by field: ImageType -1, CoordSysType 2, DifSarMethod -1 and IsUTC 1;
// every text field is empty and every other number is zero.
TEST(DefaultGridRecord, HoldsTheDefaults) {
    GridRecord g = DefaultGridRecord();
    EXPECT_EQ(g.ImageType, -1);
    EXPECT_EQ(g.CoordSysType, 2);
    EXPECT_EQ(g.DifSarMethod, -1);
    EXPECT_EQ(g.FirstLineDate.IsUTC, 1);
    for (const char* text :
         {g.SensorName, g.ModeName, g.BeamName, g.Polarization, g.ProcType, g.SceneID1}) {
        EXPECT_STREQ(text, "");
    }
    const DateRecord& d = g.FirstLineDate;
    for (int v : {d.Year, d.Month, d.Day, d.Hour, d.Minute, d.Second}) EXPECT_EQ(v, 0);
    EXPECT_EQ(d.SecondFraction, 0.0);
    for (int v : {g.BeamDir, g.Endian, g.BytePerLine, g.PrefixSize, g.NumPixels, g.NumLines,
                  g.NumPrf, g.NumRgLook, g.NumAzLook, g.NumDopCef, g.PrfChgPos, g.ScanNo,
                  g.BstOvlap, g.ZeroDopFlag, g.DemFile, g.ExtraLineCount}) {
        EXPECT_EQ(v, 0);
    }
    for (double v : {g.BiasOffset,
                     g.WaveLength,
                     g.SamplingFreq,
                     g.PulseWidth,
                     g.ChirpRate,
                     g.OffNadir,
                     g.PRF,
                     g.NearestSlantRange,
                     g.SatHeight,
                     g.EarthRadius,
                     g.ScVel,
                     g.DopCef0,
                     g.DopCef1,
                     g.DopCef2,
                     g.RgBandWidth,
                     g.AzBandWidth,
                     g.AzCenterFreqStdRange,
                     g.AzCenterFreqCef0,
                     g.AzCenterFreqCef1,
                     g.AzCenterFreqCef2,
                     g.FirstLineNearPixelLat,
                     g.FirstLineNearPixelLon,
                     g.FirstLineFarPixelLat,
                     g.FirstLineFarPixelLon,
                     g.LastLineNearPixelLat,
                     g.LastLineNearPixelLon,
                     g.LastLineFarPixelLat,
                     g.LastLineFarPixelLon,
                     g.SouthLat,
                     g.NorthLat,
                     g.WestLon,
                     g.EastLon,
                     g.GridSpacingNS,
                     g.GridSpacingEW}) {
        EXPECT_EQ(v, 0.0);
    }
}

// Traces a 1000 x 500 single-band image: with no extra sample ImageType is 0 and a line takes 1000
// x 4 = 4000 bytes. The east edge is the centre of the last column, 130 + 999 x 0.001 = 130.999,
// and the south edge is 35 + 499 x -0.002 = 34.002.
TEST(ImageInfoToGrid, SingleBandGrid) {
    GridRecord g = DefaultGridRecord();
    ImageInfoToGrid(record(1000, 500, 0, 1), &g);
    EXPECT_EQ(g.ImageType, 0);
    EXPECT_EQ(g.BytePerLine, 4000);
    EXPECT_EQ(g.NumPixels, 1000);
    EXPECT_EQ(g.NumLines, 500);
    EXPECT_EQ(g.WestLon, 130.0);
    EXPECT_EQ(g.NorthLat, 35.0);
    // Exact equality against the same expression pins the order of the arithmetic; the EXPECT_NEAR
    // checks below give the worked values.
    EXPECT_EQ(g.EastLon, 999.0 * 0.001 + 130.0);
    EXPECT_EQ(g.SouthLat, 499.0 * -0.002 + 35.0);
    EXPECT_NEAR(g.EastLon, 130.999, 1e-9);
    EXPECT_NEAR(g.SouthLat, 34.002, 1e-9);
    EXPECT_EQ(g.GridSpacingEW, 0.001);
    // The north-south spacing is stored as the positive 0.002 although the record's Y step is
    // negative.
    EXPECT_EQ(g.GridSpacingNS, 0.002);
    // The derivation overwrites the default CoordSysType of 2 with 1.
    EXPECT_EQ(g.CoordSysType, 1);
    expect_default_rest(g);
}

// With one extra sample a line takes 7 x 8 = 56 bytes, two 4-byte samples per pixel, whatever the
// planar configuration. Only ImageType depends on it: separate planes (2) give 1, contiguous (1)
// gives 2, and 0 is handled like 1.
TEST(ImageInfoToGrid, TwoSampleTypeFollowsPlanarConfig) {
    struct {
        uint16_t planar;
        int type;
    } cases[] = {{1, 2}, {2, 1}, {0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.planar);
        GridRecord g = DefaultGridRecord();
        ImageInfoToGrid(record(7, 5, 1, c.planar), &g);
        EXPECT_EQ(g.ImageType, c.type);
        EXPECT_EQ(g.BytePerLine, 56);
        EXPECT_EQ(g.NumPixels, 7);
        EXPECT_EQ(g.NumLines, 5);
    }
}

// With a width and height of 1 the last pixel is the first, so the east and south edges fall on
// the origin.
TEST(ImageInfoToGrid, OnePixelWideOneLineHigh) {
    GridRecord g = DefaultGridRecord();
    ImageInfoToGrid(record(1, 1, 0, 1), &g);
    EXPECT_EQ(g.EastLon, g.WestLon);
    EXPECT_EQ(g.SouthLat, g.NorthLat);
    EXPECT_EQ(g.BytePerLine, 4);
}

// ImageInfoToGrid must not touch fields it does not derive, such as the processing type, DifSAR
// method and wavelength that the caller set beforehand.
TEST(ImageInfoToGrid, LeavesOtherFieldsAsGiven) {
    GridRecord g = DefaultGridRecord();
    strcpy(g.ProcType, "L1");
    g.DifSarMethod = 2;
    g.WaveLength = 0.2360571;
    ImageInfoToGrid(record(10, 10, 0, 1), &g);
    EXPECT_STREQ(g.ProcType, "L1");
    EXPECT_EQ(g.DifSarMethod, 2);
    EXPECT_EQ(g.WaveLength, 0.2360571);
}

// On a missing file FileOpen returns null and reports the path on standard error only, in the form
// the sitepick expectations in expected_err also use.
TEST(FileOpen, MissingFileReportsOnStderr) {
    TempDir dir;
    std::string path = dir.file("missing.txt");
    CapturedOutput cap;
    FILE* fp = FileOpen(path.c_str(), "r");
    cap.finish();
    EXPECT_EQ(fp, nullptr);
    EXPECT_EQ(cap.err(), "File Open Error : " + path + "\n");
    EXPECT_EQ(cap.out(), "");
}

// An existing file is opened with the given mode, read from its start, and nothing is printed.
TEST(FileOpen, OpensExistingFileQuietly) {
    TempDir dir;
    std::string path = dir.file("points.txt");
    testsupport::write_file(path, "130 35 a\n");
    CapturedOutput cap;
    FileGuard fp(FileOpen(path.c_str(), "r"));
    cap.finish();
    ASSERT_NE(fp, nullptr);
    char line[32] = {0};
    ASSERT_NE(fgets(line, sizeof line, fp.get()), nullptr);
    EXPECT_STREQ(line, "130 35 a\n");
    EXPECT_EQ(cap.err(), "");
}

// Each row feeds one file through ReadTextLine and lists the lines it must yield. A CR LF pair
// becomes LF while a lone CR stays, and a last line without LF comes back as it is. At most
// TEXT_LINE_KEEP bytes are kept: a line of exactly that many loses only its line end and is not
// marked cut, while a longer one is cut and its rest skipped, so the next call starts at the next
// line.
TEST(ReadTextLine, WholeLinesKeptUpToTheLimit) {
    const size_t keep = TEXT_LINE_KEEP;
    struct Line {
        std::string text;
        bool cut;
        bool found;
    };
    // The search covers the whole line, even past what is kept: in the fourth row the first match
    // starts at byte keep + 1, beyond the kept text. It stops at the first NUL byte, so in the
    // last row only the second line counts as found, while NUL bytes stay in the text.
    const struct {
        const char* name;
        std::string input;
        const char* find;
        std::vector<Line> lines;
    } rows[] = {
        {"empty file", "", nullptr, {}},
        {"carriage return before a line feed dropped",
         "a\r\nb\rc\r\n\r\nlast",
         nullptr,
         {{"a\n", false, false},
          {"b\rc\n", false, false},
          {"\n", false, false},
          {"last", false, false}}},
        {"one line however long",
         std::string(keep - 1, 'w') + "\n" + std::string(keep, 'x') + "\r\n" +
             std::string(keep + 1, 'y') + "\n" + std::string(3 * keep, 'v') + "\nz\n",
         nullptr,
         {{std::string(keep - 1, 'w') + "\n", false, false},
          {std::string(keep, 'x'), false, false},
          {std::string(keep, 'y'), true, false},
          {std::string(keep, 'v'), true, false},
          {"z\n", false, false}}},
        {"text searched past what is kept and across blocks",
         "#" + std::string(keep, 'c') + "Parameters\n#" + std::string(4090, 'c') +
             "Parameters\nParam\n",
         "Parameters",
         {{"#" + std::string(keep - 1, 'c'), true, true},
          {"#" + std::string(4090, 'c') + "Parameters\n", false, true},
          {"Param\n", false, false}}},
        {"search ends at the first NUL",
         std::string("a\0Parameters\nParameters\0\n", 25),
         "Parameters",
         {{std::string("a\0Parameters\n", 13), false, false},
          {std::string("Parameters\0\n", 12), false, true}}},
    };
    TempDir dir;
    const std::string path = dir.file("lines.txt");
    for (const auto& row : rows) {
        testsupport::write_file(path, row.input);
        FileGuard fp(fopen(path.c_str(), "r"));
        ASSERT_NE(fp, nullptr);
        TextLine line;
        for (size_t k = 0; k < row.lines.size(); ++k) {
            // Starting found at the opposite of the expected value shows that ReadTextLine sets it
            // on every line rather than leaving it as it was.
            bool found = !row.lines[k].found;
            ASSERT_EQ(ReadTextLine(fp.get(), &line, row.find, &found), 1) << row.name << k;
            EXPECT_TRUE(line.text == row.lines[k].text) << row.name << " line " << k;
            EXPECT_EQ(line.cut, row.lines[k].cut) << row.name << " line " << k;
            if (row.find) {
                EXPECT_EQ(found, row.lines[k].found) << row.name << " line " << k;
            }
        }
        // After the last line the call returns 0; the search arguments may be left out.
        EXPECT_EQ(ReadTextLine(fp.get(), &line), 0) << row.name;
    }
}

// A field takes at most 1023 characters. A longer path gets -1, a message on standard error and an
// emptied field; the 1023 a's written before are cleared rather than kept.
TEST(SetPathField, HoldsAtMost1023Characters) {
    char field[PATH_FIELD_SIZE];
    std::string fits(1023, 'a');
    ASSERT_EQ(SetPathField(field, fits.c_str()), 0);
    EXPECT_EQ(std::string(field), fits);

    std::string too_long(1024, 'b');
    CapturedOutput cap;
    int status = SetPathField(field, too_long.c_str());
    cap.finish();
    EXPECT_EQ(status, -1);
    EXPECT_STREQ(field, "");
    EXPECT_NE(cap.err(), "");
}

// Types 1, 2 and 3 have two components and the rest one; types 1 and 2 are the ones
// ImageInfoToGrid gives an image with an extra sample.
TEST(ComponentsOfType, TwoForPairTypes) {
    const int want[] = {1, 2, 2, 2, 1, 1, 1};
    for (int type = 0; type <= 6; type++) EXPECT_EQ(ComponentsOfType(type), want[type]) << type;
}

}  // namespace
