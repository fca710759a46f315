// trendfix on model files and images it must refuse with a reason, on model
// files that cannot be read twice, and on a model image that cannot be written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "testsupport.h"

using testsupport::CliCase;
using testsupport::read_tiff;
using testsupport::run_cli_table;
using testsupport::run_program;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::TiffContents;
using testsupport::TiffSpec;
using testsupport::write_file;
using testsupport::write_tiff;

namespace {

// The last stderr line of every run in this file that ends with status 255.
const std::string TERMINATED = "Process terminated abnormally.\n";

TiffSpec flt_spec() {
    TiffSpec spec;
    spec.width = 3;
    spec.height = 3;
    spec.scale = {0.5, 0.25, 0};
    return spec;
}

// The centre pixel is 0, a value the surface removal skips.
const std::vector<float> SAMPLES = {1000, 1001, 1002, 1003, 0, 1005, 1006, 1007, 1008};

void setup_inputs(const std::string& dir) {
    for (const char* name : {"out.tif", "out.tif.mdl", "blocked.tif", "fifo.par"})
        std::remove((dir + "/" + name).c_str());
    ASSERT_TRUE(write_tiff(dir + "/flt.tif", flt_spec(), SAMPLES));
    TiffSpec flat = flt_spec();
    flat.scale = {0.0, 0.25, 0};
    ASSERT_TRUE(write_tiff(dir + "/flat.tif", flat, SAMPLES));
    TiffSpec far = flt_spec();
    far.tiepoint = {0, 0, 0, 130.0, std::numeric_limits<double>::infinity(), 0};
    ASSERT_TRUE(write_tiff(dir + "/inftie.tif", far, SAMPLES));
    ASSERT_TRUE(testsupport::write_tiff_key_version(dir + "/keys9.tif", 9));
    write_file(dir + "/plane.par", "1 2 3\n");
    write_file(dir + "/nan.par", "# a failed fit\n1 nan 3\n");
    write_file(dir + "/minus_inf.par", "-inf 2 3\n");
    write_file(dir + "/overflow.par", "1e999 2 3\n");
    write_file(dir + "/inf_bias.par", "3\nParameters\n1 0\n2 0\ninf 0\n");
    write_file(dir + "/empty.par", "");
    write_file(dir + "/no_count.par", "# Parameters\n# nothing else\n");
    write_file(dir + "/letter_count.par", "n=3\nParameters\n1\n2\n3\n");
    write_file(dir + "/zero_count.par", "0\nParameters\n1\n2\n3\n");
    mkdir((dir + "/folder.par").c_str(), 0755);
    mkdir((dir + "/blocked.tif.mdl").c_str(), 0755);
    ASSERT_EQ(mkfifo((dir + "/fifo.par").c_str(), 0600), 0);
}

// Arguments for one job on the given model file and image, writing out.tif in the working
// directory.
std::vector<std::string> job(const std::string& par, const std::string& image = "flt.tif") {
    return {"-p", par, "-i", image, "-o", "out.tif"};
}

// A trendfix command line run by bash, for process substitution and FIFOs.
// The time limit only bounds a reader that would never end (status 124).
std::vector<std::string> shell(const std::string& before, const std::string& par_arg) {
    // before runs first, for example a background writer into the FIFO. exec then replaces bash
    // with timeout, so the status seen is trendfix's own, or 124 if the limit hits. par_arg is
    // left unquoted so that bash expands a process substitution.
    return {"-c", before + "exec timeout 120 '" + std::string(TRENDFIX_EXE) + "' -p " + par_arg +
                      " -i flt.tif -o out.tif"};
}

}  // namespace

// Each case gives the arguments, the exit status, the expected stdout and stderr, the files that
// must exist, and the files that must not. Coefficients are named from a0, so the nan in "1 nan 3"
// is a1. 1e999 reads as inf and is refused the same way. The georeference refusals print their
// reason on stdout, leaving only TERMINATED on stderr.
TEST(TrendfixRefusals, EachFailureSaysWhy) {
    TempDir dir;
    const std::vector<std::string> no_output = {"{dir}/out.tif", "{dir}/out.tif.mdl"};
    auto with_m = [](std::vector<std::string> args) {
        args.push_back("-m");
        return args;
    };
    const std::vector<CliCase> cases = {
        {"nan_coefficient",
         with_m(job("nan.par")),
         255,
         "",
         "nan.par : model coefficient a1 is nan, not a finite number\n" + TERMINATED,
         {},
         no_output},
        {"minus_inf_coefficient",
         job("minus_inf.par"),
         255,
         "",
         "minus_inf.par : model coefficient a0 is -inf, not a finite number\n" + TERMINATED,
         {},
         no_output},
        {"overflowing_coefficient",
         job("overflow.par"),
         255,
         "",
         "overflow.par : model coefficient a0 is inf, not a finite number\n" + TERMINATED,
         {},
         no_output},
        {"inf_in_biasgrid",
         job("inf_bias.par"),
         255,
         "",
         "inf_bias.par : model coefficient a2 is inf, not a finite number\n" + TERMINATED,
         {},
         no_output},
        {"empty_slopefit",
         job("empty.par"),
         255,
         "",
         "empty.par : no model coefficient in the file\n" + TERMINATED,
         {},
         no_output},
        {"biasgrid_without_count_line",
         job("no_count.par"),
         255,
         "",
         "no_count.par : no count line (only comment lines)\n" + TERMINATED,
         {},
         no_output},
        {"biasgrid_count_not_a_number",
         job("letter_count.par"),
         255,
         "",
         "letter_count.par : count line holds no number of coefficients\n" + TERMINATED,
         {},
         no_output},
        {"biasgrid_count_zero",
         job("zero_count.par"),
         255,
         "",
         "zero_count.par : declares 0 model coefficients, the surface needs at least 3\n" +
             TERMINATED,
         {},
         no_output},
        {"par_is_a_folder",
         job("folder.par"),
         255,
         "",
         "File Read Error : folder.par (Is a directory)\n" + TERMINATED,
         {},
         no_output},
        {"scale_zero",
         with_m(job("plane.par", "flat.tif")),
         255,
         "INVALID GEOREFERENCE (ModelPixelScaleTag MUST BE POSITIVE AND FINITE)\n",
         TERMINATED,
         {},
         no_output},
        {"tie_point_infinite",
         job("plane.par", "inftie.tif"),
         255,
         "INVALID GEOREFERENCE (ModelTiepointTag MUST GIVE A FINITE ORIGIN)\n",
         TERMINATED,
         {},
         no_output},
        {"key_directory_refused",
         job("plane.par", "keys9.tif"),
         255,
         "",
         "keys9.tif: cannot load the GeoTIFF key directory\n" + TERMINATED,
         {},
         no_output},
        // The output is written; the model image that was asked for is not.
        {"model_image_not_writable",
         {"-p", "plane.par", "-i", "flt.tif", "-o", "blocked.tif", "-m", "-v"},
         255,
         "~adjust image ...\n",
         "~blocked.tif.mdl : model image can NOT be written\n" + TERMINATED,
         {"{dir}/blocked.tif"},
         {}},
    };
    run_cli_table(TRENDFIX_EXE, cases, dir.path(), setup_inputs);
}

