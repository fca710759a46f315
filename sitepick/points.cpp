// The point list reader and the result table writer of sitepick.
#include "points.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// A list that is not a regular file (a pipe, say) is read into memory first,
// since it is read twice. 64 MiB is over a million points at a typical 50
// bytes a line, whose records (each with a 1024-byte comment) already take
// over a gigabyte; a longer list can be given as a file.
constexpr uint64_t MAX_STREAMED_LIST = 64ull << 20;

}  // namespace

int count_data_lines(FILE* fp) {
    rewind(fp);
    TextLine line;
    int count = 0;
    int status;
    while ((status = ReadTextLine(fp, &line)) > 0) {
        if (line.text[0] != '#') {
            // More points than an int counts could never be held in memory anyway.
            if (count == INT_MAX) {
                rewind(fp);
                return -1;
            }
            ++count;
        }
    }
    // rewind clears the error indicator, which tells the caller a read error.
    if (status < 0) return -1;
    rewind(fp);
    return count;
}

int load_siteinfo(const char* list_path, std::vector<SitePoint>* points) {
    FileGuard fp(FileOpenSeekable(list_path, MAX_STREAMED_LIST));
    if (!fp) {
        return -1;
    }
    const int n = count_data_lines(fp.get());
    if (n < 0) {
        if (ferror(fp.get())) {
            fprintf(stderr, "File Read Error : %s\n", list_path);
        } else {
            printf("!!!ERROR!!! allocation error (load_siteinfo)\n");
        }
        return -1;
    }
    if (n == 0) {
        printf("%s : no valid site position.\n", list_path);
        return -1;
    }
    try {
        points->assign(static_cast<size_t>(n), SitePoint{});
    } catch (const std::bad_alloc&) {
        points->clear();
        printf("!!!ERROR!!! allocation error (load_siteinfo)\n");
        return -1;
    }

    TextLine line;
    long long number = 0;
    int k = 0;
    // k < n: the second pass never fills more records than the first counted.
    while (k < n && ReadTextLine(fp.get(), &line) > 0) {
        ++number;
        if (line.text[0] == '#') {
            continue;
        }
        if (line.cut) {
            printf("!!!ERROR!!! input error in bl/ra list (%s,%d)\n", list_path, k);
            fprintf(stderr, "%s : line %lld is longer than %zu characters\n", list_path, number,
                    TEXT_LINE_KEEP);
            return -1;
        }
        SitePoint& p = (*points)[k];
        // A comment longer than its record is cut to fit.
        if (sscanf(line.text.c_str(), "%lf %lf %1023[^\n]", &p.x, &p.y, p.comment) < 3) {
            printf("!!!ERROR!!! input error in bl/ra list (%s,%d)\n", list_path, k);
            return -1;
        }
        ++k;
    }
    if (k < n) {
        // The file shrank between the two passes, or could not be read again.
        printf("!!!ERROR!!! input error in bl/ra list (%s,%d)\n", list_path, k);
        return -1;
    }
    return n;
}

int write_point_values(const GridRecord& grid, const char* out_path, const SitePoint* points, int n,
                       int method) {
    // Written beside the old table (or the inputs, when -o names one of them)
    // and renamed over it only once complete.
    OutputFile out;
    if (OpenOutput(out_path, OUTPUT_TEXT, &out) != 0) {
        return -1;
    }
    OutputGuard guard(&out);
    FILE* fp = out.stream;
    fprintf(fp, "# Method=%d (%d:Nearest neighbor, %d:Mean, %d:Bilinear)\n", method, METHOD_NEAREST,
            METHOD_MEAN, METHOD_BILINEAR);
    if (grid.ImageType == IMAGE_FLT) {
        fprintf(fp,
                "# input_pos(x,y) pos(nr,na) (left-top in the Mean/Blilinear) "
                "result(val) input_comment\n");
        for (int k = 0; k < n; ++k) {
            const SitePoint& p = points[k];
            fprintf(fp, "%12.8f %12.8f %5d %5d  %12.8f %s\n", p.x, p.y, p.nr, p.na, p.val0,
                    p.comment);
        }
    } else {
        fprintf(fp,
                "# input_pos(x,y) pos(nr,na) (left-top in the Mean/Blilinear) "
                "result(val0,val1) input_comment\n");
        for (int k = 0; k < n; ++k) {
            const SitePoint& p = points[k];
            fprintf(fp, "%12.8f %12.8f %5d %5d  %12.8f %12.8f %s\n", p.x, p.y, p.nr, p.na, p.val0,
                    p.val1, p.comment);
        }
    }
    // A table that did not reach the file whole fails the run.
    return CommitOutput(&out);
}
