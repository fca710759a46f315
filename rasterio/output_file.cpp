// The one way the programs write an output: beside its target, then renamed over it.
#include "rasterio.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <tiffio.h>

namespace {

// The temporary file of the output being written, for the signal handler:
// a fixed buffer and a flag, as the handler may use only async-signal-safe calls.
constexpr size_t kTempNameSize = PATH_MAX + 256;
char g_temp_name[kTempNameSize];
volatile sig_atomic_t g_temp_active = 0;

// The signals by which a user, a terminal, a timer, a pipe or a resource limit
// ends the process. Faults (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL) are left
// alone: the program's state is not to be trusted there.
const int kCleanupSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGALRM,   SIGPIPE,
                               SIGQUIT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
constexpr int kCleanupSignalCount = sizeof kCleanupSignals / sizeof kCleanupSignals[0];
struct sigaction g_saved_actions[kCleanupSignalCount];
bool g_handler_installed[kCleanupSignalCount];

// The kernel gives up after 40 links in one lookup; a dangling chain is followed as far.
constexpr int kMaxLinkHops = 40;
// The longest file name most file systems take.
constexpr size_t kNameMax = 255;
constexpr char kTempSuffix[] = ".tmpXXXXXX";

void RemoveTempAndRaise(int sig) {
    if (g_temp_active) unlink(g_temp_name);
    // Ends the process as the signal would have (with a core dump for
    // SIGQUIT, SIGXCPU and SIGXFSZ where RLIMIT_CORE allows): the default
    // action is taken as soon as the handler returns and the signal is unblocked.
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
}

void CleanupSignalSet(sigset_t* set) {
    sigemptyset(set);
    for (int s : kCleanupSignals) sigaddset(set, s);
}

// Only a signal at its default action would end the process: one that the
// program was started with ignored (nohup) stays ignored, and one that already
// has a handler (a profiler's SIGPROF) keeps it.
void InstallCleanupHandlers() {
    struct sigaction act;
    memset(&act, 0, sizeof act);
    act.sa_handler = RemoveTempAndRaise;
    CleanupSignalSet(&act.sa_mask);
    for (int k = 0; k < kCleanupSignalCount; k++) {
        g_handler_installed[k] = false;
        if (sigaction(kCleanupSignals[k], nullptr, &g_saved_actions[k]) != 0) continue;
        if ((g_saved_actions[k].sa_flags & SA_SIGINFO) != 0 ||
            g_saved_actions[k].sa_handler != SIG_DFL)
            continue;
        g_handler_installed[k] = sigaction(kCleanupSignals[k], &act, nullptr) == 0;
    }
}

void RestoreSignalActions() {
    for (int k = 0; k < kCleanupSignalCount; k++) {
        if (g_handler_installed[k]) sigaction(kCleanupSignals[k], &g_saved_actions[k], nullptr);
        g_handler_installed[k] = false;
    }
}

void BlockCleanupSignals(sigset_t* old) {
    sigset_t set;
    CleanupSignalSet(&set);
    sigprocmask(SIG_BLOCK, &set, old);
}

void ReportOpenFailure(const OutputFile& out, int kind, const std::string& reason) {
    if (kind == OUTPUT_GEOTIFF) {
        // What libtiff's own TIFFOpen says when it cannot create a file.
        TIFFError("TIFFOpen", "%s: %s", out.path.c_str(), reason.c_str());
    } else {
        fprintf(stderr, "File Open Error : %s\n", out.path.c_str());
        fprintf(stderr, "%s: %s\n", out.path.c_str(), reason.c_str());
    }
}

void ReportWriteFailure(const OutputFile& out, int err) {
    fprintf(stderr, "%s: write error happened: %s.\n", out.path.c_str(), strerror(err));
}

// Follows a chain of symbolic links that ends in no file, as the kernel would
// when creating the name: a relative target counts from the link's folder.
// Gives the last name of the chain; if that exists after all (the chain changed
// meanwhile), *st holds what it is.
int FollowDanglingLink(const std::string& path, std::string* last, bool* exists, struct stat* st) {
    std::string name = path;
    std::vector<char> target(PATH_MAX + 1);
    for (int hop = 0; hop <= kMaxLinkHops; hop++) {
        if (lstat(name.c_str(), st) != 0) {
            if (errno != ENOENT) return -1;
            *last = name;
            *exists = false;
            return 0;
        }
        if (!S_ISLNK(st->st_mode)) {
            *last = name;
            *exists = true;
            return 0;
        }
        ssize_t n = readlink(name.c_str(), target.data(), target.size());
        if (n < 0) return -1;
        if (static_cast<size_t>(n) >= target.size()) {
            errno = ENAMETOOLONG;
            return -1;
        }
        std::string next(target.data(), static_cast<size_t>(n));
        const size_t slash = name.rfind('/');
        if (next.empty() || next[0] == '/' || slash == std::string::npos) {
            name = next;
        } else {
            name = name.substr(0, slash + 1) + next;
        }
    }
    errno = ELOOP;
    return -1;
}

// Opens a text output that names a device, a FIFO or the like straight, as a
// shell redirect would; neither created nor truncated, so only a node is written.
int OpenNode(OutputFile* out) {
    int fd = open(out->path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        ReportOpenFailure(*out, OUTPUT_TEXT, strerror(err));
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISREG(st.st_mode)) {
        close(fd);
        ReportOpenFailure(*out, OUTPUT_TEXT, "the file changed while it was opened");
        return -1;
    }
    out->stream = fdopen(fd, "w");
    if (out->stream == nullptr) {
        int err = errno;
        close(fd);
        ReportOpenFailure(*out, OUTPUT_TEXT, strerror(err));
        return -1;
    }
    out->fd = fd;
    return 0;
}

// A text output that names, through a link such as /dev/stdout, the file open
// on standard output or standard error goes on through that descriptor, at its
// offset: replacing the file would lose what the run has printed there.
// Returns the descriptor, or -1 when st is no such file.
int StandardStreamOf(const struct stat& st) {
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat open_st;
        if (fstat(fd, &open_st) == 0 && open_st.st_dev == st.st_dev && open_st.st_ino == st.st_ino)
            return fd;
    }
    return -1;
}