// A pipe or FIFO can only be read once, so these runs show the model is still read correctly from
// such a source. /dev/zero never ends and is refused at the cap instead of hanging.
TEST(TrendfixRefusals, ModelFilesThatCannotBeReadTwice) {
    TempDir dir;
    const std::vector<CliCase> cases = {
        {"slopefit_from_a_pipe",
         shell("", "<(printf '# plane\\n1 2 3\\n')"),
         0,
         "",
         "",
         {"{dir}/out.tif"},
         {}},
        {"biasgrid_from_a_pipe",
         shell("", "<(printf '3\\nParameters\\n1 0\\n2 0\\n3 0\\n9 9\\n')"),
         0,
         "",
         "",
         {"{dir}/out.tif"},
         {}},
        {"slopefit_from_a_fifo",
         shell("printf '1 2 3\\n' > fifo.par & ", "fifo.par"),
         0,
         "",
         "",
         {"{dir}/out.tif"},
         {}},
        {"par_never_ends",
         shell("", "/dev/zero"),
         255,
         "",
         "File Read Error : /dev/zero (not a regular file, and longer than 1048576 bytes)\n" +
             TERMINATED,
         {},
         {"{dir}/out.tif"}},
        {"empty_pipe",
         shell("", "<(true)"),
         255,
         "",
         "~ : no model coefficient in the file\n" + TERMINATED,
         {},
         {"{dir}/out.tif"}},
        {"nan_from_a_pipe",
         shell("", "<(echo 'nan 0 0')"),
         255,
         "",
         "~ : model coefficient a0 is nan, not a finite number\n" + TERMINATED,
         {},
         {"{dir}/out.tif"}},
        // A cap of 1 MiB: exactly that much is read (and holds no number), a byte more is refused.
        {"pipe_at_the_cap",
         shell("", "<(head -c 1048576 /dev/zero)"),
         255,
         "",
         "~ : no model coefficient in the file\n" + TERMINATED,
         {},
         {"{dir}/out.tif"}},
        {"pipe_past_the_cap",
         shell("", "<(head -c 1048577 /dev/zero)"),
         255,
         "",
         "~ (not a regular file, and longer than 1048576 bytes)\n" + TERMINATED,
         {},
         {"{dir}/out.tif"}},
    };
    run_cli_table("/bin/bash", cases, dir.path(), setup_inputs);
}

// Runs the same plane from a regular file and from a pipe, and requires the output samples to
// match.
TEST(TrendfixRefusals, PipedModelAndUnwritableModelImageKeepTheOutputExact) {
    TempDir dir;
    setup_inputs(dir.path());
    RunResult file_run = run_program(TRENDFIX_EXE, job("plane.par"), dir.path());
    ASSERT_EQ(file_run.status, 0) << file_run.err;
    TiffContents want;
    ASSERT_TRUE(read_tiff(dir.file("out.tif"), &want));
    // Guards that the job changed the samples, so matching outputs below proves more than a copied
    // input.
    ASSERT_NE(want.samples, SAMPLES);

    RunResult piped = run_program("/bin/bash", shell("", "<(cat plane.par)"), dir.path());
    ASSERT_EQ(piped.status, 0) << piped.err;
    TiffContents got;
    ASSERT_TRUE(read_tiff(dir.file("out.tif"), &got));
    EXPECT_EQ(got.samples, want.samples);

    // The model image cannot be written and the run fails with 255, yet blocked.tif must already
    // hold the full result.
    RunResult blocked = run_program(
        TRENDFIX_EXE, {"-p", "plane.par", "-i", "flt.tif", "-o", "blocked.tif", "-m"}, dir.path());
    EXPECT_EQ(blocked.status, 255);
    TiffContents kept;
    ASSERT_TRUE(read_tiff(dir.file("blocked.tif"), &kept));
    EXPECT_EQ(kept.samples, want.samples);
}
