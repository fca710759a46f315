// The output writer in-process: written through the descriptor that made the
// temporary file, failures that keep the old file, names that fit, and the
// temporary file removed by a signal (in a forked child).
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rasterio.h"
#include "testsupport.h"

using testsupport::CapturedOutput;
using testsupport::file_exists;
using testsupport::list_dir;
using testsupport::read_file;
using testsupport::read_tiff;
using testsupport::TempDir;
using testsupport::TiffContents;
using testsupport::write_file;

// Failure injection for the writer's mkostemp: when armed, the file just made
// is moved away and its name becomes a link to another file, as another user
// who may write the folder could do. A writer that opened the temporary file
// again by name would then write that other file.
struct PlantedLink {
    bool armed = false;
    std::string victim;
    std::string moved;
};
PlantedLink g_planted;

extern "C" int mkostemp(char* name, int flags) {
    using Real = int (*)(char*, int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "mkostemp"));
    const int fd = real(name, flags);
    if (fd >= 0 && g_planted.armed) {
        g_planted.armed = false;
        if (rename(name, g_planted.moved.c_str()) != 0 ||
            symlink(g_planted.victim.c_str(), name) != 0) {
            ADD_FAILURE() << "cannot plant the link at " << name;
        }
    }
    return fd;
}

namespace {

const char* const kKindNames[] = {"geotiff", "text"};

// Writes through the record as the kind's user does: bytes for a GeoTIFF, the stream for a table.
bool put(OutputFile* out, int kind, const std::string& text) {
    if (kind == OUTPUT_TEXT) return fputs(text.c_str(), out->stream) >= 0;
    return WriteOutputBytes(out, text.data(), text.size());
}

bool has_temp(const std::string& dir) {
    for (const std::string& name : list_dir(dir)) {
        if (name.find(".tmp") != std::string::npos) return true;
    }
    return false;
}

mode_t mode_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(OutputFile, CommitReplacesTheFileAndKeepsItsMode) {
    for (int kind : {OUTPUT_GEOTIFF, OUTPUT_TEXT}) {
        SCOPED_TRACE(kKindNames[kind]);
        TempDir dir;
        const std::string path = dir.file("out");
        write_file(path, "old contents, longer than the new\n");
        chmod(path.c_str(), 0604);
        OutputFile out;
        ASSERT_EQ(OpenOutput(path.c_str(), kind, &out), 0);
        OutputGuard guard(&out);
        EXPECT_TRUE(has_temp(dir.path()));
        ASSERT_TRUE(put(&out, kind, "new\n"));
        EXPECT_EQ(read_file(path),
                  "old contents, longer than the new\n");  // untouched until the commit
        ASSERT_EQ(CommitOutput(&out), 0);
        EXPECT_EQ(read_file(path), "new\n");
        EXPECT_EQ(mode_of(path), 0604u);
        EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"out"});
    }
}

// A folder that others may write: the temporary name becomes a link to
// another file as soon as it was made. Writing by name would follow the link.
TEST(OutputFile, WritesOnlyThroughTheDescriptorThatMadeTheTemporaryFile) {
    for (int kind : {OUTPUT_GEOTIFF, OUTPUT_TEXT}) {
        SCOPED_TRACE(kKindNames[kind]);
        TempDir dir;
        const std::string victim = dir.file("victim");
        write_file(victim, "not yours\n");
        g_planted = PlantedLink{true, victim, dir.file("moved")};
        OutputFile out;
        ASSERT_EQ(OpenOutput(dir.file("out").c_str(), kind, &out), 0);
        OutputGuard guard(&out);
        EXPECT_FALSE(g_planted.armed);
        g_planted.armed = false;
        ASSERT_TRUE(put(&out, kind, "table\n"));
        CapturedOutput cap;
        CommitOutput(&out);
        cap.finish();
        EXPECT_EQ(read_file(victim), "not yours\n");
        EXPECT_EQ(read_file(dir.file("moved")), "table\n");
    }
}

// The same for a whole GeoTIFF: libtiff gets the descriptor, never the name.
TEST(OutputFile, WriteImageWritesOnlyThroughTheDescriptor) {
    TempDir dir;
    const std::string victim = dir.file("victim");
    write_file(victim, "not yours\n");
    GeoTiffInfo info;
    memset(&info, 0, sizeof info);
    info.Width = 3;
    info.Height = 2;
    info.SamplesPerPixel = 1;
    info.BitsPerSample = 32;
    info.Photometric = 1;
    info.Compression = 1;
    info.Orientation = 1;
    info.PlanarConfig = 1;
    info.RowsPerStrip = 1;
    info.SampleFormat = 3;
    info.PixelSizeX = 0.5;
    info.PixelSizeY = -0.5;
    const std::vector<float> samples = {1, 2, 3, 4, 5, 6};
    g_planted = PlantedLink{true, victim, dir.file("moved")};
    CapturedOutput cap;
    WriteImage(dir.file("out.tif").c_str(), info, samples.data());
    cap.finish();
    EXPECT_FALSE(g_planted.armed);
    g_planted.armed = false;
    EXPECT_EQ(read_file(victim), "not yours\n");
    TiffContents got;
    ASSERT_TRUE(read_tiff(dir.file("moved"), &got)) << cap.err();
    EXPECT_EQ(got.samples, samples);
}

