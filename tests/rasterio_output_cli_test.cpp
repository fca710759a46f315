// Every file the three programs write, run as processes: what -o may name
// (links, nodes, folders, files of other modes and owners, long names), runs
// as an ordinary user, full disks, and signals during the write.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport.h"

using namespace testsupport;

namespace {

// One of the three programs under test: name selects its arguments in args_for and is matched
// against OutputRow::only, and geotiff selects which expectation and output check apply.
struct Program {
    const char* name;
    const char* exe;
    bool geotiff;  // writes a GeoTIFF; else sitepick's text table
};

// The order matters: SitepickTableToStandardOutputAndNullDevice takes kPrograms[2] as sitepick.
const Program kPrograms[] = {
    {"spanshift", SPANSHIFT_EXE, true},
    {"trendfix", TRENDFIX_EXE, true},
    {"sitepick", SITEPICK_EXE, false},
};

// Last line a GeoTIFF program prints on standard error when it gives up, as expected_err builds
// it.
const std::string kAbnormal = "Process terminated abnormally.\n";
constexpr int kSide = 64;

// What one run reads and writes, relative to its scratch folder.
struct Job {
    // out comes first, so Job{"x"} sets only the output; the inputs default to the files
    // make_inputs creates under in/.
    std::string out;
    std::string image = "in/vel.tif";
    std::string list = "in/pts.txt";
    std::string par = "in/plane.par";
};

// spanshift gets a fixed date span, trendfix the model parameters and sitepick the point list; all
// three read the image and write to job.out, every path relative to the run's folder.
std::vector<std::string> args_for(const Program& p, const Job& job) {
    if (std::string(p.name) == "spanshift") {
        return {"-i", job.image, "-o", job.out, "-s", "2020/01/01", "-e", "2024/01/01"};
    }
    if (std::string(p.name) == "trendfix") return {"-p", job.par, "-i", job.image, "-o", job.out};
    return {"-l", job.list, "-i", job.image, "-o", job.out};
}

// Values cycle through 1 to 97 (i % 97 plus 1), so no pixel is zero.
std::vector<float> raster(int side) {
    std::vector<float> v(static_cast<size_t>(side) * side);
    for (size_t i = 0; i < v.size(); i++) v[i] = 1.0f + static_cast<float>(i % 97);
    return v;
}

TiffSpec raster_spec(int side) {
    TiffSpec spec;
    spec.width = side;
    spec.height = side;
    spec.scale = {0.01, 0.01, 0};
    return spec;
}

// Points inside a 64 x 64 raster at (130, 35), so sitepick prints nothing.
std::string points(int count) {
    std::string text;
    for (int k = 0; k < count; k++) {
        char line[64];
        snprintf(line, sizeof line, "%.4f %.4f p%d\n", 130.05 + 0.01 * (k % 50),
                 34.95 - 0.01 * (k % 40), k);
        text += line;
    }
    return text;
}

void make_inputs(const std::string& folder) {
    mkdir(folder.c_str(), 0755);
    ASSERT_TRUE(write_tiff(folder + "/vel.tif", raster_spec(kSide), raster(kSide)));
    write_file(folder + "/pts.txt", points(40));
    write_file(folder + "/plane.par", "# slope\n1 2 3\n");
}

// umask can only be read by setting it, so it is set to 0 and put straight back.
mode_t current_umask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// How a program is started: as nobody, under a file size limit, with a signal ignored.
struct Launch {
    bool as_nobody = false;
    // RLIM_INFINITY means no limit, and start then leaves RLIMIT_FSIZE alone.
    rlim_t file_size_limit = RLIM_INFINITY;
    bool file_size_signal = false;  // SIGXFSZ left at its default action under the limit
    int ignored_signal = 0;
};

bool is_root() {
    return geteuid() == 0;
}

// The group is nogroup when it exists, else nobody's own group; the result is false only when
// there is no user nobody.
bool nobody_ids(uid_t* uid, gid_t* gid) {
    const passwd* pw = getpwnam("nobody");
    const group* gr = getgrnam("nogroup");
    if (pw == nullptr) return false;
    *uid = pw->pw_uid;
    *gid = gr ? gr->gr_gid : pw->pw_gid;
    return true;
}

// Forks the program with standard input from /dev/null and standard output and error in files
// under capture. It runs from cwd with core files off, then applies the optional file size limit,
// the ignored signal and the switch to nobody. Returns the child's pid, or -1 when nobody is asked
// for but missing; the child exits 127 on any setup failure.
pid_t start(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
            const Launch& how, const std::string& capture) {
    uid_t uid = 0;
    gid_t gid = 0;
    if (how.as_nobody && !nobody_ids(&uid, &gid)) return -1;
    // store owns the strings argv points into and must outlive the execv call.
    std::vector<std::string> store = {exe};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : store) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string out = capture + "/stdout";
    const std::string err = capture + "/stderr";
    // Flushing first keeps text buffered in the test process from being written a second time by
    // the child's copy of the buffers.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid != 0) return pid;
    int in = open("/dev/null", O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit skips the exit handlers and stdio buffers the child shares with the test process; 127
    // marks a failed start.
    if (in < 0 || o < 0 || e < 0) _exit(127);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    // The job's paths are relative, so they resolve against the scratch folder.
    if (chdir(cwd.c_str()) != 0) _exit(127);
    // SIGQUIT, SIGXCPU and SIGXFSZ would leave a core file.
    const rlimit no_core = {0, 0};
    if (setrlimit(RLIMIT_CORE, &no_core) != 0) _exit(127);
    if (how.file_size_limit != RLIM_INFINITY) {
        // Writes past the limit then fail with EFBIG instead of killing the process.
        if (!how.file_size_signal) signal(SIGXFSZ, SIG_IGN);
        // The soft and hard limits are equal, so the program cannot raise its own limit.
        rlimit lim = {how.file_size_limit, how.file_size_limit};
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(127);
    }
    // An ignored signal stays ignored across execv, so the program starts with it ignored.
    if (how.ignored_signal) signal(how.ignored_signal, SIG_IGN);
    // Groups and the group id must be set before the user id: once the user is nobody, the process
    // may no longer change them.
    if (how.as_nobody && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
        _exit(127);
    execv(exe.c_str(), argv.data());
    _exit(127);
}

// Waits for pid and records its exit code, or the negative signal number when a signal ended it,
// so SIGTERM gives -15. When pid is not positive or the wait fails, the status keeps RunResult's
// initial value. Both captured streams are read either way.
RunResult finish(pid_t pid, const std::string& capture) {
    RunResult r;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) r.status = -WTERMSIG(status);
    }
    r.out = read_file(capture + "/stdout");
    r.err = read_file(capture + "/stderr");
    return r;
}

