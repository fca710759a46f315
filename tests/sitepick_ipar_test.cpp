// Tests of the .ipar image parameter file reader of sitepick.
#include "ipar.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "testsupport.h"

namespace {

using testsupport::TempDir;

using testsupport::capture;
using testsupport::Streams;

// Writes a text as the .ipar file and reads it with read_ipar into one GridRecord and one tally
// record; check_ipar_grid then judges the grid from those same two. read overwrites out_ and err_,
// check overwrites err_ only, so a check must follow the read it judges.
class SitepickIpar : public ::testing::Test {
protected:
    // Writes text as the .ipar file and reads it; the streams land in out_ and err_.
    int read(const std::string& text) {
        testsupport::write_file(path_, text);
        // 99 is neither 0 nor -1, so if the captured call never ran, the result can't pass as
        // either.
        int status = 99;
        // key_lines_ collects read_ipar's per-key line counts, which check_ipar_grid needs later.
        Streams s = capture([&] { status = read_ipar(path_.c_str(), &grid_, &key_lines_); });
        out_ = s.out;
        err_ = s.err;
        return status;
    }

    // The grid check on what read last gave; its messages land in err_.
    int check() {
        int status = 99;
        // Only stderr is kept; the check's messages are all expected there.
        err_ = capture([&] { status = check_ipar_grid(path_.c_str(), grid_, key_lines_); }).err;
        return status;
    }

