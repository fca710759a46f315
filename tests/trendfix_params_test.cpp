// Tests of the model parameter reader (both file types) and the log line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <regex.h>
#include <string>
#include <vector>

#include "model_params.h"
#include "rasterio.h"
#include "testsupport.h"

using testsupport::TempDir;
using testsupport::write_file;

namespace {

// Sentinel that no reader stores; the array is longer than 16 so that a write
// past the 16th entry shows.
constexpr double UNSET = -12345.678;
// Four slots past MODEL_COEF_MAX, so a reader that stores a 17th or later value writes into memory
// the test still inspects.
constexpr int GUARDED = MODEL_COEF_MAX + 4;

// One reader run: the file text, the expected return value, the prefix of coefficients that must
// be stored, and a fragment expected on stderr.
struct ParamCase {
    const char* name;
    std::string text;
    int result;
    std::vector<double> coef;  // the entries from 0 on that must be set
    const char* err;           // part of stderr; "" when nothing may be printed
};

// Each case is written to "<name>.par" in a shared temporary directory. Every slot is filled with
// UNSET before read_model_params runs with 0 as its third argument. The check covers the return
// value, an empty stdout, stderr (empty or containing the fragment), the listed entries, and every
// later slot still holding UNSET.
void run_param_cases(const std::vector<ParamCase>& cases) {
    TempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.file(std::string(c.name) + ".par");
        write_file(path, c.text);
        double coef[GUARDED];
        for (double& v : coef) v = UNSET;
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        int n = read_model_params(path.c_str(), coef, 0);
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(n, c.result) << c.name;
        EXPECT_EQ(out, "") << c.name;
        if (c.err[0] == '\0')
            EXPECT_EQ(err, "") << c.name;
        else
            EXPECT_NE(err.find(c.err), std::string::npos)
                << c.name << ": stderr was [" << err << "]";
        for (size_t k = 0; k < c.coef.size(); k++)
            EXPECT_EQ(coef[k], c.coef[k]) << c.name << " entry " << k;
        // Entries past the listed prefix must keep UNSET. For example, "seventeen_over_lines"
        // lists 10 entries, so any storing of 11 to 17 shows in slots 10 onward.
        for (int k = static_cast<int>(c.coef.size()); k < GUARDED; k++)
            EXPECT_EQ(coef[k], UNSET) << c.name << " entry " << k << " was written";
    }
}

// numbers(1, 3) gives "1 2 3\n": one line of space-separated integers.
std::string numbers(int from, int to) {
    std::string s;
    for (int v = from; v <= to; v++) s += std::to_string(v) + (v < to ? " " : "\n");
    return s;
}

std::vector<double> sequence(int from, int to) {
    std::vector<double> v;
    for (int k = from; k <= to; k++) v.push_back(k);
    return v;
}

// coefficient_lines(2) gives "1 0.5\n2 0.5\n". The biasgrid cases expect 1, 2, ... from these
// lines, so only the first number of each line counts.
std::string coefficient_lines(int count) {
    std::string s;
    for (int k = 1; k <= count; k++) s += std::to_string(k) + " 0.5\n";
    return s;
}

}  // namespace

// A '#' only marks a comment in the first column, and blank lines are skipped. Numbers are taken
// in file order across lines, at most 10 from one line. A line stops being read at its first
// non-number, so "0.5, 0.25" yields 0.5 alone. None of these files holds the exact text
// "Parameters".
TEST(ReadModelParams, SlopefitNumbersInFileOrder) {
    run_param_cases({
        {"six_over_two_lines",
         "# slopefit result\n\n0.12 -3.5e-4 2.0e-4\n# between\n\n1e-6 2e-6 3e-6\n\n# end\n",
         6,
         {0.12, -3.5e-4, 2.0e-4, 1e-6, 2e-6, 3e-6},
         ""},
        {"one_per_line", "1.5\n-2.5\n\t 3.5 \n", 3, {1.5, -2.5, 3.5}, ""},
        {"twelve_on_a_line_gives_ten", numbers(1, 12), 10, sequence(1, 10), ""},
        {"comma_and_text_end_a_line", "0.5, 0.25\n1.0 2.0 x 3.0\n", 3, {0.5, 1.0, 2.0}, ""},
        {"tabs_and_runs_of_blanks", "1\t\t2    3\n", 3, {1, 2, 3}, ""},
        {"indented_hash_is_no_comment", " # 7 8 9\n4 5 6\n", 3, {4, 5, 6}, ""},
        {"comment_needs_first_character", "#1 2 3\n4 5 6\n", 3, {4, 5, 6}, ""},
        {"lower_and_upper_case_word_is_slopefit",
         "# parameters PARAMETERS\n1 2 3\n",
         3,
         {1, 2, 3},
         ""},
        {"sixteen_fit", numbers(1, 10) + numbers(11, 16), 16, sequence(1, 16), ""},
        {"empty_file", "", 0, {}, "empty_file.par : no model coefficient in the file\n"},
        {"comments_only",
         "# a\n# b\n",
         0,
         {},
         "comments_only.par : no model coefficient in the file\n"},
        {"text_only", "slope 1 2 3\n", 0, {}, "text_only.par : no model coefficient in the file\n"},
    });
}