// The capture folder is removed once run returns, after finish has read it.
RunResult run(const Program& p, const Job& job, const std::string& dir, const Launch& how) {
    TempDir capture;
    return finish(start(p.exe, args_for(p, job), dir, how, capture.path()), capture.path());
}

// Temporary files left anywhere under folder.
std::vector<std::string> temps_under(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : list_dir(folder)) {
        const std::string path = folder + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            for (const std::string& sub : temps_under(path)) found.push_back(sub);
        }
        if (name.find(".tmp") != std::string::npos) found.push_back(path);
    }
    return found;
}

// Zeroed first, so a missing path gives a mode of 0, which every S_IS check rejects.
struct stat stat_of(const std::string& path) {
    struct stat st;
    memset(&st, 0, sizeof st);
    lstat(path.c_str(), &st);
    return st;
}

// chmod after writing sets the exact mode whatever the umask.
void make_file(const std::string& path, const std::string& bytes, mode_t mode) {
    write_file(path, bytes);
    chmod(path.c_str(), mode);
}

void expect_file(const std::string& path, const std::string& bytes, mode_t mode) {
    EXPECT_EQ(read_file(path), bytes) << path;
    EXPECT_TRUE(S_ISREG(stat_of(path).st_mode)) << path;
    // 07777 keeps the set-id and sticky bits in the comparison, not only the permissions.
    EXPECT_EQ(stat_of(path).st_mode & 07777, mode) << path;
}

void expect_link(const std::string& path, const std::string& target) {
    char text[4096];
    // readlink adds no terminating NUL, so the text is cut at the returned length; a failure means
    // the path stopped being a link.
    ssize_t n = readlink(path.c_str(), text, sizeof text - 1);
    ASSERT_GE(n, 0) << path << " is no longer a link";
    EXPECT_EQ(std::string(text, static_cast<size_t>(n)), target) << path;
}

// The file at path is what the program writes: a readable GeoTIFF of the
// input's size, or a table with a line for each point.
void expect_output(const Program& p, const std::string& path, int side = kSide) {
    EXPECT_TRUE(S_ISREG(stat_of(path).st_mode)) << path;
    if (p.geotiff) {
        TiffContents got;
        ASSERT_TRUE(read_tiff(path, &got)) << path;
        EXPECT_EQ(got.width, static_cast<uint32_t>(side));
    } else {
        const std::string text = read_file(path);
        EXPECT_EQ(text.rfind("# Method=0 (0:Nearest neighbor", 0), 0u) << text;
        EXPECT_NE(text.find(" p39\n"), std::string::npos) << text;
    }
}

// WRITTEN means exit 0 and a silent standard error. REFUSED means the output could not be opened,
// and WRITE_FAILED that writing it failed; both end with exit status 255.
enum Outcome { WRITTEN, REFUSED, WRITE_FAILED };

struct Expect {
    Outcome outcome;
    std::string reason;  // "{reason}" stands for the failure the environment causes
};

// One situation for -o, with separate expectations for the GeoTIFF programs and for sitepick.
struct OutputRow {
    using Setup = std::function<Job(const std::string& dir)>;
    using Check = std::function<void(const std::string& dir, const Program& p)>;
    OutputRow(std::string name_, Setup setup_, Expect geotiff_, Expect text_, Check check_,
              bool root_only_ = false, std::string only_ = "")
        : name(std::move(name_)),
          setup(std::move(setup_)),
          geotiff(std::move(geotiff_)),
          text(std::move(text_)),
          check(std::move(check_)),
          root_only(root_only_),
          only(std::move(only_)) {}
    std::string name;
    Setup setup;  // builds what -o names in the scratch folder; gives the job
    Expect geotiff;
    Expect text;
    Check check;  // afterwards: old bytes, modes, links and nodes
    // root_only rows are skipped with a note when the tests do not run as root.
    bool root_only;
    std::string only;  // the one program the row is about, when not all
};

