// Opening of text and raw files, and path fields.
#include "rasterio.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

FILE* FileOpen(const char* path, const char* mode) {
    FILE* fp = fopen(path, mode);
    if (fp == nullptr) {
        fprintf(stderr, "File Open Error : %s\n", path);
    }
    return fp;
}

FILE* FileOpenSeekable(const char* path, uint64_t max_bytes) {
    FileGuard source(FileOpen(path, "r"));
    if (!source) return nullptr;
    struct stat st;
    if (fstat(fileno(source.get()), &st) == 0 && S_ISREG(st.st_mode)) return source.release();

    // A pipe cannot be rewound, and a device may never end: the bytes are
    // copied once, with a cap, into an anonymous in-memory file.
    const int fd = memfd_create("seekable-copy", MFD_CLOEXEC);
    FileGuard copy(fd >= 0 ? fdopen(fd, "w+") : nullptr);
    if (!copy) {
        fprintf(stderr, "File Read Error : %s (no room for a copy: %s)\n", path, strerror(errno));
        if (fd >= 0) close(fd);
        return nullptr;
    }
    char block[64 * 1024];
    uint64_t total = 0;
    size_t got;
    while ((got = fread(block, 1, sizeof block, source.get())) > 0) {
        total += got;
        if (total > max_bytes) {
            fprintf(stderr,
                    "File Read Error : %s (not a regular file, and longer than %llu bytes)\n", path,
                    static_cast<unsigned long long>(max_bytes));
            return nullptr;
        }
        if (fwrite(block, 1, got, copy.get()) != got) {
            fprintf(stderr, "File Read Error : %s (no room for a copy: %s)\n", path,
                    strerror(errno));
            return nullptr;
        }
    }
    if (ferror(source.get())) {
        fprintf(stderr, "File Read Error : %s (%s)\n", path, strerror(errno));
        return nullptr;
    }
    if (fflush(copy.get()) != 0 || fseek(copy.get(), 0, SEEK_SET) != 0) {
        fprintf(stderr, "File Read Error : %s (no room for a copy: %s)\n", path, strerror(errno));
        return nullptr;
    }
    return copy.release();
}

namespace {

// Holds a stream's lock while one line is read with the unlocked calls.
struct StreamLock {
    explicit StreamLock(FILE* fp) : fp(fp) { flockfile(fp); }
    ~StreamLock() { funlockfile(fp); }
    StreamLock(const StreamLock&) = delete;
    StreamLock& operator=(const StreamLock&) = delete;
    FILE* fp;
};

// Searches a line handed over in blocks for a text, as strstr searches the
// whole line: up to its first NUL. Only the last find_len - 1 characters of
// what was searched are carried over, so a match across two blocks is seen.
struct LineSearch {
    LineSearch(const char* find, bool* found) : find(find), found(found) {
        if (find == nullptr) return;
        find_len = strlen(find);
        *found = find_len == 0;
    }
    void feed(const char* data, size_t n) {
        if (find == nullptr || *found || ended) return;
        const void* nul = memchr(data, '\0', n);
        if (nul != nullptr) {
            n = static_cast<size_t>(static_cast<const char*>(nul) - data);
            ended = true;
        }
        carry.append(data, n);
        if (memmem(carry.data(), carry.size(), find, find_len) != nullptr) {
            *found = true;
            return;
        }
        if (carry.size() >= find_len) carry.erase(0, carry.size() - (find_len - 1));
    }
    const char* find;
    bool* found;
    size_t find_len = 0;
    bool ended = false;
    std::string carry;
};

// Appends what text still has room for. Characters beyond it cut the line,
// unless the only one is the line feed that ends it.
void keep_block(TextLine* line, const char* data, size_t n) {
    const size_t room = TEXT_LINE_KEEP - line->text.size();
    const size_t take = n < room ? n : room;
    line->text.append(data, take);
    if (n > take && !(n - take == 1 && data[n - 1] == '\n')) line->cut = true;
}

}  // namespace

int ReadTextLine(FILE* fp, TextLine* line, const char* find, bool* found) {
    line->text.clear();
    line->cut = false;
    bool found_here = false;
    LineSearch search(find, found != nullptr ? found : &found_here);
    char block[4096];
    size_t n = 0;
    bool any = false;
    try {
        StreamLock lock(fp);
        int c;
        while ((c = getc_unlocked(fp)) != EOF) {
            any = true;
            if (c == '\r') {
                const int next = getc_unlocked(fp);
                if (next == '\n') {
                    c = '\n';
                } else if (next != EOF) {
                    ungetc(next, fp);
                }
            }
            block[n++] = static_cast<char>(c);
            if (c == '\n') break;
            if (n == sizeof block) {
                keep_block(line, block, n);
                search.feed(block, n);
                n = 0;
            }
        }
        keep_block(line, block, n);
        search.feed(block, n);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (ferror(fp)) return -1;
    return any ? 1 : 0;
}

int SetPathField(char* field, const char* value) {
    size_t len = strlen(value);
    if (len >= static_cast<size_t>(PATH_FIELD_SIZE)) {
        field[0] = '\0';
        fprintf(stderr, "!!! path is too long (more than %d characters): %.64s... !!!\n",
                PATH_FIELD_SIZE - 1, value);
        return -1;
    }
    memcpy(field, value, len + 1);
    return 0;
}

int ComponentsOfType(int image_type) {
    switch (image_type) {
    case IMAGE_RMG:
    case IMAGE_FCX:
    case IMAGE_SCX:
        return 2;
    default:
        return 1;
    }
}
