// The point list reader and the result table writer, byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "points.h"
#include "rasterio.h"
#include "sampling.h"
#include "testsupport.h"

using namespace testsupport;

namespace {

// Everything one load_siteinfo call leaves behind: its return value, the points it filled in, and
// all it printed on stdout and on stderr. The tests compare all of these byte for byte.
struct Loaded {
    int n;
    std::vector<SitePoint> points;
    std::string out;
    std::string err;
};

// Both streams are captured around the same single call. GetCaptured ends a capture, so each must
// be read only after load_siteinfo returns. The tests expect r.n to be -1 on a refusal and the
// point count otherwise.
Loaded load_list(const std::string& path) {
    Loaded r;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.n = load_siteinfo(path.c_str(), &r.points);
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

// Builds a point with every field given. snprintf with sizeof p.comment cuts the comment to fit
// the array and always ends it with a NUL, so a long comment cannot run past it.
SitePoint point(double x, double y, int nr, int na, double v0, double v1, const char* comment) {
    SitePoint p;
    p.x = x;
    p.y = y;
    p.nr = nr;
    p.na = na;
    p.val0 = v0;
    p.val1 = v1;
    snprintf(p.comment, sizeof p.comment, "%s", comment);
    return p;
}

}  // namespace

// Any line whose first character is not '#' counts, including a blank line and a last line without
// a newline. Worked example for the first row: "#c", "a", " #x", "", "#d", "b" gives 4. A comment
// line longer than the read buffer stays one comment line. Its tail, which looks like a point, is
// not counted, so only "130 40 a" counts.
TEST(SitepickCountDataLines, CountsLinesNotStartingWithHashAndRewinds) {
    TempDir dir;
    const std::string path = dir.file("list.txt");
    const struct {
        const char* name;
        std::string text;
        int count;
    } rows[] = {
        // Data: "a", " #x" (hash not first), the blank line, "b" (no newline).
        {"kinds of line", "#c\na\n #x\n\n#d\nb", 4},
        {"long comment line", "#" + std::string(1022, 'x') + " 131 39 ghost\n130 40 a\n", 1},
        {"long data line", "130 35 " + std::string(2000, 'c') + "\n", 1},
        {"comment line past the kept part",
         "#" + std::string(3 * TEXT_LINE_KEEP, 'x') + "\n130 40 a\n", 1},
    };
    for (const auto& row : rows) {
        write_file(path, row.text);
        FileGuard fp(fopen(path.c_str(), "r"));
        ASSERT_NE(fp, nullptr);
        // The position is moved off the start first. A count of 4 for the first row shows counting
        // starts from the top. An ftell of 0 afterwards shows the file is rewound again for the
        // reader.
        fseek(fp.get(), 5, SEEK_SET);  // any position: counting starts from the top
        EXPECT_EQ(count_data_lines(fp.get()), row.count) << row.name;
        EXPECT_EQ(ftell(fp.get()), 0) << row.name;
    }
}

// Each data line gives x, then y, then the rest of the line as the comment, with inner and
// trailing blanks kept. "  1.3e2\t+35 tab\tcomment" shows leading blanks, an exponent, a plus sign
// and tab separators are all accepted. "34.5x glued\r\n" ends y at 34.5, starts the comment at the
// x and drops the CR. A repeated line gives two points.
TEST(SitepickLoadSiteinfo, ReadsPointsInListOrder) {
    TempDir dir;
    const std::string path = dir.file("list.txt");
    write_file(path,
               "# lon lat name\n"
               "130.5 34.75 site A  with  blanks  \n"
               "#between\n"
               "  1.3e2\t+35 tab\tcomment\n"
               "130.5 34.75 site A  with  blanks  \n"
               "131.25 34.5x glued\r\n"
               "129 36 last line without newline");
    const Loaded r = load_list(path);
    ASSERT_EQ(r.n, 5);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.points.size(), 5u);
    const struct {
        double x, y;
        const char* comment;
    } want[] = {
        {130.5, 34.75, "site A  with  blanks  "},   {130.0, 35.0, "tab\tcomment"},
        {130.5, 34.75, "site A  with  blanks  "},   {131.25, 34.5, "x glued"},
        {129.0, 36.0, "last line without newline"},
    };
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(r.points[k].x, want[k].x) << k;
        EXPECT_EQ(r.points[k].y, want[k].y) << k;
        EXPECT_STREQ(r.points[k].comment, want[k].comment) << k;
        // Not yet sampled: no pixel and no value.
        EXPECT_EQ(r.points[k].nr, 0);
        EXPECT_EQ(r.points[k].na, 0);
        EXPECT_EQ(r.points[k].val0, NO_VALUE);
        EXPECT_EQ(r.points[k].val1, NO_VALUE);
    }
}