// Where the rows run: how the program is started, and what is done around each row.
struct Environment {
    Launch how;
    std::string reason;                                  // replaces "{reason}"
    std::function<void(const std::string& dir)> before;  // before the row's setup
    std::function<void(const std::string& dir)> seal;    // after it
    std::function<void(const std::string& dir)> after;   // after the checks
};

// Builds the exact standard error of a failed run. A refused GeoTIFF output gives the TIFFOpen
// line with the reason and a full stop, then kAbnormal; sitepick prints FileOpen's line, then the
// path and reason. A leading ~ marks text that need only end standard error, as other lines may
// come before it.
std::string expected_err(const Program& p, const Expect& e, const std::string& out) {
    switch (e.outcome) {
    case WRITTEN:
        return "";
    case REFUSED:
        if (p.geotiff) return "TIFFOpen: " + out + ": " + e.reason + ".\n" + kAbnormal;
        return "File Open Error : " + out + "\n" + out + ": " + e.reason + "\n";
    case WRITE_FAILED:
        if (p.geotiff) return "~" + out + ": write error happened: " + e.reason + ".\n" + kAbnormal;
        return out + ": write error happened: " + e.reason + ".\n";
    }
    return "";
}

// For each row and program, a fresh scratch folder gets its inputs in in/, then the environment's
// before, the row's setup, seal and one run. The checks cover the status, both streams, the row's
// own check and leftover temporary files, and after comes last.
void run_rows(const std::vector<OutputRow>& rows, const Environment& env) {
    for (const OutputRow& row : rows) {
        if (row.root_only && !is_root()) {
            printf("note: row \"%s\" skipped: it needs root\n", row.name.c_str());
            continue;
        }
        for (const Program& p : kPrograms) {
            if (!row.only.empty() && row.only != p.name) continue;
            SCOPED_TRACE(row.name + ", " + p.name);
            TempDir scratch;
            const std::string dir = scratch.path();
            // 0755 lets a run as nobody enter the scratch folder and read in/.
            chmod(dir.c_str(), 0755);
            make_inputs(dir + "/in");
            if (env.before) env.before(dir);
            Job job = row.setup(dir);
            // Sealing after the setup lets the setup still put its files on a disk that seal then
            // fills.
            if (env.seal) env.seal(dir);
            Expect expect = p.geotiff ? row.geotiff : row.text;
            expect.reason = replace_all(expect.reason, "{reason}", env.reason);

            const RunResult r = run(p, job, dir, env.how);
            EXPECT_EQ(r.status, expect.outcome == WRITTEN ? 0 : 255) << r.err;
            // No program may print anything on standard output in any row.
            EXPECT_EQ(r.out, "");
            const std::string want = expected_err(p, expect, job.out);
            // For a ~ expectation, standard error must contain the tail and also end with it.
            if (!want.empty() && want[0] == '~') {
                const std::string tail = want.substr(1);
                EXPECT_NE(r.err.find(tail), std::string::npos) << r.err;
                EXPECT_EQ(
                    r.err.size() >= tail.size() ? r.err.substr(r.err.size() - tail.size()) : "",
                    tail)
                    << r.err;
            } else {
                EXPECT_EQ(r.err, want);
            }
            if (row.check) row.check(dir, p);
            // No row, failed or not, may leave a temporary file anywhere in the folder.
            EXPECT_EQ(temps_under(dir), std::vector<std::string>{});
            if (env.after) env.after(dir);
        }
    }
}

// Bytes placed in an output beforehand, to show whether the old file survives.
const std::string kOld = "old contents of the output\n";
const char* const kNotRegular = "not a regular file; a GeoTIFF output must be a regular file";