TEST(OutputFile, FailedWriteFlushOrCloseKeepsTheOldFile) {
    struct Case {
        const char* name;
        int kind;
        void (*spoil)(OutputFile* out);
        const char* reason;
    };
    const Case cases[] = {
        // Every later write of the descriptor fails as on a full disk.
        {"write", OUTPUT_GEOTIFF,
         [](OutputFile* out) {
             int full = open("/dev/full", O_WRONLY);
             dup2(full, out->fd);
             close(full);
         },
         "No space left on device"},
        {"flush", OUTPUT_TEXT,
         [](OutputFile* out) {
             int full = open("/dev/full", O_WRONLY);
             dup2(full, out->fd);
             close(full);
         },
         "No space left on device"},
        // The descriptor is gone before the writer closes it: only close can tell.
        {"close", OUTPUT_GEOTIFF, [](OutputFile* out) { close(out->fd); }, "Bad file descriptor"},
    };
    if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("out");
        write_file(path, "old\n");
        chmod(path.c_str(), 0640);
        OutputFile out;
        ASSERT_EQ(OpenOutput(path.c_str(), c.kind, &out), 0);
        OutputGuard guard(&out);
        // Captured first, so that its descriptors cannot take the number of a closed one.
        CapturedOutput cap;
        if (std::string(c.name) == "close") put(&out, c.kind, "new\n");
        c.spoil(&out);
        if (std::string(c.name) != "close") put(&out, c.kind, "new\n");
        EXPECT_EQ(CommitOutput(&out), -1);
        cap.finish();
        EXPECT_EQ(cap.err(), path + ": write error happened: " + c.reason + ".\n");
        EXPECT_EQ(read_file(path), "old\n");
        EXPECT_EQ(mode_of(path), 0640u);
        EXPECT_FALSE(has_temp(dir.path()));
    }
}

TEST(OutputFile, FailedRenameLeavesNoTemporaryFile) {
    TempDir dir;
    const std::string path = dir.file("out");
    write_file(path, "old\n");
    OutputFile out;
    ASSERT_EQ(OpenOutput(path.c_str(), OUTPUT_GEOTIFF, &out), 0);
    OutputGuard guard(&out);
    ASSERT_TRUE(put(&out, OUTPUT_GEOTIFF, "new\n"));
    // The name became a folder with a file in it meanwhile.
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    write_file(path + "/inside", "x");
    CapturedOutput cap;
    EXPECT_EQ(CommitOutput(&out), -1);
    cap.finish();
    EXPECT_EQ(cap.err(), path + ": Cannot replace file: Is a directory.\n");
    EXPECT_EQ(read_file(path + "/inside"), "x");
    EXPECT_FALSE(has_temp(dir.path()));
}

TEST(OutputFile, DiscardRemovesTheTemporaryFile) {
    TempDir dir;
    const std::string path = dir.file("out");
    write_file(path, "old\n");
    {
        OutputFile out;
        ASSERT_EQ(OpenOutput(path.c_str(), OUTPUT_TEXT, &out), 0);
        OutputGuard guard(&out);
        ASSERT_TRUE(put(&out, OUTPUT_TEXT, "half a tab"));
    }
    EXPECT_EQ(read_file(path), "old\n");
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"out"});
}

// Whatever the output's name, up to the 255 bytes a name may have, the
// temporary name fits too; a UTF-8 name is cut between characters.
TEST(OutputFile, TemporaryNameFitsWhereverTheNameFits) {
    std::string utf8;
    for (int k = 0; k < 127; k++) utf8 += "\xc3\xa9";  // e acute, two bytes
    utf8 += "a";
    struct Case {
        std::string name;
        size_t kept;  // bytes of the name in the temporary name
    };
    const Case cases[] = {
        {std::string(10, 'n'), 10},
        {std::string(245, 'n'), 245},
        {std::string(246, 'n'), 245},
        {std::string(255, 'n'), 245},
        {utf8, 244},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.size());
        TempDir dir;
        const std::string path = dir.file(c.name);
        OutputFile out;
        ASSERT_EQ(OpenOutput(path.c_str(), OUTPUT_TEXT, &out), 0);
        OutputGuard guard(&out);
        const std::string temp_name = out.temp.substr(out.temp.rfind('/') + 1);
        EXPECT_EQ(temp_name.substr(0, c.kept), c.name.substr(0, c.kept));
        EXPECT_EQ(temp_name.size(), c.kept + 10);
        EXPECT_EQ(temp_name.substr(c.kept, 4), ".tmp");
        ASSERT_TRUE(put(&out, OUTPUT_TEXT, "t\n"));
        ASSERT_EQ(CommitOutput(&out), 0);
        EXPECT_EQ(read_file(path), "t\n");
        EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{c.name});
    }
}