// Going past 16 returns -1. When seven numbers arrive on a line after ten, none of that line is
// stored; when values arrive one per line, 16 are stored before the 17th is refused. Fewer than 3
// also returns -1, with the values already stored.
TEST(ReadModelParams, SlopefitRefusals) {
    run_param_cases({
        {"seventeen_over_lines", numbers(1, 10) + numbers(11, 17), -1, sequence(1, 10),
         "more than 16 model coefficients"},
        {"seventeen_one_a_line",
         [] {
             std::string s;
             for (int k = 1; k <= 17; k++) s += std::to_string(k) + "\n";
             return s;
         }(),
         -1, sequence(1, 16), "more than 16 model coefficients"},
        {"one_coefficient", "0.5\n", -1, {0.5}, "the surface needs at least 3"},
        {"two_coefficients", "0.5 0.25\n", -1, {0.5, 0.25}, "the surface needs at least 3"},
    });
}

// In these cases a file holding the exact text "Parameters" anywhere is read as biasgrid, even
// when it sits inside a comment or longer text. The first non-comment line gives the count, read
// from its leading number: "6.8" gives 6 and "+4" gives 4. After a later Parameters line, that
// many non-comment lines each yield their first number, and the lines after them are not read. A
// count of 0 or less is returned as is.
TEST(ReadModelParams, BiasgridCountAndCoefficientLines) {
    run_param_cases({
        {"three_and_unread_rest",
         "# biasgrid\n3\n# Parameters follow\n0.1 0.01\n0.2 0.02\n0.3 0.03\n9.9 9.9\n",
         3,
         {0.1, 0.2, 0.3},
         ""},
        {"count_6_8_declares_6", "6.8\nParameters\n" + coefficient_lines(6), 6, sequence(1, 6), ""},
        {"count_plus_4", "+4\nParameters\n" + coefficient_lines(4), 4, sequence(1, 4), ""},
        {"word_inside_longer_text",
         "3 coefficients\nModelParametersBelow\n-1e3\n2\n3e-2 x\n",
         3,
         {-1e3, 2, 3e-2},
         ""},
        {"comments_among_coefficients_skipped",
         "#c\n3\nfree text\nParameters\n#1\n10\n# 2\n20\n#\n30\n",
         3,
         {10, 20, 30},
         ""},
        {"parameters_only_in_comment_is_biasgrid", "3\n#Parameters\n1\n2\n3\n", 3, {1, 2, 3}, ""},
        {"sixteen_declared", "16\nParameters\n" + coefficient_lines(16), 16, sequence(1, 16), ""},
        {"letter_count_line",
         "n=3\nParameters\n1\n2\n3\n",
         0,
         {},
         "letter_count_line.par : count line holds no number of coefficients\n"},
        {"no_count_line",
         "# Parameters\n# only comments\n",
         0,
         {},
         "no_count_line.par : no count line (only comment lines)\n"},
        // A count of 0 or less fails the run by itself; its lines are not stored,
        // however many there are.
        {"zero_declared",
         "0\nParameters\n" + coefficient_lines(20),
         0,
         {},
         "zero_declared.par : declares 0 model coefficients, the surface needs at least 3\n"},
        {"negative_declared",
         "-3\nParameters\n" + coefficient_lines(20),
         -3,
         {},
         "negative_declared.par : declares -3 model coefficients, the surface needs at least 3\n"},
    });
}

// Declared counts above 16 are refused before anything is stored, even one too large for any
// integer. A short file or a coefficient line without a number keeps the values read before it.
// Counts of 1 or 2 return -1 with nothing stored, unlike 0, which returns 0.
TEST(ReadModelParams, BiasgridRefusals) {
    run_param_cases({
        {"seventeen_declared",
         "17\nParameters\n" + coefficient_lines(17),
         -1,
         {},
         "declares 17 model coefficients, more than 16"},
        {"huge_declared", "99999999999999999999\nParameters\n1\n", -1, {}, "more than 16"},
        {"ends_before_nth_line",
         "4\nParameters\n1\n2\n3\n",
         -1,
         {1, 2, 3},
         "file ends after 3 of 4 coefficient lines"},
        {"parameters_only_above_count",
         "# Parameters\n3\n1\n2\n3\n",
         -1,
         {},
         "no Parameters line after the count line"},
        {"parameters_on_count_line",
         "3 Parameters\n1\n2\n3\n",
         -1,
         {},
         "no Parameters line after the count line"},
        {"line_without_number",
         "3\nParameters\n1\nnone\n3\n",
         -1,
         {1},
         "coefficient line 2 holds no number"},
        {"blank_coefficient_line",
         "3\nParameters\n1\n\n3\n",
         -1,
         {1},
         "coefficient line 2 holds no number"},
        {"one_declared", "1\nParameters\n1\n", -1, {}, "the surface needs at least 3"},
        {"two_declared", "2\nParameters\n1\n2\n", -1, {}, "the surface needs at least 3"},
    });
}