// Every case must return -1 with nothing on stderr. An empty list, or one with only comments,
// prints the no-site line. A data line that fails prints its index among data lines only, counted
// from 0. Worked example for "third data line": "130 35 a" is 0, "131 35 b" is 1 and "nope" is 2.
// A blank line and two numbers with no comment both fail, even with trailing blanks.
TEST(SitepickLoadSiteinfo, RefusedLists) {
    TempDir dir;
    const std::string path = dir.file("list.txt");
    const std::string no_site = path + " : no valid site position.\n";
    auto bad = [&](int index) {
        return "!!!ERROR!!! input error in bl/ra list (" + path + "," + std::to_string(index) +
               ")\n";
    };
    const struct {
        const char* name;
        std::string text;
        std::string out;
    } rows[] = {
        {"empty", "", no_site},
        {"comments only", "# a\n#b\n", no_site},
        {"blank line between points", "130 35 a\n\n131 35 b\n", bad(1)},
        {"two numbers", "130 35\n", bad(0)},
        {"two numbers and blanks", "130 35   \n", bad(0)},
        {"text", "site 130 35\n", bad(0)},
        {"hash after a blank", "130 35 a\n #130 35 b\n", bad(1)},
        {"comments do not count", "# x\n# y\nbad\n130 35 ok\n", bad(0)},
        {"third data line", "130 35 a\n# x\n131 35 b\n# y\n# z\nnope\n132 35 c\n", bad(2)},
    };
    for (const auto& row : rows) {
        write_file(path, row.text);
        const Loaded r = load_list(path);
        EXPECT_EQ(r.n, -1) << row.name;
        EXPECT_EQ(r.out, row.out) << row.name;
        EXPECT_EQ(r.err, "") << row.name;
    }
    // A list that cannot be opened goes the other way: nothing on stdout and the open report on
    // stderr.
    const Loaded missing = load_list(dir.file("nope.txt"));
    EXPECT_EQ(missing.n, -1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "File Open Error : " + dir.file("nope.txt") + "\n");
}

TEST(SitepickLoadSiteinfo, LongLinesAreOneLineEach) {
    TempDir dir;
    const std::string path = dir.file("list.txt");
    const std::string head = "130 35 ";
    const std::string c1023(1023, 'c');
    // Lines of 1022, 1023 and 1024 characters before the newline.
    const std::string c1015(1022 - head.size(), 'c');
    const std::string c1016(1023 - head.size(), 'c');
    const std::string c1017(1024 - head.size(), 'c');
    // The shortest refused line: TEXT_LINE_KEEP + 1 characters in all.
    const std::string too_long = head + std::string(TEXT_LINE_KEEP + 1 - head.size(), 'c');
    const struct {
        const char* name;
        std::string text;
        int n;
        std::vector<std::string> comments;
        std::string out;
        std::string err;
    } rows[] = {
        {"comment line ending in a point",
         "#" + std::string(1022, 'x') + " 131 39 ghost\n130 40 a\n",
         1,
         {"a"},
         "",
         ""},
        {"comment past 1016 characters cut to 1023",
         head + std::string(1500, 'c') + "\n131 36 b\n",
         2,
         {c1023, "b"},
         "",
         ""},
        {"1022 characters", head + c1015 + "\n", 1, {c1015}, "", ""},
        {"1023 characters", head + c1016 + "\n", 1, {c1016}, "", ""},
        {"1024 characters", head + c1017 + "\n", 1, {c1017}, "", ""},
        {"CRLF",
         head + c1015 + "\r\n" + head + c1016 + "\r\n" + head + "d\r\n",
         3,
         {c1015, c1016, "d"},
         "",
         ""},
        {"comment line of 3 MiB",
         "#" + std::string(3 * TEXT_LINE_KEEP, 'x') + "\n131 36 b\n",
         1,
         {"b"},
         "",
         ""},
        {"data line of 1 MiB",
         head + std::string(TEXT_LINE_KEEP - head.size(), 'c') + "\n",
         1,
         {c1023},
         "",
         ""},
        {"data line longer than 1 MiB",
         "# one\n130 35 a\n" + too_long + "\n131 36 b\n",
         -1,
         {},
         "!!!ERROR!!! input error in bl/ra list (" + path + ",1)\n",
         path + " : line 3 is longer than 1048576 characters\n"},
    };
    for (const auto& row : rows) {
        write_file(path, row.text);
        const Loaded r = load_list(path);
        EXPECT_EQ(r.n, row.n) << row.name;
        EXPECT_EQ(r.out, row.out) << row.name;
        EXPECT_EQ(r.err, row.err) << row.name;
        // Comments are checked only when the count matches. Refused rows expect no comments, and a
        // wrong count would index past the points.
        if (r.n != static_cast<int>(row.comments.size())) continue;
        for (size_t k = 0; k < row.comments.size(); ++k) {
            EXPECT_EQ(std::string(r.points[k].comment), row.comments[k]) << row.name << k;
        }
    }
}