// Runs body in a child process; gives its wait status.
int in_child(const std::function<void()>& body) {
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(OutputFile, SignalDuringTheWriteRemovesTheTemporaryFileAndEndsTheProcess) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGALRM, SIGPIPE, SIGQUIT, SIGXCPU, SIGXFSZ, SIGVTALRM,
                    SIGPROF}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir dir;
        const std::string path = dir.file("out");
        write_file(path, "old\n");
        const int status = in_child([&] {
            // SIGQUIT, SIGXCPU and SIGXFSZ would leave a core file.
            const rlimit no_core = {0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            OutputFile out;
            if (OpenOutput(path.c_str(), OUTPUT_GEOTIFF, &out) != 0) _exit(2);
            put(&out, OUTPUT_GEOTIFF, "half");
            raise(sig);
            _exit(3);
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(read_file(path), "old\n");
        EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"out"});
    }
}

TEST(OutputFile, SignalIgnoredAtTheStartStaysIgnored) {
    TempDir dir;
    const std::string path = dir.file("out");
    const int status = in_child([&] {
        signal(SIGHUP, SIG_IGN);
        OutputFile out;
        if (OpenOutput(path.c_str(), OUTPUT_TEXT, &out) != 0) _exit(2);
        put(&out, OUTPUT_TEXT, "before ");
        raise(SIGHUP);
        put(&out, OUTPUT_TEXT, "after\n");
        _exit(CommitOutput(&out) == 0 ? 0 : 4);
    });
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(path), "before after\n");
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"out"});
}

void count_signal(int) {}

// The actions the program had before a write are back after it, however it ended.
TEST(OutputFile, SignalActionsAreRestoredAfterTheWrite) {
    struct sigaction mine;
    memset(&mine, 0, sizeof mine);
    mine.sa_handler = count_signal;
    sigemptyset(&mine.sa_mask);
    struct sigaction before_term, before_int, before_hup;
    ASSERT_EQ(sigaction(SIGTERM, &mine, &before_term), 0);
    ASSERT_EQ(sigaction(SIGINT, nullptr, &before_int), 0);
    ASSERT_EQ(sigaction(SIGHUP, nullptr, &before_hup), 0);

    auto expect_actions_back = [&](const char* when) {
        struct sigaction now;
        sigaction(SIGTERM, nullptr, &now);
        EXPECT_EQ(now.sa_handler, count_signal) << when;
        sigaction(SIGINT, nullptr, &now);
        EXPECT_EQ(now.sa_handler, before_int.sa_handler) << when;
        sigaction(SIGHUP, nullptr, &now);
        EXPECT_EQ(now.sa_handler, before_hup.sa_handler) << when;
    };
    TempDir dir;
    const std::string path = dir.file("out");
    {
        OutputFile out;
        ASSERT_EQ(OpenOutput(path.c_str(), OUTPUT_GEOTIFF, &out), 0);
        // A handler of the program's own stays; a signal at its default
        // action gets the one that removes the temporary file.
        struct sigaction during;
        sigaction(SIGTERM, nullptr, &during);
        EXPECT_EQ(during.sa_handler, count_signal);
        sigaction(SIGINT, nullptr, &during);
        if (before_int.sa_handler == SIG_DFL) {
            EXPECT_NE(during.sa_handler, SIG_DFL);
        }
        ASSERT_EQ(CommitOutput(&out), 0);
        expect_actions_back("after a commit");
    }
    {
        OutputFile out;
        ASSERT_EQ(OpenOutput(path.c_str(), OUTPUT_GEOTIFF, &out), 0);
        DiscardOutput(&out);
        expect_actions_back("after a discard");
    }
    {
        OutputFile out;
        CapturedOutput cap;
        EXPECT_EQ(OpenOutput(dir.file("none/out").c_str(), OUTPUT_GEOTIFF, &out), -1);
        cap.finish();
        expect_actions_back("after a failed open");
    }
    sigaction(SIGTERM, &before_term, nullptr);
}

}  // namespace