// A path that cannot be opened gives -1, with the path echoed after "File Open Error : ".
TEST(ReadModelParams, MissingFileReportsOpenError) {
    TempDir dir;
    const std::string path = dir.file("absent.par");
    double coef[MODEL_COEF_MAX];
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_model_params(path.c_str(), coef, 0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "File Open Error : " + path + "\n");
}

TEST(ReadModelParams, LongLinesAreOneLineEach) {
    // "1 2", blanks, then "345": a line of the given length before its line feed.
    auto padded = [](size_t length) { return "1 2" + std::string(length - 6, ' ') + "345\n"; };
    const std::string past_keep(TEXT_LINE_KEEP, ' ');
    // "Parameters" starting beyond the first 1 MiB of a comment line.
    const std::string far_comment = "# " + std::string(1049593 - 2, 'c') + "Parameters\n";
    run_param_cases({
        {"comment_ending_in_numbers",
         "# inputs: " + std::string(1013, 'f') + " 0.3 0.2 0.1\n0.5 0.1 -0.2\n",
         3,
         {0.5, 0.1, -0.2},
         ""},
        {"line_of_1022", padded(1022), 3, {1, 2, 345}, ""},
        {"line_of_1023", padded(1023), 3, {1, 2, 345}, ""},
        {"line_of_1024", padded(1024), 3, {1, 2, 345}, ""},
        {"number_across_character_1023",
         "1 2" + std::string(1018, ' ') + "1234 5 6\n",
         5,
         {1, 2, 1234, 5, 6},
         ""},
        {"long_comment_among_coefficient_lines",
         "3\nParameters\n1\n# " + std::string(1021, 'f') + " 9 9\n2\n3\n",
         3,
         {1, 2, 3},
         ""},
        {"parameters_past_1_MiB_of_a_comment", "3\n" + far_comment + "1\n2\n3\n", 3, {1, 2, 3}, ""},
        {"crlf_biasgrid", "3\r\nParameters\r\n1 0\r\n2\r\n3\r\n", 3, {1, 2, 3}, ""},
        {"slopefit_line_over_1_MiB",
         "1 2 3\n" + past_keep + "4\n",
         -1,
         {1, 2, 3},
         "slopefit_line_over_1_MiB.par : line 2 is longer than 1048576 characters\n"},
        {"biasgrid_line_over_1_MiB",
         "# x\n3\nParameters\n1\n2" + past_keep + "\n3\n",
         -1,
         {1},
         "biasgrid_line_over_1_MiB.par : line 5 is longer than 1048576 characters\n"},
    });
}

namespace {

// Formats through log_message into a temporary stream and returns what was written.
template <typename... Args>
std::string logged(time_t* before, time_t* after, const char* format, Args... args) {
    // The clock is read before and after the call, so the stamp can be matched against either
    // second if it ticks in between. The temporary stream is rewound and read back in full before
    // it is closed.
    FILE* fp = tmpfile();
    EXPECT_NE(fp, nullptr);
    if (!fp) return "";
    *before = time(nullptr);
    log_message(fp, format, args...);
    *after = time(nullptr);
    std::string text;
    rewind(fp);
    int c;
    while ((c = fgetc(fp)) != EOF) text += static_cast<char>(c);
    fclose(fp);
    return text;
}

// Builds the stamp expected for t from local time, with "JST" as fixed text whatever the zone.
std::string local_stamp(time_t t) {
    struct tm lt;
    localtime_r(&t, &lt);
    char buf[64];
    snprintf(buf, sizeof buf, "[%d/%02d/%02d %02d:%02d:%02d JST]: ", lt.tm_year + 1900,
             lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
    return buf;
}

}  // namespace

TEST(LogMessage, LocalTimeStampThenText) {
    time_t before, after;
    std::string text = logged(&before, &after, "Parameter File type : %s\n", "biasgrid");
    regex_t shape;
    ASSERT_EQ(regcomp(&shape,
                      "^\\[[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} JST\\]: "
                      "Parameter File type : biasgrid\n$",
                      REG_EXTENDED),
              0);
    EXPECT_EQ(regexec(&shape, text.c_str(), 0, nullptr, 0), 0) << text;
    regfree(&shape);
    // The stamp is everything up to and including "]: ".
    const std::string stamp = text.substr(0, text.find("]: ") + 3);
    EXPECT_TRUE(stamp == local_stamp(before) || stamp == local_stamp(after)) << stamp;
}

// The template string is only measured: any stamp with a four-digit year is 27 characters. Of the
// 2000 'a's, exactly 1023 must follow the stamp.
TEST(LogMessage, LongTextCutAfter1023Characters) {
    const std::string long_text(2000, 'a');
    time_t before, after;
    std::string text = logged(&before, &after, "%s", long_text.c_str());
    const size_t prefix = text.find("]: ") + 3;
    EXPECT_EQ(prefix, std::string("[2024/05/18 09:05:03 JST]: ").size());
    EXPECT_EQ(text.substr(prefix), std::string(1023, 'a'));
}