    // dir_ is declared before path_, so the folder exists when path_'s initializer asks it for a
    // file name; swapping these fields would break that.
    TempDir dir_;
    std::string path_ = dir_.file("image.raw.ipar");
    // Value-initialized, although read_ipar resets it to the default record anyway, as
    // StartsFromADefaultRecord shows.
    GridRecord grid_{};
    IparKeyLines key_lines_;
    std::string out_;
    std::string err_;
};

// Compares every field of two records; NaN equals NaN.
void expect_same_real(double a, double b, const char* name) {
    // NaN never equals itself under ==, so two NaNs count as a match before EXPECT_EQ runs;
    // spacings can come out as NaN.
    if (std::isnan(a) && std::isnan(b)) return;
    EXPECT_EQ(a, b) << name;
}

void expect_grid_eq(const GridRecord& a, const GridRecord& e) {
// TEXT, INT and REAL each compare one field by its kind and put the field's name into the failure
// message; all three are undefined after the last field.
#define TEXT(f) EXPECT_STREQ(a.f, e.f) << #f
#define INT(f) EXPECT_EQ(a.f, e.f) << #f
#define REAL(f) expect_same_real(a.f, e.f, #f)
    TEXT(SensorName);
    TEXT(ModeName);
    TEXT(BeamName);
    TEXT(Polarization);
    INT(BeamDir);
    TEXT(ProcType);
    INT(ImageType);
    INT(Endian);
    INT(FirstLineDate.Year);
    INT(FirstLineDate.Month);
    INT(FirstLineDate.Day);
    INT(FirstLineDate.Hour);
    INT(FirstLineDate.Minute);
    INT(FirstLineDate.Second);
    INT(FirstLineDate.IsUTC);
    REAL(FirstLineDate.SecondFraction);
    REAL(FirstLineDate.MJD);
    INT(BytePerLine);
    INT(PrefixSize);
    INT(NumPixels);
    INT(NumLines);
    REAL(BiasOffset);
    REAL(WaveLength);
    REAL(SamplingFreq);
    REAL(PulseWidth);
    REAL(ChirpRate);
    REAL(OffNadir);
    INT(NumPrf);
    REAL(PRF);
    REAL(NearestSlantRange);
    INT(NumRgLook);
    INT(NumAzLook);
    REAL(SatHeight);
    REAL(EarthRadius);
    REAL(ScVel);
    INT(NumDopCef);
    REAL(DopCef0);
    REAL(DopCef1);
    REAL(DopCef2);
    INT(PrfChgPos);
    TEXT(SceneID1);
    INT(CoordSysType);
    INT(ScanNo);
    INT(BstOvlap);
    REAL(RgBandWidth);
    REAL(AzBandWidth);
    REAL(AzCenterFreqStdRange);
    REAL(AzCenterFreqCef0);
    REAL(AzCenterFreqCef1);
    REAL(AzCenterFreqCef2);
    INT(ZeroDopFlag);
    REAL(FirstLineNearPixelLat);
    REAL(FirstLineNearPixelLon);
    REAL(FirstLineFarPixelLat);
    REAL(FirstLineFarPixelLon);
    REAL(LastLineNearPixelLat);
    REAL(LastLineNearPixelLon);
    REAL(LastLineFarPixelLat);
    REAL(LastLineFarPixelLon);
    REAL(SouthLat);
    REAL(NorthLat);
    REAL(WestLon);
    REAL(EastLon);
    INT(DifSarMethod);
    INT(DemFile);
    REAL(GridSpacingNS);
    REAL(GridSpacingEW);
    INT(ExtraLineCount);
    // Only stored extra lines are compared, and never more than the array holds, even if
    // ExtraLineCount is larger.
    for (int i = 0; i < a.ExtraLineCount && i < GRID_EXTRA_LINES; ++i) {
        EXPECT_STREQ(a.ExtraLines[i], e.ExtraLines[i]) << "ExtraLines[" << i << "]";
    }
#undef TEXT
#undef INT
#undef REAL
}

// The eight tallied keys of the Part's first edge case.
const char* const kTallied[] = {
    "ImageType = \"FLT\"\n",     "NumPixels = \"4000\"\n",  "NumLines = \"3000\"\n",
    "BytePerLine = \"16000\"\n", "WestLon = \"130.0\"\n",   "EastLon = \"133.999\"\n",
    "NorthLat = \"36.0\"\n",     "SouthLat = \"33.001\"\n",
};

// skip = -1 keeps all eight lines; a skip of 0..7 drops that one key, which the missing-key tests
// need.
std::string tallied_file(int skip = -1) {
    std::string text;
    for (int i = 0; i < 8; ++i) {
        if (i != skip) text += kTallied[i];
    }
    return text;
}

// What read_ipar should give for tallied_file(): the default record with the eight keys set. The
// spacings are left to the caller, since they come out as rounded quotients.
GridRecord tallied_expected() {
    GridRecord e = DefaultGridRecord();
    e.ImageType = IMAGE_FLT;
    e.NumPixels = 4000;
    e.NumLines = 3000;
    e.BytePerLine = 16000;
    e.WestLon = 130.0;
    e.EastLon = 133.999;
    e.NorthLat = 36.0;
    e.SouthLat = 33.001;
    return e;
}

// The spacings are (133.999 - 130) / (4000 - 1) = 3.999 / 3999 = 0.001 east-west and (36.0 -
// 33.001) / (3000 - 1) = 0.001 north-south, each within rounding. The computed values are copied
// into e, so the field compare tests only the rest.
TEST_F(SitepickIpar, TalliedKeysGiveTheSpacingsAndLeaveTheRestAtDefaults) {
    EXPECT_EQ(read(tallied_file()), 0);
    EXPECT_EQ(err_, "");
    EXPECT_EQ(out_, "");
    EXPECT_NEAR(grid_.GridSpacingEW, 0.001, 1e-12);
    EXPECT_NEAR(grid_.GridSpacingNS, 0.001, 1e-12);
    GridRecord e = tallied_expected();
    e.GridSpacingEW = grid_.GridSpacingEW;
    e.GridSpacingNS = grid_.GridSpacingNS;
    expect_grid_eq(grid_, e);
}

// The same eight keys reversed, after a comment and an empty line, give the same spacings. The
// derivation therefore waits for the whole file rather than depending on key order.
TEST_F(SitepickIpar, TalliedKeysInAnyOrder) {
    std::string text;
    for (int i = 7; i >= 0; --i) text += kTallied[i];
    text = "# reversed\n\n" + text;
    EXPECT_EQ(read(text), 0);
    EXPECT_NEAR(grid_.GridSpacingEW, 0.001, 1e-12);
    EXPECT_NEAR(grid_.GridSpacingNS, 0.001, 1e-12);
    // The spacings are signed quotients: bounds given the other way round turn them negative.
    EXPECT_EQ(
        read("ImageType = \"FLT\"\nNumPixels = \"3\"\nNumLines = \"5\"\nBytePerLine = \"12\"\n"
             "WestLon = \"131\"\nEastLon = \"130\"\nNorthLat = \"35\"\nSouthLat = \"36\"\n"),
        0);
    // (130 - 131) / (3 - 1) = -0.5 and (35 - 36) / (5 - 1) = -0.25.
    EXPECT_EQ(grid_.GridSpacingEW, -0.5);
    EXPECT_EQ(grid_.GridSpacingNS, -0.25);
}

// The key of a line of kTallied.
std::string key_of(const char* line) {
    // Takes everything before the first blank, which in every kTallied line is the whole key.
    return std::string(line, strchr(line, ' ') - line);
}

// With one of the eight keys absent, read still succeeds but computes no spacing. Only
// check_ipar_grid refuses, and its message names the absent key.
TEST_F(SitepickIpar, EachMissingTalliedKeyLeavesTheSpacingsZeroAndTheGridRefused) {
    for (int skip = 0; skip < 8; ++skip) {
        EXPECT_EQ(read(tallied_file(skip)), 0) << kTallied[skip];
        EXPECT_EQ(grid_.GridSpacingEW, 0.0) << kTallied[skip];
        EXPECT_EQ(grid_.GridSpacingNS, 0.0) << kTallied[skip];
        EXPECT_EQ(check(), -1) << kTallied[skip];
        EXPECT_EQ(err_,
                  path_ + ": can NOT derive the grid: no " + key_of(kTallied[skip]) + " value\n");
    }
}

// A key given twice also blocks the spacings, and check names the key with its line count.
TEST_F(SitepickIpar, EachTalliedKeyTwiceLeavesTheSpacingsZeroAndTheGridRefused) {
    for (int twice = 0; twice < 8; ++twice) {
        EXPECT_EQ(read(tallied_file() + kTallied[twice]), 0) << kTallied[twice];
        EXPECT_EQ(grid_.GridSpacingEW, 0.0) << kTallied[twice];
        EXPECT_EQ(grid_.GridSpacingNS, 0.0) << kTallied[twice];
        EXPECT_EQ(check(), -1) << kTallied[twice];
        EXPECT_EQ(err_, path_ + ": can NOT derive the grid: " + key_of(kTallied[twice]) +
                            " given on 2 lines\n");
    }
    // Repeated keys can make the tallies come out right with a key missing:
    // the spacings are computed, but the grid is refused all the same.
    struct OddTally {
        std::string text;
        std::string err;
    };
    // Repeats one kTallied line n times.
    auto times = [](const char* line, int n) {
        std::string text;
        for (int k = 0; k < n; ++k) text += line;
        return text;
    };
    // One key missing and another over-counted still let the spacings be computed. check then
    // reports the repeated key with its count first and the missing key second, in one message.
    const OddTally odd[] = {
        {tallied_file(3) + times(kTallied[0], 10),
         "ImageType given on 11 lines\n" + path_ +
             ": can NOT derive the grid: no BytePerLine value\n"},
        {tallied_file(1) + times(kTallied[0], 100),
         "ImageType given on 101 lines\n" + path_ +
             ": can NOT derive the grid: no NumPixels value\n"},
        {tallied_file(5) + times(kTallied[4], 10),
         "WestLon given on 11 lines\n" + path_ + ": can NOT derive the grid: no EastLon value\n"},
    };
    // In each case the read succeeds and the spacing is nonzero, yet check still refuses with both
    // facts.
    for (const OddTally& c : odd) {
        EXPECT_EQ(read(c.text), 0);
        EXPECT_NE(grid_.GridSpacingEW, 0.0);
        EXPECT_EQ(check(), -1);
        EXPECT_EQ(err_, path_ + ": can NOT derive the grid: " + c.err);
    }
    // Lines without a value are not counted.
    EXPECT_EQ(read(tallied_file() + "NumLines\nSouthLat = \n"), 0);
    EXPECT_EQ(check(), 0);
    // A radar grid is not placed by longitude and latitude: nothing is checked.
    EXPECT_EQ(read(tallied_file(5) + "CoordSysType = \"RAD\"\n"), 0);
    EXPECT_EQ(check(), 0);
    EXPECT_EQ(err_, "");
}

TEST_F(SitepickIpar, ALaterLineOverridesAnEarlierOne) {
    // The last value given for a key wins.
    EXPECT_EQ(read("NumPixels = \"5\"\nNumPixels = \"7\"\n"), 0);
    EXPECT_EQ(grid_.NumPixels, 7);
}

// ImageType XYZ makes read return -1 and leaves ImageType at -1. The line still counts as the
// ImageType line, so together with the other seven keys the spacings are computed.
TEST_F(SitepickIpar, BadImageTypeIsAnErrorButStillCountsInTheSizeTally) {
    std::string text = tallied_file(0) + "ImageType = \"XYZ\"\n";
    EXPECT_EQ(read(text), -1);
    EXPECT_EQ(grid_.ImageType, -1);
    EXPECT_EQ(err_,
              "error happened in ipar file (" + path_ + ")\nXYZ is NOT available ImageType.\n");
    EXPECT_EQ(out_, "");
    EXPECT_NEAR(grid_.GridSpacingEW, 0.001, 1e-12);
    EXPECT_NEAR(grid_.GridSpacingNS, 0.001, 1e-12);
}

// Only the first three characters are matched, case-sensitively, so "FLT32" gives code 0 and the
// seven words give codes 0 to 6 in list order. "flt" and the two-letter "FL" are refused.
TEST_F(SitepickIpar, ImageTypeWordsByTheirFirstThreeCharacters) {
    const char* words[] = {"FLT", "RMG", "FCX", "SCX", "UCH", "SHT", "USH"};
    for (int code = 0; code < 7; ++code) {
        EXPECT_EQ(read(std::string("ImageType = \"") + words[code] + "32\"\n"), 0);
        EXPECT_EQ(grid_.ImageType, code) << words[code];
        EXPECT_EQ(err_, "");
    }
    EXPECT_EQ(read("ImageType = \"flt\"\n"), -1);
    EXPECT_EQ(grid_.ImageType, -1);
    EXPECT_EQ(read("ImageType = \"FL\"\n"), -1);
    EXPECT_EQ(err_,
              "error happened in ipar file (" + path_ + ")\nFL is NOT available ImageType.\n");
    // A later valid line does not clear the error already counted.
    EXPECT_EQ(read("ImageType = \"FOO\"\nImageType = \"RMG\"\n"), -1);
    // The field takes the later RMG value, while the status stays -1.
    EXPECT_EQ(grid_.ImageType, IMAGE_RMG);
}

// Endian matches by prefix too: "BIGGER" reads as BIG and "LITTLE_ENDIAN" as little. Lowercase
// "little" is an error and leaves the earlier BIG in place.
TEST_F(SitepickIpar, EndianWords) {
    EXPECT_EQ(read("Endian = \"BIG\"\n"), 0);
    EXPECT_EQ(grid_.Endian, ENDIAN_BIG);
    EXPECT_EQ(read("Endian = \"BIG\"\nEndian = \"LITTLE_ENDIAN\"\n"), 0);
    EXPECT_EQ(grid_.Endian, ENDIAN_LITTLE);
    EXPECT_EQ(read("Endian = \"BIGGER\"\n"), 0);
    EXPECT_EQ(grid_.Endian, ENDIAN_BIG);
    EXPECT_EQ(read("Endian = \"BIG\"\nEndian = \"little\"\n"), -1);
    EXPECT_EQ(grid_.Endian, ENDIAN_BIG);
    EXPECT_EQ(err_, "error happened in ipar file (" + path_ + ")\nlittle is incorrect endian.\n");
}

// Once an error is counted, lines are still read. Comments and empty lines are skipped, an
// unmatched line becomes an extra line, and an unreported key such as BytePerLine is stored. The
// reported key SensorName, however, ends the reading without being stored, so NumLines and
// "another" are never reached; Endian keeps its default little value.
TEST_F(SitepickIpar, AfterAnErrorReadingEndsAtTheNextReportedKey) {
    EXPECT_EQ(read("Endian = \"MIDDLE\"\n"
                   "# comment\n"
                   "\n"
                   "unmatched line\n"
                   "BytePerLine = \"16000\"\n"
                   "SensorName = \"ALOS2\"\n"
                   "NumLines = \"3000\"\n"
                   "another\n"),
              -1);
    EXPECT_EQ(grid_.Endian, ENDIAN_LITTLE);
    EXPECT_EQ(grid_.BytePerLine, 16000);
    EXPECT_STREQ(grid_.SensorName, "");
    EXPECT_EQ(grid_.NumLines, 0);
    EXPECT_EQ(grid_.ExtraLineCount, 1);
    EXPECT_STREQ(grid_.ExtraLines[0], "unmatched line\n");
    EXPECT_EQ(err_, "error happened in ipar file (" + path_ + ")\nMIDDLE is incorrect endian.\n");
    EXPECT_EQ(out_, "");
}

TEST_F(SitepickIpar, AfterAnErrorAReportedKeyWithoutValueIsReportedThenEndsReading) {
    // After the error, PrefixSize without a value still prints its message (the text after the key
    // is only the line feed) before reading stops, so NumLines stays 0.
    EXPECT_EQ(read("ImageType = \"BAD\"\nPrefixSize\nNumLines = \"3\"\n"), -1);
    EXPECT_EQ(grid_.NumLines, 0);
    EXPECT_EQ(err_, "error happened in ipar file (" + path_ +
                        ")\nBAD is NOT available ImageType.\n\n: can NOT read value from ipar\n");
}

TEST_F(SitepickIpar, SpacingsAreComputedAlsoWhenReadingEndedEarly) {
    // The eight tallied keys come before the Endian error, so the spacings are still computed
    // after the early end. NumLines keeps 3000 because reading stopped at SensorName.
    EXPECT_EQ(read(tallied_file() + "Endian = \"X\"\nSensorName = \"S\"\nNumLines = \"9\"\n"), -1);
    EXPECT_NEAR(grid_.GridSpacingEW, 0.001, 1e-12);
    EXPECT_EQ(grid_.NumLines, 3000);
}

// Every key of the table, one line each with its own value.
TEST_F(SitepickIpar, KeyTableSetsEveryField) {
    // The expected record shows how each kind of value is taken. SensorName keeps its whole text
    // with blanks, while ModeName, BeamName and SceneID1 keep their first word. BeamDir,
    // ImageType, Endian, CoordSysType, DifSarMethod and DemFile become codes, and the date is
    // split into its parts.
    const std::string text =
        "SensorName = \"ALOS2 PALSAR\"\n"
        "ModeName = \"SM1 x\"\n"
        "BeamName = \"  U2-6 \"\n"
        "Polarization = \"HH\"\n"
        "BeamDir = \"L\"\n"
        "ProcType = \"L11\"\n"
        "ImageType = \"FCX\"\n"
        "Endian = \"BIG\"\n"
        "FirstLineDate = \"2020/01/15 12:34:56.789 UTC\"\n"
        "BytePerLine = \"64\"\n"
        "PrefixSize = \"720\"\n"
        "NumPixels = \"8\"\n"
        "NumLines = \"6\"\n"
        "BiasOffset = \"1.25\"\n"
        "WaveLength = \"0.2360571\"\n"
        "SamplingFreq = \"52.5\"\n"
        "PulseWidth = \"-3.5e-5\"\n"
        "ChirpRate = \"7\"\n"
        "OffNadir = \"32.5\"\n"
        "PRF = \"2000.5\"\n"
        "NearestSlantRange = \"850000.25\"\n"
        "NumRgLook = \"3\"\n"
        "NumAzLook = \"-4\"\n"
        "SatHeight = \"628000\"\n"
        "EarthRadius = \"6371000.5\"\n"
        "ScVel = \"7600.75\"\n"
        "DopCef0 = \"0.1\"\n"
        "DopCef1 = \"0.2\"\n"
        "DopCef2 = \"0.3\"\n"
        "PrfChgPos = \"11\"\n"
        "SceneID1 = \"ALOS2123456-200115 tail\"\n"
        "CoordSysType = \"GEO\"\n"
        "ScanNo = \"12\"\n"
        "BstOvlap = \"13\"\n"
        "RgBandWidth = \"14.5\"\n"
        "AzBandWidth = \"15.5\"\n"
        "AzCenterFreqStdRange = \"16.5\"\n"
        "AzCenterFreqCef0 = \"17.5\"\n"
        "AzCenterFreqCef1 = \"18.5\"\n"
        "AzCenterFreqCef2 = \"19.5\"\n"
        "ZeroDopFlag = \"1\"\n"
        "FirstLineNearPixelLat = \"35.1\"\n"
        "FirstLineNearPixelLon = \"135.1\"\n"
        "FirstLineFarPixelLat = \"35.2\"\n"
        "FirstLineFarPixelLon = \"135.2\"\n"
        "LastLineNearPixelLat = \"35.3\"\n"
        "LastLineNearPixelLon = \"135.3\"\n"
        "LastLineFarPixelLat = \"35.4\"\n"
        "LastLineFarPixelLon = \"135.4\"\n"
        "SouthLat = \"35.0\"\n"
        "NorthLat = \"35.5\"\n"
        "WestLon = \"135.0\"\n"
        "EastLon = \"135.7\"\n"
        "DifSarMethod = \"NotFlattened\"\n"
        "DemFile = \"my.DEHM\"\n";
    EXPECT_EQ(read(text), 0);
    EXPECT_EQ(err_, "");
    EXPECT_EQ(out_, "");
    GridRecord e = DefaultGridRecord();
    strcpy(e.SensorName, "ALOS2 PALSAR");
    strcpy(e.ModeName, "SM1");
    strcpy(e.BeamName, "U2-6");
    strcpy(e.Polarization, "HH");
    e.BeamDir = BEAM_LEFT;
    strcpy(e.ProcType, "L11");
    e.ImageType = IMAGE_FCX;
    e.Endian = ENDIAN_BIG;
    e.FirstLineDate.Year = 2020;
    e.FirstLineDate.Month = 1;
    e.FirstLineDate.Day = 15;
    e.FirstLineDate.Hour = 12;
    e.FirstLineDate.Minute = 34;
    e.FirstLineDate.Second = 56;
    // SecondFraction is copied here and checked below within a tolerance, since 0.789 has no exact
    // binary value.
    e.FirstLineDate.SecondFraction = grid_.FirstLineDate.SecondFraction;
    e.FirstLineDate.IsUTC = 1;
    e.BytePerLine = 64;
    e.PrefixSize = 720;
    e.NumPixels = 8;
    e.NumLines = 6;
    e.BiasOffset = 1.25;
    e.WaveLength = 0.2360571;
    e.SamplingFreq = 52.5;
    e.PulseWidth = -3.5e-5;
    e.ChirpRate = 7;
    e.OffNadir = 32.5;
    // NumPrf and NumDopCef have no line in the text; the PRF and DopCef2 lines set them.
    e.NumPrf = 1;
    e.PRF = 2000.5;
    e.NearestSlantRange = 850000.25;
    e.NumRgLook = 3;
    e.NumAzLook = -4;
    e.SatHeight = 628000;
    e.EarthRadius = 6371000.5;
    e.ScVel = 7600.75;
    e.NumDopCef = 3;
    e.DopCef0 = 0.1;
    e.DopCef1 = 0.2;
    e.DopCef2 = 0.3;
    e.PrfChgPos = 11;
    strcpy(e.SceneID1, "ALOS2123456-200115");
    e.CoordSysType = COORD_GEO;
    e.ScanNo = 12;
    e.BstOvlap = 13;
    e.RgBandWidth = 14.5;
    e.AzBandWidth = 15.5;
    e.AzCenterFreqStdRange = 16.5;
    e.AzCenterFreqCef0 = 17.5;
    e.AzCenterFreqCef1 = 18.5;
    e.AzCenterFreqCef2 = 19.5;
    e.ZeroDopFlag = 1;
    e.FirstLineNearPixelLat = 35.1;
    e.FirstLineNearPixelLon = 135.1;
    e.FirstLineFarPixelLat = 35.2;
    e.FirstLineFarPixelLon = 135.2;
    e.LastLineNearPixelLat = 35.3;
    e.LastLineNearPixelLon = 135.3;
    e.LastLineFarPixelLat = 35.4;
    e.LastLineFarPixelLon = 135.4;
    e.SouthLat = 35.0;
    e.NorthLat = 35.5;
    e.WestLon = 135.0;
    e.EastLon = 135.7;
    e.DifSarMethod = DIFSAR_NOT_FLATTENED;
    e.DemFile = DEM_DEHM;
    // The spacings are (135.7 - 135.0) / (8 - 1) = 0.1 and (35.5 - 35.0) / (6 - 1) = 0.1, checked
    // within a tolerance below.
    e.GridSpacingEW = grid_.GridSpacingEW;
    e.GridSpacingNS = grid_.GridSpacingNS;
    expect_grid_eq(grid_, e);
    EXPECT_NEAR(grid_.FirstLineDate.SecondFraction, 0.789, 1e-9);
    EXPECT_NEAR(grid_.GridSpacingEW, 0.1, 1e-12);
    EXPECT_NEAR(grid_.GridSpacingNS, 0.1, 1e-12);
}

// DopCef0 and DopCef1 leave NumDopCef at 0; only DopCef2 sets it, to 3. PrfChgPos sets only its
// own field, and a PRF line with a value sets NumPrf to 1.
TEST_F(SitepickIpar, NumPrfAndNumDopCefComeOnlyFromTheirKeys) {
    EXPECT_EQ(read("DopCef0 = \"1\"\nDopCef1 = \"2\"\n"), 0);
    EXPECT_EQ(grid_.NumDopCef, 0);
    EXPECT_EQ(grid_.NumPrf, 0);
    EXPECT_EQ(read("DopCef2 = \"3\"\nPrfChgPos = \"4\"\n"), 0);
    EXPECT_EQ(grid_.NumDopCef, 3);
    EXPECT_EQ(grid_.NumPrf, 0);
    EXPECT_EQ(grid_.PRF, 0.0);
    EXPECT_EQ(grid_.PrfChgPos, 4);
    EXPECT_EQ(read("PRF = \"5\"\n"), 0);
    EXPECT_EQ(grid_.NumPrf, 1);
    EXPECT_EQ(grid_.PRF, 5.0);
    // A PRF line without a value changes nothing.
    EXPECT_EQ(read("PRF\n"), 0);
    // NumPrf is 0 here because each read starts from the default record.
    EXPECT_EQ(grid_.NumPrf, 0);
}

// The reported keys of the table, and the unreported ones.
const char* const kReported[] = {
    "SensorName",        "ModeName",
    "BeamName",          "Polarization",
    "BeamDir",           "FirstLineDate",
    "PrefixSize",        "BiasOffset",
    "PulseWidth",        "ChirpRate",
    "OffNadir",          "PRF",
    "NearestSlantRange", "SatHeight",
    "EarthRadius",       "ScVel",
    "DopCef0",           "DopCef1",
    "DopCef2",           "PrfChgPos",
    "SceneID1",          "ScanNo",
    "BstOvlap",          "RgBandWidth",
    "AzBandWidth",       "AzCenterFreqStdRange",
    "AzCenterFreqCef0",  "AzCenterFreqCef1",
    "AzCenterFreqCef2",  "ZeroDopFlag",
    "DifSarMethod",      "DemFile",
};
// Keys that print nothing when their value is missing and that don't end the reading after an
// error; kReported keys do both.
const char* const kUnreported[] = {
    "ProcType",
    "ImageType",
    "Endian",
    "BytePerLine",
    "NumPixels",
    "NumLines",
    "WaveLength",
    "SamplingFreq",
    "NumRgLook",
    "NumAzLook",
    "CoordSysType",
    "FirstLineNearPixelLat",
    "FirstLineNearPixelLon",
    "FirstLineFarPixelLat",
    "FirstLineFarPixelLon",
    "LastLineNearPixelLat",
    "LastLineNearPixelLon",
    "LastLineFarPixelLat",
    "LastLineFarPixelLon",
    "SouthLat",
    "NorthLat",
    "WestLon",
    "EastLon",
};

// " = 12" has no double quote, so each reported key prints the text after the key with the
// message. Reading then goes on, keeping "after" as one extra line, and the status stays 0.
TEST_F(SitepickIpar, ReportedKeysWithoutValueAreReportedAndReadingGoesOn) {
    for (const char* key : kReported) {
        EXPECT_EQ(read(std::string(key) + " = 12\nafter\n"), 0) << key;
        EXPECT_EQ(err_, " = 12\n: can NOT read value from ipar\n") << key;
        EXPECT_EQ(grid_.ExtraLineCount, 1) << key;
    }
}

// The same value-less lines give no message for these keys, and reading goes on.
TEST_F(SitepickIpar, UnreportedKeysWithoutValueArePassedOverSilently) {
    for (const char* key : kUnreported) {
        EXPECT_EQ(read(std::string(key) + " = 12\nafter\n"), 0) << key;
        EXPECT_EQ(err_, "") << key;
        EXPECT_EQ(grid_.ExtraLineCount, 1) << key;
    }
    // Not counted in a tally either.
    EXPECT_EQ(read(tallied_file(1) + "NumPixels = 4000\n"), 0);
    EXPECT_EQ(grid_.NumPixels, 0);
    EXPECT_EQ(grid_.GridSpacingEW, 0.0);
    EXPECT_EQ(grid_.GridSpacingNS, 0.0);
}

// After an Endian error, a reported key ends the reading whether its value is quoted or not, so
// "after" is never stored; without a value, its message is printed first. Unreported keys read on
// and keep "after".
TEST_F(SitepickIpar, AfterAnErrorEveryReportedKeyEndsReadingWithOrWithoutValue) {
    const std::string error_line = "Endian = \"NONE\"\n";
    const std::string error_msg =
        "error happened in ipar file (" + path_ + ")\nNONE is incorrect endian.\n";
    for (const char* key : kReported) {
        EXPECT_EQ(read(error_line + key + " = \"1\"\nafter\n"), -1) << key;
        EXPECT_EQ(grid_.ExtraLineCount, 0) << key;
        EXPECT_EQ(err_, error_msg) << key;
        EXPECT_EQ(read(error_line + key + " = 1\nafter\n"), -1) << key;
        EXPECT_EQ(grid_.ExtraLineCount, 0) << key;
        EXPECT_EQ(err_, error_msg + " = 1\n: can NOT read value from ipar\n") << key;
    }
    for (const char* key : kUnreported) {
        // Endian and ImageType are skipped because "1" is not a valid word for them and would add
        // a second error message.
        if (strcmp(key, "Endian") == 0 || strcmp(key, "ImageType") == 0) continue;
        EXPECT_EQ(read(error_line + key + " = \"1\"\nafter\n"), -1) << key;
        EXPECT_EQ(grid_.ExtraLineCount, 1) << key;
        EXPECT_EQ(err_, error_msg) << key;
    }
    // The reported keys leave their field unstored after the error.
    EXPECT_EQ(read(error_line + "PrefixSize = \"9\"\n"), -1);
    EXPECT_EQ(grid_.PrefixSize, 0);
}

// Without quotes, the text after the key, " ALOS2\n", is printed with the message. SensorName
// stays empty, and NumPixels on the next line is still read with status 0.
TEST_F(SitepickIpar, SensorNameWithoutQuotesIsReportedAndReadingGoesOnToTheEnd) {
    EXPECT_EQ(read("SensorName ALOS2\nNumPixels = \"12\"\n"), 0);
    EXPECT_EQ(err_, " ALOS2\n: can NOT read value from ipar\n");
    EXPECT_EQ(out_, "");
    EXPECT_STREQ(grid_.SensorName, "");
    EXPECT_EQ(grid_.NumPixels, 12);
}

// The text after the key is split at runs of double quotes, and the value is its second non-empty
// piece. For "SensorName\"\"\"first\"second\"third\n" the pieces after the key are first, second
// and "third\n", so the value is "second".
TEST_F(SitepickIpar, ValuesAreCutAtDoubleQuotes) {
    // The usual form; text after the closing quote is ignored.
    EXPECT_EQ(read("PrefixSize = \"12\" trailing \"99\"\n"), 0);
    EXPECT_EQ(grid_.PrefixSize, 12);
    // Blanks inside the quotes are kept by a whole-text key.
    EXPECT_EQ(read("SensorName = \"  ab c  \" x\n"), 0);
    EXPECT_STREQ(grid_.SensorName, "  ab c  ");
    // Leading quotes are skipped: the value is the second piece.
    EXPECT_EQ(read("SensorName\"\"\"first\"second\"third\n"), 0);
    EXPECT_STREQ(grid_.SensorName, "second");
    // A run of quotes after the first piece is skipped.
    EXPECT_EQ(read("SensorName = \"\"\"S1\"\n"), 0);
    EXPECT_STREQ(grid_.SensorName, "S1");
    // No separator: the first piece is the value's text, the second the line feed.
    EXPECT_EQ(read("SensorName\"x\"\n"), 0);
    EXPECT_STREQ(grid_.SensorName, "\n");
    // Empty quotes give a lone line feed.
    EXPECT_EQ(read("SensorName = \"\"\n"), 0);
    EXPECT_STREQ(grid_.SensorName, "\n");
    // No closing quote: the value runs to the end of the line, line feed kept.
    EXPECT_EQ(read("SensorName = \"ALOS2\n"), 0);
    EXPECT_STREQ(grid_.SensorName, "ALOS2\n");
    EXPECT_EQ(err_, "");
}

// With fewer than two pieces there is no value. The message starts with the first piece, or with
// the whole text after the key when even that is empty; the status stays 0 and the field
// unchanged.
TEST_F(SitepickIpar, LinesWithoutAValue) {
    // Nothing but double quotes after the first piece.
    EXPECT_EQ(read("SensorName = \"\""), 0);
    EXPECT_EQ(err_, " = : can NOT read value from ipar\n");
    // Text after the key empty (the line feed ends the first piece's text).
    EXPECT_EQ(read("SensorName\n"), 0);
    EXPECT_EQ(err_, "\n: can NOT read value from ipar\n");
    EXPECT_EQ(read("SensorName"), 0);
    EXPECT_EQ(err_, ": can NOT read value from ipar\n");
    // Only double quotes after the key: the message shows the text after the key.
    EXPECT_EQ(read("SensorName\"\"\"\""), 0);
    EXPECT_EQ(err_, "\"\"\"\": can NOT read value from ipar\n");
    EXPECT_STREQ(grid_.SensorName, "");
}

// Empty quotes make the lone line feed the value. Numeric keys convert it to 0, overwriting 7 and
// 2.5. ModeName, which keeps a first word, finds none and keeps "ABC"; BeamName stays empty, and
// SensorName stores the line feed itself.
TEST_F(SitepickIpar, EmptyQuotes) {
    EXPECT_EQ(read("NumRgLook = \"7\"\nNumRgLook = \"\"\n"
                   "BiasOffset = \"2.5\"\nBiasOffset = \"\"\n"
                   "ModeName = \"ABC\"\nModeName = \"\"\n"
                   "BeamName = \"\"\n"
                   "SensorName = \"\"\n"),
              0);
    EXPECT_EQ(grid_.NumRgLook, 0);
    EXPECT_EQ(grid_.BiasOffset, 0.0);
    EXPECT_STREQ(grid_.ModeName, "ABC");
    EXPECT_STREQ(grid_.BeamName, "");
    EXPECT_STREQ(grid_.SensorName, "\n");
    EXPECT_EQ(err_, "");
}

// Only the exact values R and L are recognised. Anything else, including "R\n" from an unclosed
// quote, "R " and "r", sets BEAM_NONE and overrides an earlier R.
TEST_F(SitepickIpar, BeamDirection) {
    EXPECT_EQ(read("BeamDir = \"R\"\n"), 0);
    EXPECT_EQ(grid_.BeamDir, BEAM_RIGHT);
    EXPECT_EQ(read("BeamDir = \"L\"\n"), 0);
    EXPECT_EQ(grid_.BeamDir, BEAM_LEFT);
    EXPECT_EQ(read("BeamDir = \"R\"\nBeamDir = \"R\n"), 0);
    EXPECT_EQ(grid_.BeamDir, BEAM_NONE);
    EXPECT_EQ(read("BeamDir = \"R \"\n"), 0);
    EXPECT_EQ(grid_.BeamDir, BEAM_NONE);
    EXPECT_EQ(read("BeamDir = \"r\"\n"), 0);
    EXPECT_EQ(grid_.BeamDir, BEAM_NONE);
}

// Conversions take the longest leading number after blanks and give 0 when there is none. So "
// -12abc" gives -12, "+7.9" gives 7 for an integer field, " 1.5e3xyz" gives 1500 and "-.25" gives
// -0.25.
TEST_F(SitepickIpar, IntegerAndRealConversions) {
    EXPECT_EQ(read("NumPixels = \"  -12abc\"\nNumLines = \"abc\"\nPrefixSize = \"+7.9\"\n"
                   "BiasOffset = \" 1.5e3xyz\"\nWaveLength = \"x1\"\nChirpRate = \"-.25\"\n"),
              0);
    EXPECT_EQ(grid_.NumPixels, -12);
    EXPECT_EQ(grid_.NumLines, 0);
    EXPECT_EQ(grid_.PrefixSize, 7);
    EXPECT_EQ(grid_.BiasOffset, 1500.0);
    EXPECT_EQ(grid_.WaveLength, 0.0);
    EXPECT_EQ(grid_.ChirpRate, -0.25);
    // Beyond 32 bits an integer is held at the nearest end, never wrapped.
    EXPECT_EQ(read("NumPixels = \"4294967297\"\nNumLines = \"-99999999999\"\n"), 0);
    EXPECT_EQ(grid_.NumPixels, INT32_MAX);
    EXPECT_EQ(grid_.NumLines, INT32_MIN);
}

// The date text is "Y/M/D h:m:s zone". The zone sets IsUTC only when it is exactly UTC or utc, and
// MJD is not derived from the date.
TEST_F(SitepickIpar, FirstLineDate) {
    EXPECT_EQ(read("FirstLineDate = \"2020/01/15 12:34:56.789 UTC\"\n"), 0);
    EXPECT_EQ(grid_.FirstLineDate.Year, 2020);
    EXPECT_EQ(grid_.FirstLineDate.Month, 1);
    EXPECT_EQ(grid_.FirstLineDate.Day, 15);
    EXPECT_EQ(grid_.FirstLineDate.Hour, 12);
    EXPECT_EQ(grid_.FirstLineDate.Minute, 34);
    EXPECT_EQ(grid_.FirstLineDate.Second, 56);
    EXPECT_NEAR(grid_.FirstLineDate.SecondFraction, 0.789, 1e-9);
    EXPECT_EQ(grid_.FirstLineDate.IsUTC, 1);
    EXPECT_EQ(grid_.FirstLineDate.MJD, 0.0);

    EXPECT_EQ(read("FirstLineDate = \"2020/01/15 12:34:56.789 utc\"\n"), 0);
    EXPECT_EQ(grid_.FirstLineDate.IsUTC, 1);
    EXPECT_EQ(read("FirstLineDate = \"2020/01/15 12:34:56.789 JST\"\n"), 0);
    EXPECT_EQ(grid_.FirstLineDate.IsUTC, 0);
    EXPECT_EQ(read("FirstLineDate = \"2020/01/15 12:34:56.789 Utc\"\n"), 0);
    EXPECT_EQ(grid_.FirstLineDate.IsUTC, 0);
    // Seconds without a fraction give SecondFraction 0, and "UTCX" counts as not UTC.
    EXPECT_EQ(read("FirstLineDate = \"1999/12/31 23:59:7 UTCX\"\n"), 0);
    EXPECT_EQ(grid_.FirstLineDate.Second, 7);
    EXPECT_EQ(grid_.FirstLineDate.SecondFraction, 0.0);
    EXPECT_EQ(grid_.FirstLineDate.IsUTC, 0);
    EXPECT_EQ(err_, "");

    // No zone word: the message, and the date keeps its defaults.
    EXPECT_EQ(read("FirstLineDate = \"2020/01/15 12:34:56.789\"\n"), 0);
    // A date without a zone word is printed with "--- skip", while the read status stays 0.
    EXPECT_EQ(err_, "2020/01/15 12:34:56.789: FirstLineDate read error happened. --- skip\n");
    EXPECT_EQ(grid_.FirstLineDate.Year, 0);
    EXPECT_EQ(grid_.FirstLineDate.Second, 0);
    // IsUTC 1 is the default record's value, not something parsed.
    EXPECT_EQ(grid_.FirstLineDate.IsUTC, 1);

    // A failed date leaves an earlier one as it was, and counts no error.
    EXPECT_EQ(read("FirstLineDate = \"2021/02/03 04:05:06 JST\"\nFirstLineDate = \"tomorrow\"\n"
                   "NumLines = \"4\"\n"),
              0);
    EXPECT_EQ(err_, "tomorrow: FirstLineDate read error happened. --- skip\n");
    EXPECT_EQ(grid_.FirstLineDate.Year, 2021);
    EXPECT_EQ(grid_.FirstLineDate.IsUTC, 0);
    // The line after the failed date is still read.
    EXPECT_EQ(grid_.NumLines, 4);
}

// Each row is a fresh read, so the other two fields show defaults: coord 2, method -1, dem 0.
// CoordSysType becomes 0 or 1 by the prefixes RAD and GEO, and 2 otherwise. DifSarMethod gives 1
// for "Flattened", 2 for a value starting "NotFlattened", and -1 otherwise. DemFile becomes 2 when
// DEHM appears anywhere in the value, otherwise 1 when DEM does, otherwise 0.
TEST_F(SitepickIpar, CoordSysTypeMethodAndDemFile) {
    struct Row {
        const char* line;
        int coord, method, dem;
    };
    const Row rows[] = {
        {"CoordSysType = \"RAD\"\n", 0, -1, 0},
        {"CoordSysType = \"GEOGRAPHIC\"\n", 1, -1, 0},
        {"CoordSysType = \"geo\"\n", 2, -1, 0},
        {"DifSarMethod = \"Flattened\"\n", 2, 1, 0},
        {"DifSarMethod = \"NotFlattened2\"\n", 2, 2, 0},
        {"DifSarMethod = \"flattened\"\n", 2, -1, 0},
        {"DemFile = \"/data/a.DEHM\"\n", 2, -1, 2},
        {"DemFile = \"DEM and DEHM\"\n", 2, -1, 2},
        {"DemFile = \"x.DEM\"\n", 2, -1, 1},
        {"DemFile = \"x.dem\"\n", 2, -1, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(read(r.line), 0) << r.line;
        EXPECT_EQ(grid_.CoordSysType, r.coord) << r.line;
        EXPECT_EQ(grid_.DifSarMethod, r.method) << r.line;
        EXPECT_EQ(grid_.DemFile, r.dem) << r.line;
    }
    // A later unrecognised value resets DifSarMethod to -1 and DemFile to 0 rather than keeping
    // the earlier code.
    EXPECT_EQ(read("DifSarMethod = \"Flattened\"\nDifSarMethod = \"other\"\n"
                   "DemFile = \"DEM\"\nDemFile = \"none\"\n"),
              0);
    EXPECT_EQ(grid_.DifSarMethod, -1);
    EXPECT_EQ(grid_.DemFile, 0);
}

// Matches the prefixes RAD and GEO case-sensitively at the very start, with no blanks skipped;
// anything else, including "" and "RA", gives 2.
TEST(SitepickCoordSys, ParseCoordSysType) {
    EXPECT_EQ(parse_coord_sys_type("RAD"), 0);
    EXPECT_EQ(parse_coord_sys_type("RADAR"), 0);
    EXPECT_EQ(parse_coord_sys_type("GEO"), 1);
    EXPECT_EQ(parse_coord_sys_type("GEOGRAPHIC"), 1);
    EXPECT_EQ(parse_coord_sys_type("geo"), 2);
    EXPECT_EQ(parse_coord_sys_type("RA"), 2);
    EXPECT_EQ(parse_coord_sys_type(""), 2);
    EXPECT_EQ(parse_coord_sys_type(" GEO"), 2);
}

// A key matches only at the start of a line, with exact case and as a prefix: "NumPixelsX" sets
// NumPixels to 8, while "Prf" is not PRF and PrfChgPos is its own key. Comment lines and empty
// lines are dropped. Blank-only lines, indented keys and other unmatched lines, including a last
// one without a line feed, are kept in order as extra lines.
TEST_F(SitepickIpar, KindsOfLine) {
    EXPECT_EQ(read("# NumPixels = \"5\"\n"
                   "\n"
                   "   \n"
                   "  NumPixels = \"6\"\n"
                   "numpixels = \"7\"\n"
                   "NumPixelsX = \"8\"\n"
                   "Prf = \"9\"\n"
                   "PrfChgPos = \"10\"\n"
                   "last without line feed"),
              0);
    EXPECT_EQ(grid_.NumPixels, 8);
    EXPECT_EQ(grid_.PRF, 0.0);
    EXPECT_EQ(grid_.NumPrf, 0);
    EXPECT_EQ(grid_.PrfChgPos, 10);
    ASSERT_EQ(grid_.ExtraLineCount, 5);
    EXPECT_STREQ(grid_.ExtraLines[0], "   \n");
    EXPECT_STREQ(grid_.ExtraLines[1], "  NumPixels = \"6\"\n");
    EXPECT_STREQ(grid_.ExtraLines[2], "numpixels = \"7\"\n");
    EXPECT_STREQ(grid_.ExtraLines[3], "Prf = \"9\"\n");
    EXPECT_STREQ(grid_.ExtraLines[4], "last without line feed");
    EXPECT_EQ(err_, "");
}

// A carriage return right before a line feed is dropped, so "\r\n" alone is an empty line that is
// not kept, and SensorName's unclosed value becomes "AB\n". A lone carriage return stays inside
// its line.
TEST_F(SitepickIpar, CarriageReturnBeforeLineFeedIsNotPartOfTheLine) {
    EXPECT_EQ(read("SensorName = \"AB\r\n\r\nother\r\nModeName = \"M\"\r\nlone\rcr\n"), 0);
    EXPECT_STREQ(grid_.SensorName, "AB\n");
    EXPECT_STREQ(grid_.ModeName, "M");
    ASSERT_EQ(grid_.ExtraLineCount, 2);
    EXPECT_STREQ(grid_.ExtraLines[0], "other\n");
    EXPECT_STREQ(grid_.ExtraLines[1], "lone\rcr\n");
}

// A line of any length counts as one line. A comment is skipped whole, an extra line keeps at most
// its first 1023 characters, and key lines read their value past any length. A line beyond
// TEXT_LINE_KEEP makes the read return -1, but reading goes on after it.
TEST_F(SitepickIpar, LongLinesAreOneLineEach) {
    const std::string x1023(1023, 'x');
    const std::string s2000(2000, 's');
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += "extra\n";
    const struct {
        const char* name;
        std::string text;
        int status;
        std::string err;                            // {path} stands for the .ipar path
        std::function<void(GridRecord*)> expected;  // applied to a default record
    } rows[] = {
        {"comment of 2000 characters holding a key",
         "#" + std::string(1022, 'c') + "NumPixels = \"9\"" + std::string(977, ' ') + "\n", 0, "",
         [](GridRecord*) {}},
        {"unmatched lines of 1022, 1023, 1024 and 2000 characters",
         std::string(1022, 'x') + "\n" + x1023 + "\n" + x1023 + "y\n" + x1023 +
             std::string(977, 'z') + "\r\n",
         0, "",
         [&](GridRecord* e) {
             // The first line fits with its line feed. The other three are cut to the same 1023
             // x's, losing the y, the z's and their line feeds.
             e->ExtraLineCount = 4;
             strcpy(e->ExtraLines[0], (std::string(1022, 'x') + "\n").c_str());
             for (int k = 1; k < 4; ++k) strcpy(e->ExtraLines[k], x1023.c_str());
         }},
        {"key lines with long values and long tails",
         "SceneID1 = \"" + s2000 + "\"\nSensorName = \"" + s2000 + "\"\nNumPixels = \"12\"" +
             std::string(2000, ' ') + "\n",
         0, "",
         [&](GridRecord* e) {
             // SceneID1 keeps all 2000 characters and SensorName only its first 15; NumPixels is
             // read despite 2000 trailing blanks.
             strcpy(e->SceneID1, s2000.c_str());
             strcpy(e->SensorName, std::string(15, 's').c_str());
             e->NumPixels = 12;
         }},
        {"value longer than its field", "SceneID1 = \"" + std::string(3000, 's') + "\"\n", 0, "",
         [](GridRecord* e) { strcpy(e->SceneID1, std::string(2375, 's').c_str()); }},
        {"the skip warning shows the whole line", forty + std::string(2000, 'w') + "\n", 0,
         "warning : Too many undefined parameters in ipar file ({path})\n" +
             std::string(2000, 'w') + "\n : skip line\n",
         [](GridRecord* e) {
             // The forty extra lines fill the store, so the 2000-character line, the 41st, only
             // gets the warning, printed whole.
             e->ExtraLineCount = 40;
             for (int k = 0; k < 40; ++k) strcpy(e->ExtraLines[k], "extra\n");
         }},
        {"comment line of 3 MiB",
         "#" + std::string(3 * TEXT_LINE_KEEP, 'x') + "\nNumLines = \"3\"\n", 0, "",
         [](GridRecord* e) { e->NumLines = 3; }},
        {"line longer than 1 MiB",
         "NumLines = \"3\"\nBytePerLine = \"" + std::string(TEXT_LINE_KEEP, '7') +
             "\"\nNumPixels = \"4\"\n",
         -1, "{path}: line 2 is longer than 1048576 characters\n",
         [](GridRecord* e) {
             // BytePerLine keeps its default after the overlong line, while NumPixels on the line
             // after it is still read.
             e->NumLines = 3;
             e->NumPixels = 4;
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(read(row.text), row.status);
        EXPECT_EQ(err_, testsupport::replace_all(row.err, "{path}", path_));
        EXPECT_EQ(out_, "");
        // Each row applies its changes to a fresh default record before the compare.
        GridRecord e = DefaultGridRecord();
        row.expected(&e);
        expect_grid_eq(grid_, e);
    }
}

// Extra lines beyond forty are not stored. Each prints the warning line followed by itself and " :
// skip line", and a key after them is still read.
TEST_F(SitepickIpar, FortyExtraLinesThenTheWarningPairForEachLineMore) {
    std::string text;
    for (int i = 0; i < 45; ++i) text += "extra " + std::to_string(i) + "\n";
    text += "NumLines = \"3\"\n";
    EXPECT_EQ(read(text), 0);
    ASSERT_EQ(grid_.ExtraLineCount, 40);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(std::string(grid_.ExtraLines[i]), "extra " + std::to_string(i) + "\n");
    }
    std::string expected;
    for (int i = 40; i < 45; ++i) {
        expected += "warning : Too many undefined parameters in ipar file (" + path_ + ")\n";
        expected += "extra " + std::to_string(i) + "\n : skip line\n";
    }
    EXPECT_EQ(err_, expected);
    EXPECT_EQ(out_, "");
    EXPECT_EQ(grid_.NumLines, 3);
}

// With NumPixels 1 the east-west divisor is 1 - 1 = 0, so 3.999 / 0 gives +inf under IEEE
// arithmetic. With equal bounds as well, 0 / 0 gives NaN in both directions.
TEST_F(SitepickIpar, OnePixelWideMakesTheEastWestSpacingTheIeeeQuotient) {
    std::string text = tallied_file(1) + "NumPixels = \"1\"\n";
    EXPECT_EQ(read(text), 0);
    EXPECT_TRUE(std::isinf(grid_.GridSpacingEW));
    EXPECT_GT(grid_.GridSpacingEW, 0.0);
    EXPECT_NEAR(grid_.GridSpacingNS, 0.001, 1e-12);
    text =
        "ImageType = \"FLT\"\nNumPixels = \"1\"\nNumLines = \"1\"\nBytePerLine = \"4\"\n"
        "WestLon = \"130\"\nEastLon = \"130\"\nNorthLat = \"35\"\nSouthLat = \"35\"\n";
    EXPECT_EQ(read(text), 0);
    EXPECT_TRUE(std::isnan(grid_.GridSpacingEW));
    EXPECT_TRUE(std::isnan(grid_.GridSpacingNS));
    // Such spacings place no point, and neither does one of 0 from equal bounds.
    EXPECT_EQ(check(), -1);
    // check names the count and both bounds for each direction whose spacing it cannot use.
    EXPECT_EQ(err_, path_ +
                        ": can NOT derive GridSpacingEW from NumPixels 1, WestLon 130 and "
                        "EastLon 130\n" +
                        path_ +
                        ": can NOT derive GridSpacingNS from NumLines 1, SouthLat 35 and "
                        "NorthLat 35\n");
    // NorthLat equal to SouthLat over 3000 lines gives 0 / 2999 = 0, which check also refuses.
    EXPECT_EQ(read(tallied_file(6) + "NorthLat = \"33.001\"\n"), 0);
    EXPECT_EQ(grid_.GridSpacingNS, 0.0);
    EXPECT_EQ(check(), -1);
    EXPECT_EQ(err_, path_ +
                        ": can NOT derive GridSpacingNS from NumLines 3000, SouthLat 33.001 and "
                        "NorthLat 33.001\n");
}

// Longer texts are cut to the room of their field: 15 characters for SensorName, 7 for ModeName
// (cut from its first word), BeamName and Polarization, and 3 for ProcType.
TEST_F(SitepickIpar, TextValuesLongerThanTheirFieldsAreCutToFit) {
    EXPECT_EQ(read("SensorName = \"ABCDEFGHIJKLMNOPQRSTUVWXYZ\"\n"
                   "ModeName = \"MODE12345 x\"\n"
                   "BeamName = \"BEAM12345\"\n"
                   "Polarization = \"HHVVHHVVHH\"\n"
                   "ProcType = \"L1.5GEO\"\n"),
              0);
    EXPECT_STREQ(grid_.SensorName, "ABCDEFGHIJKLMNO");
    EXPECT_STREQ(grid_.ModeName, "MODE123");
    EXPECT_STREQ(grid_.BeamName, "BEAM123");
    EXPECT_STREQ(grid_.Polarization, "HHVVHHV");
    EXPECT_STREQ(grid_.ProcType, "L1.");
    // The fields after them are untouched.
    EXPECT_EQ(grid_.BeamDir, 0);
    EXPECT_EQ(grid_.ImageType, -1);
    EXPECT_EQ(err_, "");
    // Exactly as long as the room: kept whole.
    EXPECT_EQ(read("SensorName = \"ABCDEFGHIJKLMNO\"\nProcType = \"ABC\"\n"), 0);
    EXPECT_STREQ(grid_.SensorName, "ABCDEFGHIJKLMNO");
    EXPECT_STREQ(grid_.ProcType, "ABC");
    // SceneID1 holds any word a line can carry.
    const std::string word(1000, 's');
    EXPECT_EQ(read("SceneID1 = \"" + word + "\"\n"), 0);
    // A 1000-character word is kept whole.
    EXPECT_EQ(std::string(grid_.SceneID1), word);
}

// A missing file returns -1 with the open message and still resets the record to defaults,
// overwriting the 77. This call leaves out the tally argument.
TEST_F(SitepickIpar, MissingFileGivesTheFileOpenMessageAndDefaults) {
    grid_.NumPixels = 77;
    const std::string missing = dir_.file("none.ipar");
    int status = 0;
    Streams s = capture([&] { status = read_ipar(missing.c_str(), &grid_); });
    EXPECT_EQ(status, -1);
    EXPECT_EQ(s.err, "File Open Error : " + missing + "\n");
    EXPECT_EQ(s.out, "");
    expect_grid_eq(grid_, DefaultGridRecord());
}

// Fields set before the read are reset even when the file holds only a comment.
TEST_F(SitepickIpar, StartsFromADefaultRecord) {
    grid_.NumPixels = 77;
    grid_.ImageType = 2;
    grid_.ExtraLineCount = 3;
    EXPECT_EQ(read("# nothing\n"), 0);
    expect_grid_eq(grid_, DefaultGridRecord());
}

}  // namespace