// An FLT grid gives one value column. The last argument, 2, is printed as the Method in the
// header. The rows show numbers widen rather than being cut when they need more room:
// 1234.123456789 becomes "1234.12345679" and na 123456 takes six places. The unsampled point
// prints NO_VALUE as -9999.00000000, and comments are copied as they are.
TEST(SitepickWritePointValues, OneValueTable) {
    TempDir dir;
    const std::string path = dir.file("out.txt");
    GridRecord grid = DefaultGridRecord();
    grid.ImageType = IMAGE_FLT;
    const SitePoint pts[] = {
        point(130.25, 34.875, 1, 1, 6.75, NO_VALUE, "site A  x "),
        point(-129.5, 5.0, 0, 0, NO_VALUE, NO_VALUE, "never placed"),
        point(1234.123456789, -0.5, 12345, 123456, -1.5, NO_VALUE, "wide"),
    };
    ASSERT_EQ(write_point_values(grid, path.c_str(), pts, 3, 2), 0);
    EXPECT_EQ(
        read_file(path),
        "# Method=2 (0:Nearest neighbor, 1:Mean, 2:Bilinear)\n"
        "# input_pos(x,y) pos(nr,na) (left-top in the Mean/Blilinear) result(val) input_comment\n"
        "130.25000000  34.87500000     1     1    6.75000000 site A  x \n"
        "-129.50000000   5.00000000     0     0  -9999.00000000 never placed\n"
        "1234.12345679  -0.50000000 12345 123456   -1.50000000 wide\n");
}

// RMG and FCX both write the two-value header and both columns, with the same bytes for either
// type. Each pass overwrites out.txt, so the second type's table is checked on its own.
TEST(SitepickWritePointValues, TwoValueTableForRmgAndFcx) {
    TempDir dir;
    const std::string path = dir.file("out.txt");
    const SitePoint pts[] = {
        point(130.0, 35.0, 1, 2, 16.0, 1010.0, "p1"),
        point(131.85, 34.75, 0, 0, NO_VALUE, NO_VALUE, "out"),
        point(130.0, 35.0, 1, 2, 16.0, 1010.0, "p1"),
    };
    const std::string expected =
        "# Method=0 (0:Nearest neighbor, 1:Mean, 2:Bilinear)\n"
        "# input_pos(x,y) pos(nr,na) (left-top in the Mean/Blilinear) result(val0,val1) "
        "input_comment\n"
        "130.00000000  35.00000000     1     2   16.00000000 1010.00000000 p1\n"
        "131.85000000  34.75000000     0     0  -9999.00000000 -9999.00000000 out\n"
        "130.00000000  35.00000000     1     2   16.00000000 1010.00000000 p1\n";
    for (int type : {static_cast<int>(IMAGE_RMG), static_cast<int>(IMAGE_FCX)}) {
        GridRecord grid = DefaultGridRecord();
        grid.ImageType = type;
        ASSERT_EQ(write_point_values(grid, path.c_str(), pts, 3, 0), 0);
        EXPECT_EQ(read_file(path), expected) << "type " << type;
    }
}

// A path inside a missing directory fails to open. This gives -1, two stderr lines (the open
// report, then the path with the system's reason) and no file left behind.
TEST(SitepickWritePointValues, UnwritableTableFails) {
    TempDir dir;
    GridRecord grid = DefaultGridRecord();
    grid.ImageType = IMAGE_FLT;
    const SitePoint pts[] = {point(1, 2, 1, 1, 3, NO_VALUE, "c")};
    const std::string path = dir.file("no/such/dir/out.txt");
    testing::internal::CaptureStderr();
    EXPECT_EQ(write_point_values(grid, path.c_str(), pts, 1, 1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "File Open Error : " + path + "\n" + path + ": No such file or directory\n");
    EXPECT_FALSE(file_exists(path));

    // A device that refuses every write: the failure is reported, not hidden,
    // and the device itself is left alone.
    if (file_exists("/dev/full")) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(write_point_values(grid, "/dev/full", pts, 1, 1), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "/dev/full: write error happened: No space left on device.\n");
        EXPECT_TRUE(file_exists("/dev/full"));
    }
}
