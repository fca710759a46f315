// In-process tests of the option parser and of the job function.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testsupport.h"
#include "trendfix.h"

using testsupport::file_exists;
using testsupport::TempDir;
using testsupport::TiffSpec;
using testsupport::write_file;
using testsupport::write_tiff;

namespace {

struct Parsed {
    int result;
    Options opt;
    std::string out, err;
};

// Builds argv as a program would receive it: "trendfix" goes first, then pointers into the strings
// of the by-value args, then a null pointer. The pointers stay valid because args is not resized
// after the loop. Both streams are captured around the single parse_options call, so a test can
// require either stream to be empty.
Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "trendfix");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    Parsed p;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // argc counts the program name and every option, but not the trailing null pointer pushed
    // above.
    p.result = parse_options(static_cast<int>(args.size()), argv.data(), &p.opt);
    p.err = testing::internal::GetCapturedStderr();
    p.out = testing::internal::GetCapturedStdout();
    return p;
}

}  // namespace

// Long forms (--par=, --out) and short forms fill the same fields. Leaving out -m gives make_model
// 0, -v gives verbose 1, and a successful parse prints nothing on either stream.
TEST(TrendfixParseOptions, FillsTheRecord) {
    Parsed p = parse({"-v", "--par=model.txt", "-i", "in.tif", "--out", "out.tif"});
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.err, "");
    EXPECT_STREQ(p.opt.par_path, "model.txt");
    EXPECT_STREQ(p.opt.image_path, "in.tif");
    EXPECT_STREQ(p.opt.out_path, "out.tif");
    EXPECT_EQ(p.opt.make_model, 0);
    EXPECT_EQ(p.opt.verbose, 1);

    // A second parse starts afresh: flags back to 0, getopt re-initialised.
    Parsed q = parse({"-p", "a", "-i", "b", "-o", "c", "-m"});
    ASSERT_EQ(q.result, 0);
    EXPECT_STREQ(q.opt.par_path, "a");
    // The second parse gives -m and no -v, so verbose must read 0 here even though the first parse
    // set it.
    EXPECT_EQ(q.opt.make_model, 1);
    EXPECT_EQ(q.opt.verbose, 0);
}

TEST(TrendfixParseOptions, EachRequiredOptionExactlyOnce) {
    // Tallies of 111 built from repetitions, with one option never given.
    std::vector<std::string> eleven_p;
    // Eleven "-p m" pairs and one -o, with -i never given.
    for (int k = 0; k < 11; k++) eleven_p.insert(eleven_p.end(), {"-p", "m"});
    eleven_p.insert(eleven_p.end(), {"-o", "out.tif"});
    Parsed p = parse(eleven_p);
    EXPECT_EQ(p.result, -1);
    // rfind with position 0 only matches at the start, so stdout must begin with the program and
    // version line, followed by the usage text.
    EXPECT_EQ(p.out.rfind("trendfix : ver.20240518\n", 0), 0u) << p.out;

    // All three required options are present here, but -o appears twice, which alone must make the
    // parse return -1 and print the usage.
    Parsed q = parse({"-p", "m", "-i", "in.tif", "-o", "a.tif", "-o", "b.tif"});
    EXPECT_EQ(q.result, -1);
    EXPECT_NE(q.out.find("Usage : trendfix"), std::string::npos);
}

// 1023 characters is the longest path accepted and 1024 is refused. The refusal goes to stderr
// only, with nothing on stdout.
TEST(TrendfixParseOptions, PathsThatDoNotFitAreRefused) {
    const std::string too_long(1024, 'x');
    Parsed p = parse({"-p", "m", "-i", too_long, "-o", "out.tif"});
    EXPECT_EQ(p.result, -1);
    EXPECT_EQ(p.out, "");
    EXPECT_NE(p.err.find("path is too long"), std::string::npos) << p.err;

    const std::string longest(1023, 'x');
    EXPECT_EQ(parse({"-p", "m", "-i", longest, "-o", "out.tif"}).result, 0);

    // With -m the output name needs room for ".mdl": at most 1019 characters.
    Parsed q = parse({"-p", "m", "-i", "in.tif", "-o", std::string(1020, 'o'), "-m"});
    EXPECT_EQ(q.result, -1);
    EXPECT_EQ(q.out, "");
    EXPECT_EQ(q.err, "output path too long: with -m it may hold at most 1019 characters\n");
    EXPECT_EQ(parse({"-p", "m", "-i", "in.tif", "-o", std::string(1019, 'o'), "-m"}).result, 0);
    EXPECT_EQ(parse({"-p", "m", "-i", "in.tif", "-o", std::string(1023, 'o')}).result, 0);
}

// The plane "0 1 0" gives the model 130 at pixel 0, so the output there is 500 − 130 = 370. Pixel
// 1 holds 0 and is skipped, so both the output and the model image keep 0 there. The model image
// is written beside the output, under the output name plus ".mdl".
TEST(TrendfixAdjustProcess, RunsTheJobInProcess) {
    TempDir dir;
    TiffSpec spec;
    spec.width = 2;
    spec.height = 1;
    ASSERT_TRUE(write_tiff(dir.file("in.tif"), spec, {500.0f, 0.0f}));
    write_file(dir.file("plane.par"), "0 1 0\n");  // m = x = 130 at pixel 0
    Options opt;
    memset(&opt, 0, sizeof opt);
    snprintf(opt.par_path, sizeof opt.par_path, "%s", dir.file("plane.par").c_str());
    snprintf(opt.image_path, sizeof opt.image_path, "%s", dir.file("in.tif").c_str());
    snprintf(opt.out_path, sizeof opt.out_path, "%s", dir.file("out.tif").c_str());
    opt.make_model = 1;
    ASSERT_EQ(adjust_process(opt), 0);
    testsupport::TiffContents out, mdl;
    ASSERT_TRUE(testsupport::read_tiff(dir.file("out.tif"), &out));
    ASSERT_TRUE(testsupport::read_tiff(dir.file("out.tif.mdl"), &mdl));
    EXPECT_EQ(out.samples, (std::vector<float>{370.0f, 0.0f}));
    EXPECT_EQ(mdl.samples, (std::vector<float>{130.0f, 0.0f}));
}

TEST(TrendfixAdjustProcess, NoRoomForModelNameRefusedBeforeAnyWrite) {
    // A record that did not come through the parser: the job checks too.
    TempDir dir;
    TiffSpec spec;
    ASSERT_TRUE(write_tiff(dir.file("in.tif"), spec, std::vector<float>(6, 1.0f)));
    write_file(dir.file("plane.par"), "1 2 3\n");
    Options opt;
    memset(&opt, 0, sizeof opt);
    snprintf(opt.par_path, sizeof opt.par_path, "%s", dir.file("plane.par").c_str());
    snprintf(opt.image_path, sizeof opt.image_path, "%s", dir.file("in.tif").c_str());
    // dir.file("") yields the directory path with its separator, padded with 'o' to 1022
    // characters. Adding ".mdl" would reach 1026, past the 1023 that fits.
    std::string out = dir.file("");
    out += std::string(1022 - out.size(), 'o');
    snprintf(opt.out_path, sizeof opt.out_path, "%s", out.c_str());
    opt.make_model = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(adjust_process(opt), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "output path too long: no room for the model image name\n");
    // Only in.tif and plane.par remain in the directory, so the job refused before writing the
    // output.
    EXPECT_EQ(testsupport::list_dir(dir.path()).size(), 2u);
}