int OpenStandardStream(OutputFile* out, int std_fd) {
    // What the run printed before comes before the table.
    fflush(stdout);
    fflush(stderr);
    const int fd = fcntl(std_fd, F_DUPFD_CLOEXEC, 0);
    out->stream = fd < 0 ? nullptr : fdopen(fd, "w");
    if (out->stream == nullptr) {
        const int err = errno;
        if (fd >= 0) close(fd);
        ReportOpenFailure(*out, OUTPUT_TEXT, strerror(err));
        return -1;
    }
    out->fd = fd;
    return 0;
}

// Creates the temporary file beside the target, registered for the signal
// handler before any signal can see it exist.
int CreateTemp(OutputFile* out, int kind) {
    const size_t slash = out->target.rfind('/');
    const std::string prefix = slash == std::string::npos ? "" : out->target.substr(0, slash + 1);
    std::string name = out->target.substr(prefix.size());
    if (name.empty()) {
        ReportOpenFailure(*out, kind, strerror(EISDIR));
        return -1;
    }
    // The temporary name must fit wherever the output's name fits: shorten
    // the name part, on a character boundary of UTF-8 names.
    const size_t room = kNameMax - (sizeof kTempSuffix - 1);
    if (name.size() > room) {
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) cut--;
        name.resize(cut);
    }
    const std::string temp = prefix + name + kTempSuffix;
    if (temp.size() >= kTempNameSize) {
        ReportOpenFailure(*out, kind, strerror(ENAMETOOLONG));
        return -1;
    }

    sigset_t old;
    BlockCleanupSignals(&old);
    InstallCleanupHandlers();
    memcpy(g_temp_name, temp.c_str(), temp.size() + 1);
    const int fd = mkostemp(g_temp_name, O_CLOEXEC);
    const int err = errno;
    if (fd >= 0) {
        g_temp_active = 1;
        out->temp = g_temp_name;
    } else {
        RestoreSignalActions();
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);

    if (fd < 0) {
        if (out->existed) {
            // The file itself could be written: say that it is the folder that refuses.
            std::string folder = prefix.empty()  ? "."
                                 : prefix == "/" ? "/"
                                                 : prefix.substr(0, prefix.size() - 1);
            ReportOpenFailure(*out, kind,
                              "cannot create a temporary file in " + folder + ": " + strerror(err));
        } else {
            ReportOpenFailure(*out, kind, strerror(err));
        }
        return -1;
    }
    out->fd = fd;
    if (kind == OUTPUT_TEXT) {
        out->stream = fdopen(fd, "w");
        if (out->stream == nullptr) {
            ReportOpenFailure(*out, kind, strerror(errno));
            DiscardOutput(out);
            return -1;
        }
    }
    return 0;
}

// Removes the temporary file (when one is left) and ends its registration.
void DropTemp(OutputFile* out) {
    if (out->temp.empty()) return;
    sigset_t old;
    BlockCleanupSignals(&old);
    unlink(out->temp.c_str());
    g_temp_active = 0;
    RestoreSignalActions();
    sigprocmask(SIG_SETMASK, &old, nullptr);
    out->temp.clear();
}

// Closes the stream or descriptor; 0, or the errno of a failed close.
int CloseOutput(OutputFile* out) {
    int err = 0;
    if (out->stream != nullptr) {
        if (fclose(out->stream) != 0) err = errno ? errno : EIO;
    } else if (out->fd >= 0) {
        if (close(out->fd) != 0) err = errno;
    }
    out->stream = nullptr;
    out->fd = -1;
    return err;
}

}  // namespace