// Both ends of a FIFO held by the test, so a writer never blocks and the
// test reads what came through.
struct FifoEnds {
    int rd = -1;
    int wr = -1;
    std::string drain() {
        close(wr);
        std::string got;
        char buf[4096];
        ssize_t n;
        while ((n = read(rd, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
        close(rd);
        return got;
    }
};

// fresh is the mode a newly created file gets, 0666 less the umask. The UTF-8 name is 127 two-byte
// characters plus one a, 255 bytes in all. The FIFO ends are shared through a pointer because the
// setup and check lambdas each hold their own copy of it.
std::vector<OutputRow> path_rows() {
    const mode_t fresh = 0666 & ~current_umask();
    std::string utf8;
    for (int k = 0; k < 127; k++) utf8 += "\xc3\xa9";
    utf8 += "a";
    auto fifo = std::make_shared<FifoEnds>();
    std::vector<OutputRow> rows = {
        {"a link to a file",
         [](const std::string& d) {
             mkdir((d + "/data").c_str(), 0755);
             make_file(d + "/data/old.out", kOld, 0640);
             symlink("data/old.out", (d + "/out").c_str());
             return Job{"out"};
         },
         {WRITTEN, ""},
         {WRITTEN, ""},
         [](const std::string& d, const Program& p) {
             // The link itself stays; the program writes through it to its target, whose mode 0640
             // is kept.
             expect_link(d + "/out", "data/old.out");
             expect_output(p, d + "/data/old.out");
             EXPECT_EQ(stat_of(d + "/data/old.out").st_mode & 07777, 0640u);
         }},
        {"a chain of relative links across folders",
         [](const std::string& d) {
             mkdir((d + "/data").c_str(), 0755);
             mkdir((d + "/sub").c_str(), 0755);
             make_file(d + "/data/target", kOld, 0600);
             symlink("sub/l1", (d + "/out").c_str());
             // Each relative link resolves against its own folder, so sub/l1 leads to data/target.
             symlink("../data/target", (d + "/sub/l1").c_str());
             return Job{"out"};
         },
         {WRITTEN, ""},
         {WRITTEN, ""},
         [](const std::string& d, const Program& p) {
             expect_link(d + "/out", "sub/l1");
             expect_link(d + "/sub/l1", "../data/target");
             expect_output(p, d + "/data/target");
             EXPECT_EQ(stat_of(d + "/data/target").st_mode & 07777, 0600u);
         }},
        {"a dangling link",
         [](const std::string& d) {
             mkdir((d + "/made").c_str(), 0755);
             symlink("made/new.out", (d + "/out").c_str());
             return Job{"out"};
         },
         {WRITTEN, ""},
         {WRITTEN, ""},
         [fresh](const std::string& d, const Program& p) {
             expect_link(d + "/out", "made/new.out");
             // A dangling link's target is created, with the mode a new file gets.
             expect_output(p, d + "/made/new.out");
             EXPECT_EQ(stat_of(d + "/made/new.out").st_mode & 07777, fresh);
         }},
        {"a loop of links",
         [](const std::string& d) {
             symlink("loop", (d + "/out").c_str());
             symlink("out", (d + "/loop").c_str());
             return Job{"out"};
         },
         {REFUSED, "Too many levels of symbolic links"},
         {REFUSED, "Too many levels of symbolic links"},
         [](const std::string& d, const Program&) {
             expect_link(d + "/out", "loop");
             expect_link(d + "/loop", "out");
         }},
        {"a character device",
         [](const std::string& d) {
             // Device 1, 3 is /dev/null on Linux, so sitepick's writes go nowhere; creating it
             // needs root, hence the root_only flag.
             EXPECT_EQ(mknod((d + "/node").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
             return Job{"node"};
         },
         {REFUSED, kNotRegular},
         {WRITTEN, ""},
         [](const std::string& d, const Program&) {
             const struct stat st = stat_of(d + "/node");
             EXPECT_TRUE(S_ISCHR(st.st_mode));
             EXPECT_EQ(st.st_rdev, makedev(1, 3));
         },
         true},
        {"a FIFO",
         [fifo](const std::string& d) {
             const std::string path = d + "/fifo";
             EXPECT_EQ(mkfifo(path.c_str(), 0644), 0);
             fifo->rd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
             fifo->wr = open(path.c_str(), O_WRONLY);
             return Job{"fifo"};
         },
         {REFUSED, kNotRegular},
         {WRITTEN, ""},
         [fifo](const std::string& d, const Program& p) {
             EXPECT_TRUE(S_ISFIFO(stat_of(d + "/fifo").st_mode));
             const std::string got = fifo->drain();
             // The GeoTIFF programs refuse the FIFO, so nothing comes through; sitepick's table
             // passes whole.
             if (p.geotiff) {
                 EXPECT_EQ(got, "");
             } else {
                 EXPECT_EQ(got.rfind("# Method=0 (0:Nearest neighbor", 0), 0u) << got;
                 EXPECT_NE(got.find(" p39\n"), std::string::npos) << got;
             }
         }},
        {"a folder",
         [](const std::string& d) {
             mkdir((d + "/folder").c_str(), 0755);
             write_file(d + "/folder/keep", "kept\n");
             return Job{"folder"};
         },
         {REFUSED, "Is a directory"},
         {REFUSED, "Is a directory"},
         [](const std::string& d, const Program&) {
             // Refusing a folder leaves what is in it untouched.
             EXPECT_EQ(list_dir(d + "/folder"), std::vector<std::string>{"keep"});
             EXPECT_EQ(read_file(d + "/folder/keep"), "kept\n");
         }},
        {"a file of mode 0600",
         [](const std::string& d) {
             make_file(d + "/out", kOld, 0600);
             return Job{"out"};
         },
         {WRITTEN, ""},
         {WRITTEN, ""},
         [](const std::string& d, const Program& p) {
             expect_output(p, d + "/out");
             EXPECT_EQ(stat_of(d + "/out").st_mode & 07777, 0600u);
         }},
        {"a file of another owner and group with set-id bits",
         [](const std::string& d) {
             uid_t uid = 0;
             gid_t gid = 0;
             EXPECT_TRUE(nobody_ids(&uid, &gid));
             make_file(d + "/out", kOld, 0640);
             EXPECT_EQ(chown((d + "/out").c_str(), uid, gid), 0);
             // chmod comes after chown, since changing the owner clears the set-id bits.
             chmod((d + "/out").c_str(), 06750);
             return Job{"out"};
         },
         {WRITTEN, ""},
         {WRITTEN, ""},
         [](const std::string& d, const Program& p) {
             uid_t uid = 0;
             gid_t gid = 0;
             nobody_ids(&uid, &gid);
             expect_output(p, d + "/out");
             const struct stat st = stat_of(d + "/out");
             // The owner, the group and all of 06750 must come through the write unchanged.
             EXPECT_EQ(st.st_mode & 07777, 06750u);
             EXPECT_EQ(st.st_uid, uid);
             EXPECT_EQ(st.st_gid, gid);
         },
         true},
        // As a shell redirect: root may write a read-only file.
        {"a read-only file, run as root",
         [](const std::string& d) {
             make_file(d + "/out", kOld, 0444);
             return Job{"out"};
         },
         {WRITTEN, ""},
         {WRITTEN, ""},
         [](const std::string& d, const Program& p) {
             expect_output(p, d + "/out");
             EXPECT_EQ(stat_of(d + "/out").st_mode & 07777, 0444u);
         },
         true},
        // The name gets the new file; another link keeps the old one.
        {"a file with another hard link",
         [](const std::string& d) {
             // Writing in place would change other as well; its old bytes staying there show that
             // out is replaced by a new file.
             make_file(d + "/out", kOld, 0644);
             link((d + "/out").c_str(), (d + "/other").c_str());
             return Job{"out"};
         },
         {WRITTEN, ""},
         {WRITTEN, ""},
         [](const std::string& d, const Program& p) {
             expect_output(p, d + "/out");
             expect_file(d + "/other", kOld, 0644);
         }},
        {"a new name of 246 bytes",
         [](const std::string&) { return Job{std::string(246, 'n')}; },
         {WRITTEN, ""},
         {WRITTEN, ""},
         [](const std::string& d, const Program& p) {
             expect_output(p, d + "/" + std::string(246, 'n'));
         }},
        {"an existing name of 255 bytes",
         [](const std::string& d) {
             // 255 bytes is the longest name a single path component may have; the 256-byte row
             // below is refused with File name too long.
             make_file(d + "/" + std::string(255, 'n'), kOld, 0644);
             return Job{std::string(255, 'n')};
         },
         {WRITTEN, ""},
         {WRITTEN, ""},
         [](const std::string& d, const Program& p) {
             expect_output(p, d + "/" + std::string(255, 'n'));
         }},
        {"a UTF-8 name of 255 bytes",
         [utf8](const std::string&) { return Job{utf8}; },
         {WRITTEN, ""},
         {WRITTEN, ""},
         [utf8](const std::string& d, const Program& p) { expect_output(p, d + "/" + utf8); }},
        {"a name of 256 bytes",
         [](const std::string&) { return Job{std::string(256, 'n')}; },
         {REFUSED, "File name too long"},
         {REFUSED, "File name too long"},
         nullptr},
        {"an empty name",
         [](const std::string&) { return Job{""}; },
         {REFUSED, "No such file or directory"},
         {REFUSED, "No such file or directory"},
         [](const std::string& d, const Program&) {
             // Nothing may be created beside in/ when the name is empty.
             EXPECT_EQ(list_dir(d), std::vector<std::string>{"in"});
         }},
        {"a new name ending in a slash",
         [](const std::string&) { return Job{"new/"}; },
         {REFUSED, "Is a directory"},
         {REFUSED, "Is a directory"},
         [](const std::string& d, const Program&) {
             // A trailing slash asks for a folder, so no file or folder named new may appear.
             EXPECT_EQ(list_dir(d), std::vector<std::string>{"in"});
         }},
        {"a folder that does not exist",
         [](const std::string&) { return Job{"nodir/out"}; },
         {REFUSED, "No such file or directory"},
         {REFUSED, "No such file or directory"},
         [](const std::string& d, const Program&) { EXPECT_FALSE(file_exists(d + "/nodir")); }},
    };
    return rows;
}

TEST(OutputCli, WhatTheOutputPathNames) {
    run_rows(path_rows(), Environment{});
}

// An ordinary user: pub/ is writable by all, priv/ by root only.
TEST(OutputCli, RunAsAnOrdinaryUser) {
    uid_t uid;
    gid_t gid;
    if (!is_root() || !nobody_ids(&uid, &gid)) GTEST_SKIP() << "needs root and a user nobody";
    // own hands a file to nobody and leaves its group as it is (gid -1).
    auto own = [uid](const std::string& path) {
        EXPECT_EQ(chown(path.c_str(), uid, static_cast<gid_t>(-1)), 0);
    };
    const std::vector<OutputRow> rows = {
        {"a read-only file of the user",
         [own](const std::string& d) {
             make_file(d + "/pub/ro.out", kOld, 0444);
             own(d + "/pub/ro.out");
             return Job{"pub/ro.out"};
         },
         {REFUSED, "Permission denied"},
         {REFUSED, "Permission denied"},
         [](const std::string& d, const Program&) { expect_file(d + "/pub/ro.out", kOld, 0444); }},
        {"another user's file that the user may not write",
         [](const std::string& d) {
             make_file(d + "/pub/root.out", kOld, 0644);
             return Job{"pub/root.out"};
         },
         {REFUSED, "Permission denied"},
         {REFUSED, "Permission denied"},
         [](const std::string& d, const Program&) {
             expect_file(d + "/pub/root.out", kOld, 0644);
         }},
        {"a link to a read-only file",
         [own](const std::string& d) {
             make_file(d + "/pub/ro.out", kOld, 0444);
             own(d + "/pub/ro.out");
             symlink("ro.out", (d + "/pub/link").c_str());
             return Job{"pub/link"};
         },
         {REFUSED, "Permission denied"},
         {REFUSED, "Permission denied"},
         [](const std::string& d, const Program&) {
             expect_link(d + "/pub/link", "ro.out");
             expect_file(d + "/pub/ro.out", kOld, 0444);
         }},
        {"a writable file in a folder that takes no temporary file",
         [](const std::string& d) {
             make_file(d + "/priv/rw.out", kOld, 0666);
             return Job{"priv/rw.out"};
         },
         {REFUSED, "cannot create a temporary file in priv: Permission denied"},
         {REFUSED, "cannot create a temporary file in priv: Permission denied"},
         [](const std::string& d, const Program&) { expect_file(d + "/priv/rw.out", kOld, 0666); }},
        {"a new file in a folder the user may not write",
         [](const std::string&) { return Job{"priv/new.out"}; },
         {REFUSED, "Permission denied"},
         {REFUSED, "Permission denied"},
         [](const std::string& d, const Program&) {
             EXPECT_FALSE(file_exists(d + "/priv/new.out"));
         }},
        // The owner cannot be kept by an ordinary user; the mode is.
        {"another user's file that all may write",
         [](const std::string& d) {
             make_file(d + "/pub/shared.out", kOld, 0666);
             return Job{"pub/shared.out"};
         },
         {WRITTEN, ""},
         {WRITTEN, ""},
         [](const std::string& d, const Program& p) {
             expect_output(p, d + "/pub/shared.out");
             EXPECT_EQ(stat_of(d + "/pub/shared.out").st_mode & 07777, 0666u);
         }},
    };
    Environment env;
    env.how.as_nobody = true;
    env.before = [](const std::string& d) {
        // chmod after mkdir, because the umask may clear bits from the 0777 given to mkdir.
        mkdir((d + "/pub").c_str(), 0777);
        chmod((d + "/pub").c_str(), 0777);
        mkdir((d + "/priv").c_str(), 0755);
    };
    run_rows(rows, env);
}

// Outputs, and inputs that -o names, on a disk where the write fails.
std::vector<OutputRow> failed_write_rows() {
    // copy_input puts a copy of an input on the failing disk; input_kept checks afterwards that it
    // still matches the original in in/.
    auto copy_input = [](const std::string& d, const std::string& name) {
        write_file(d + "/disk/" + name, read_file(d + "/in/" + name));
    };
    auto input_kept = [](const std::string& name) {
        return [name](const std::string& d, const Program&) {
            EXPECT_EQ(read_file(d + "/disk/" + name), read_file(d + "/in/" + name)) << name;
        };
    };
    // run_rows replaces {reason} with the environment's cause of failure.
    const Expect failed = {WRITE_FAILED, "{reason}"};
    return {
        {"an older output",
         [](const std::string& d) {
             make_file(d + "/disk/old.out", kOld, 0640);
             return Job{"disk/old.out"};
         },
         failed, failed,
         [](const std::string& d, const Program&) {
             expect_file(d + "/disk/old.out", kOld, 0640);
         }},
        {"-o names the image",
         [copy_input](const std::string& d) {
             copy_input(d, "vel.tif");
             Job job{"disk/vel.tif"};
             job.image = "disk/vel.tif";
             return job;
         },
         failed, failed, input_kept("vel.tif")},
        {"-o names the point list",
         [copy_input](const std::string& d) {
             // The program reads this input while -o names the same file, so a failed write must
             // leave the input as it was; only sitepick reads a point list, hence the row's only
             // field.
             copy_input(d, "pts.txt");
             Job job{"disk/pts.txt"};
             job.list = "disk/pts.txt";
             return job;
         },
         failed, failed, input_kept("pts.txt"), false, "sitepick"},
        {"-o names the model parameters",
         [copy_input](const std::string& d) {
             copy_input(d, "plane.par");
             Job job{"disk/plane.par"};
             job.par = "disk/plane.par";
             return job;
         },
         failed, failed, input_kept("plane.par"), false, "trendfix"},
    };
}

// A small tmpfs filled up once the files are on it (root only).
TEST(OutputCli, FullDisk) {
    if (!is_root()) GTEST_SKIP() << "mounting a tmpfs needs root";
    {
        TempDir probe;
        if (mount("tmpfs", probe.path().c_str(), "tmpfs", 0, "size=256k") != 0) {
            GTEST_SKIP() << "mount is not permitted here: " << strerror(errno);
        }
        umount(probe.path().c_str());
    }
    Environment env;
    env.reason = "No space left on device";
    env.before = [](const std::string& d) {
        const std::string disk = d + "/disk";
        mkdir(disk.c_str(), 0755);
        ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k"), 0) << strerror(errno);
    };
    // Fills the disk after the setup has put its files there: 4096-byte blocks until one fails,
    // then single bytes to take up what is left.
    env.seal = [](const std::string& d) {
        int fd = open((d + "/disk/filler").c_str(), O_WRONLY | O_CREAT, 0600);
        char block[4096] = {};
        while (write(fd, block, sizeof block) > 0) {
        }
        while (write(fd, block, 1) > 0) {
        }
        close(fd);
    };
    // Unmounted after the checks; each row mounts a disk of its own in its own scratch folder.
    env.after = [](const std::string& d) { umount((d + "/disk").c_str()); };
    run_rows(failed_write_rows(), env);
}

// The same rows without root: a file size limit makes every write past it fail.
TEST(OutputCli, FileSizeLimit) {
    Environment env;
    // With SIGXFSZ ignored by start, a write beyond 1024 bytes fails with EFBIG, whose text is
    // File too large; the limit binds only the program, not the test writing its inputs.
    env.how.file_size_limit = 1024;
    env.reason = "File too large";
    env.before = [](const std::string& d) { mkdir((d + "/disk").c_str(), 0755); };
    run_rows(failed_write_rows(), env);
}

// sitepick writes through /dev/stdout into a pipe and into a file opened for appending, and then
// to /dev/null; each time the table must match the one it writes to a regular file.
TEST(OutputCli, SitepickTableToStandardOutputAndNullDevice) {
    TempDir scratch;
    const std::string dir = scratch.path();
    make_inputs(dir + "/in");
    const Program& sitepick = kPrograms[2];
    ASSERT_EQ(run(sitepick, Job{"table.txt"}, dir, Launch{}).status, 0);
    const std::string table = read_file(dir + "/table.txt");

    // Standard output a pipe, as in a shell pipeline.
    const std::string line =
        std::string(SITEPICK_EXE) + " -l in/pts.txt -i in/vel.tif -o /dev/stdout | cat";
    // Through a pipe, standard output carries exactly the table written to table.txt.
    RunResult r = run_program("/bin/sh", {"-c", line}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, table);
    EXPECT_EQ(r.err, "");

    // Standard output appended to a regular file: the table goes on in that
    // file after what was printed there, which is neither replaced nor cut.
    const std::string log = dir + "/log.txt";
    write_file(log, "before\n");
    const ino_t inode = stat_of(log).st_ino;
    r = run_program("/bin/sh",
                    {"-c", std::string(SITEPICK_EXE) +
                               " -v -l in/pts.txt -i in/vel.tif -o /dev/stdout >> log.txt"},
                    dir);
    EXPECT_EQ(r.status, 0) << r.err;
    // An unchanged inode shows the log was written in place, not replaced by a new file.
    EXPECT_EQ(stat_of(log).st_ino, inode);
    const std::string logged = read_file(log);
    const size_t at = logged.find(table);
    EXPECT_EQ(logged.rfind("before\n", 0), 0u) << logged;
    ASSERT_NE(at, std::string::npos) << logged;
    EXPECT_NE(logged.find("check geotiff or not"), std::string::npos);
    // With -v the progress text comes before the table and Process finished. comes after it, all
    // in one stream.
    EXPECT_LT(logged.find("check geotiff or not"), at);
    EXPECT_EQ(logged.substr(at + table.size()), "Process finished.\n");

    r = run(sitepick, Job{"/dev/null"}, dir, Launch{});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // /dev/null must still be a character device after -o has named it.
    EXPECT_TRUE(S_ISCHR(stat_of("/dev/null").st_mode));
}

// Stops the run as soon as its temporary file appears, so the signal surely
// comes in the middle of the write, then sends sig and lets it go on.
// False when the write was over before it could be stopped.
bool signal_mid_write(const Program& p, const Job& job, const std::string& dir, const Launch& how,
                      int sig, RunResult* result) {
    TempDir capture;
    // inotify reports each entry created in dir; being non-blocking, the read after poll never
    // hangs.
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || inotify_add_watch(watch, dir.c_str(), IN_CREATE) < 0) {
        ADD_FAILURE() << "inotify: " << strerror(errno);
        return false;
    }
    const pid_t pid = start(p.exe, args_for(p, job), dir, how, capture.path());
    bool caught = false;
    bool over = false;
    while (!caught && !over) {
        pollfd pfd = {watch, POLLIN, 0};
        if (poll(&pfd, 1, 100) > 0) {
            // alignas lets the buffer be read as inotify_event records; each record is its header
            // plus len bytes of name, which is how at steps from one to the next.
            alignas(inotify_event) char buf[8192];
            const ssize_t n = read(watch, buf, sizeof buf);
            for (ssize_t at = 0; at < n && !caught && !over;) {
                const inotify_event* ev = reinterpret_cast<const inotify_event*>(buf + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
                if (ev->len == 0 || std::string(ev->name).find(".tmp") == std::string::npos)
                    continue;
                // SIGSTOP freezes the program; waitpid with WUNTRACED then tells a stop from an
                // exit that came first.
                kill(pid, SIGSTOP);
                int status = 0;
                waitpid(pid, &status, WUNTRACED);
                if (!WIFSTOPPED(status)) {
                    over = true;
                } else if (file_exists(dir + "/" + ev->name)) {
                    caught = true;
                } else {
                    kill(pid, SIGCONT);
                }
            }
        } else {
            // Between events the child is checked with WNOHANG, so a run that ends without a
            // temporary file ends the loop.
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) over = true;
        }
    }
    close(watch);
    if (!caught) {
        // A run that was not caught is reaped before returning.
        if (!over) finish(pid, capture.path());
        return false;
    }
    // The signal stays pending while the program is stopped and is delivered once SIGCONT lets it
    // go on.
    kill(pid, sig);
    kill(pid, SIGCONT);
    *result = finish(pid, capture.path());
    return true;
}

// Each case sends a signal while the output's temporary file exists. A run with the signal ignored
// must finish and write its output. Otherwise the run must end by that very signal, status -sig,
// with the old output's bytes and mode 0640 intact and no temporary file left. by_limit cases
// instead let the kernel send SIGXFSZ when a write crosses a 64 KiB limit.
TEST(OutputCli, SignalDuringTheWrite) {
    struct Case {
        const char* program;
        int sig;
        bool ignored;           // the run starts with the signal ignored
        bool by_limit = false;  // SIGXFSZ sent by the kernel at a file size limit
    };
    const Case cases[] = {
        {"spanshift", SIGTERM, false},       {"spanshift", SIGINT, false},
        {"spanshift", SIGHUP, false},        {"trendfix", SIGTERM, false},
        {"sitepick", SIGTERM, false},        {"spanshift", SIGHUP, true},
        {"spanshift", SIGALRM, false},       {"spanshift", SIGPIPE, false},
        {"spanshift", SIGQUIT, false},       {"spanshift", SIGXCPU, false},
        {"spanshift", SIGXFSZ, false},       {"spanshift", SIGVTALRM, false},
        {"spanshift", SIGPROF, false},       {"trendfix", SIGXCPU, false},
        {"trendfix", SIGALRM, false},        {"sitepick", SIGPIPE, false},
        {"sitepick", SIGQUIT, false},        {"spanshift", SIGQUIT, true},
        {"spanshift", SIGXFSZ, false, true}, {"sitepick", SIGXFSZ, false, true},
    };
    for (const Case& c : cases) {
        const Program* p = nullptr;
        for (const Program& q : kPrograms) {
            // Finds the program by name, so the cases can name programs in any order.
            if (std::string(q.name) == c.program) p = &q;
        }
        SCOPED_TRACE(std::string(c.program) + ", " + strsignal(c.sig) +
                     (c.ignored ? " ignored" : "") + (c.by_limit ? " at a file size limit" : ""));
        bool done = false;
        // Inputs large enough that the write lasts; larger again if it was over too soon.
        for (int size = 1; size <= 4 && !done; size *= 2) {
            TempDir scratch;
            const std::string dir = scratch.path();
            mkdir((dir + "/in").c_str(), 0755);
            write_file(dir + "/in/plane.par", "# slope\n1 2 3\n");
            if (p->geotiff) {
                // Rasters of 2048, 4096 or 8192 pixels a side go to the GeoTIFF programs; sitepick
                // gets the small raster and 100000 to 400000 points.
                ASSERT_TRUE(
                    write_tiff(dir + "/in/vel.tif", raster_spec(2048 * size), raster(2048 * size)));
            } else {
                ASSERT_TRUE(write_tiff(dir + "/in/vel.tif", raster_spec(kSide), raster(kSide)));
                write_file(dir + "/in/pts.txt", points(100000 * size));
            }
            make_file(dir + "/out", kOld, 0640);
            Launch how;
            if (c.ignored) how.ignored_signal = c.sig;
            RunResult r;
            if (c.by_limit) {
                how.file_size_limit = 64 * 1024;
                how.file_size_signal = true;
                r = run(*p, Job{"out"}, dir, how);
            } else if (!signal_mid_write(*p, Job{"out"}, dir, how, c.sig, &r)) {
                // The write was over before it could be caught; the next pass tries larger inputs.
                continue;
            }
            done = true;
            if (c.ignored) {
                EXPECT_EQ(r.status, 0) << r.err;
                // sitepick's check ignores side, so the raster size passed matters only for the
                // GeoTIFF programs.
                expect_output(*p, dir + "/out", 2048 * size);
            } else {
                EXPECT_EQ(r.status, -c.sig) << "stderr: " << r.err;
                expect_file(dir + "/out", kOld, 0640);
            }
            EXPECT_EQ(temps_under(dir), std::vector<std::string>{});
        }
        // Every size finishing too soon counts as a failure in itself.
        EXPECT_TRUE(done) << "the write was always over before it could be stopped";
    }
}

}  // namespace