int OpenOutput(const char* path, int kind, OutputFile* out) {
    *out = OutputFile();
    out->path = path;
    out->target = path;
    if (path[0] == '\0') {
        // An empty name names no file, as a shell redirect says.
        ReportOpenFailure(*out, kind, strerror(ENOENT));
        return -1;
    }

    // The common case, a plain file or a new name, costs one lstat.
    struct stat st;
    bool exists = lstat(path, &st) == 0;
    if (!exists && errno != ENOENT) {
        ReportOpenFailure(*out, kind, strerror(errno));
        return -1;
    }
    if (exists && S_ISLNK(st.st_mode)) {
        // stat follows the link as the kernel does, magic links such as
        // /dev/stdout included.
        if (stat(path, &st) == 0) {
            if (S_ISREG(st.st_mode) && kind == OUTPUT_TEXT) {
                const int std_fd = StandardStreamOf(st);
                if (std_fd >= 0) return OpenStandardStream(out, std_fd);
            }
            if (S_ISREG(st.st_mode)) {
                char* real = realpath(path, nullptr);
                if (real == nullptr) {
                    ReportOpenFailure(*out, kind, strerror(errno));
                    return -1;
                }
                out->target = real;
                free(real);
            }
        } else if (errno == ENOENT) {
            // A dangling link: create the name it points at, as a shell redirect does.
            if (FollowDanglingLink(path, &out->target, &exists, &st) != 0) {
                ReportOpenFailure(*out, kind, strerror(errno));
                return -1;
            }
        } else {
            ReportOpenFailure(*out, kind, strerror(errno));
            return -1;
        }
    }

    if (exists && !S_ISREG(st.st_mode)) {
        if (kind == OUTPUT_TEXT) return OpenNode(out);
        // A TIFF is written with seeks back to its header: only a regular file takes it.
        ReportOpenFailure(*out, kind,
                          S_ISDIR(st.st_mode)
                              ? strerror(EISDIR)
                              : "not a regular file; a GeoTIFF output must be a regular file");
        return -1;
    }
    if (exists) {
        // A file the user may not write is refused, as a shell redirect would
        // refuse it, although the folder would let it be replaced.
        if (faccessat(AT_FDCWD, out->target.c_str(), W_OK, AT_EACCESS) != 0 &&
            (errno == EACCES || errno == EROFS)) {
            ReportOpenFailure(*out, kind, strerror(errno));
            return -1;
        }
        out->existed = true;
        out->mode = st.st_mode & 07777;
        out->uid = st.st_uid;
        out->gid = st.st_gid;
    }
    return CreateTemp(out, kind);
}

bool WriteOutputBytes(OutputFile* out, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(out->fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (out->write_errno == 0) out->write_errno = errno;
            return false;
        }
        if (n == 0) {
            if (out->write_errno == 0) out->write_errno = EIO;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int CommitOutput(OutputFile* out) {
    if (out->fd < 0) return -1;
    int err = 0;
    if (out->stream != nullptr) {
        errno = 0;
        if (fflush(out->stream) != 0) {
            err = errno ? errno : EIO;
        } else if (ferror(out->stream)) {
            err = EIO;
        }
    }
    if (err == 0) err = out->write_errno;
    out->write_errno = 0;
    if (err == 0 && !out->temp.empty()) {
        if (out->existed) {
            // Owner and group first: a change of owner clears set-id bits.
            if (fchown(out->fd, out->uid, out->gid) != 0 && errno == EPERM) {
                fchown(out->fd, static_cast<uid_t>(-1), out->gid);
            }
            fchmod(out->fd, out->mode);
        } else {
            const mode_t mask = umask(0);
            umask(mask);
            fchmod(out->fd, 0666 & ~mask);
        }
    }
    const int close_err = CloseOutput(out);
    if (err == 0) err = close_err;
    if (err != 0) {
        ReportWriteFailure(*out, err);
        DropTemp(out);
        return -1;
    }
    if (out->temp.empty()) return 0;

    sigset_t old;
    BlockCleanupSignals(&old);
    const bool renamed = rename(out->temp.c_str(), out->target.c_str()) == 0;
    const int rename_err = errno;
    if (!renamed) unlink(out->temp.c_str());
    g_temp_active = 0;
    RestoreSignalActions();
    sigprocmask(SIG_SETMASK, &old, nullptr);
    out->temp.clear();
    if (!renamed) {
        fprintf(stderr, "%s: Cannot replace file: %s.\n", out->path.c_str(), strerror(rename_err));
        return -1;
    }
    return 0;
}

void DiscardOutput(OutputFile* out) {
    if (out->write_errno != 0) {
        ReportWriteFailure(*out, out->write_errno);
        out->write_errno = 0;
    }
    CloseOutput(out);
    DropTemp(out);
}
