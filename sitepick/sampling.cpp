// Pixel addressing, point placement and the nearest, mean and bilinear samplers.
#include "sampling.h"

#include <cmath>
#include <cstdio>

namespace {

enum { TL = 0, TR = 1, BL = 2, BR = 3 };

// A first component of -1, 0 or the image's nodata value marks a missing
// pixel; NaN is a value unless it is the nodata value. v is a widened sample,
// so narrowing it back is exact.
bool valid_first(const GridRecord& grid, double v) {
    return !(v == -1.0 || v == 0.0 || IsNoData(grid, static_cast<float>(v)));
}

// Places one coordinate ratio on the grid. The 1e-8 (in pixel units, after
// the division) absorbs the rounding of a point meant to lie on a node, and
// the cast truncates toward zero on purpose: a point up to one pixel before
// the first node still lands on node 0. Ratios that cannot be a pixel number
// (NaN, infinite, beyond 32 bits with room for the neighbour) are outside.
int place(double ratio, int32_t* index) {
    const double shifted = ratio + 1e-8;
    if (!std::isfinite(shifted) || shifted <= -2147483647.0 || shifted >= 2147483646.0) {
        return -1;
    }
    *index = static_cast<int32_t>(shifted);
    return 0;
}

}  // namespace

void pixel_index(const GridRecord& grid, int32_t px, int32_t ln, PixelIndexPair* pair) {
    pair->first = -1;
    pair->second = -1;
    if (px < 0 || px >= grid.NumPixels || ln < 0 || ln >= grid.NumLines) {
        return;
    }
    const int64_t np = grid.NumPixels;
    int64_t first = 0;
    int64_t second = -1;
    switch (grid.ImageType) {
    case IMAGE_FLT:
    case IMAGE_UCH:
    case IMAGE_SHT:
    case IMAGE_USH:
        first = ln * np + px;
        break;
    case IMAGE_RMG:
        first = 2 * ln * np + px;
        second = first + np;
        break;
    case IMAGE_FCX:
    case IMAGE_SCX:
        first = 2 * (ln * np + px);
        second = first + 1;
        break;
    default:
        fprintf(stderr, "%d : this image type is NOT available.\n", grid.ImageType);
        pair->first = -9999;
        pair->second = -9999;
        return;
    }
    // An image too large for 32-bit indices is refused before sampling;
    // this only keeps the narrowing below defined.
    if (first > INT32_MAX || second > INT32_MAX) {
        return;
    }
    pair->first = static_cast<int32_t>(first);
    pair->second = static_cast<int32_t>(second);
}

int fill_corners(double cell[4]) {
    bool present[4];
    int n = 0;
    for (int k = 0; k < 4; ++k) {
        present[k] = cell[k] != 0.0;  // NaN counts as present
        if (present[k]) {
            ++n;
        }
    }
    if (n == 1) {
        double v = 0.0;
        for (int k = 0; k < 4; ++k) {
            if (present[k]) {
                v = cell[k];
            }
        }
        for (int k = 0; k < 4; ++k) {
            cell[k] = v;
        }
    } else if (n == 2) {
        if (present[TL] && present[TR]) {
            cell[BL] = cell[TL];
            cell[BR] = cell[TR];
        } else if (present[TL] && present[BL]) {
            cell[TR] = cell[TL];
            cell[BR] = cell[BL];
        } else if (present[TL] && present[BR]) {
            cell[TR] = cell[BL] = (cell[TL] + cell[BR]) * 0.5;
        } else if (present[TR] && present[BL]) {
            cell[TL] = cell[BR] = (cell[TR] + cell[BL]) * 0.5;
        } else if (present[TR] && present[BR]) {
            cell[TL] = cell[TR];
            cell[BL] = cell[BR];
        } else {
            cell[TL] = cell[BL];
            cell[TR] = cell[BR];
        }
    } else if (n == 3) {
        // The missing corner completes the plane through the other three.
        if (!present[TL]) {
            cell[TL] = (cell[BL] + cell[TR]) - cell[BR];
        } else if (!present[TR]) {
            cell[TR] = (cell[TL] - cell[BL]) + cell[BR];
        } else if (!present[BL]) {
            cell[BL] = (cell[TL] - cell[TR]) + cell[BR];
        } else {
            cell[BR] = (cell[TR] - cell[TL]) + cell[BL];
        }
    }
    return n;
}

double bilinear_value(const double cell[4], double fx, double fy) {
    // Grouping kept as written so results match bit for bit.
    const double cross = ((cell[BR] - cell[TR]) - cell[BL]) + cell[TL];
    return (((cell[TR] - cell[TL]) * fx + cell[TL]) + (cell[BL] - cell[TL]) * fy) +
           (cross * fx) * fy;
}

int sample_point(const GridRecord& grid, SitePoint* point, const float* buffer, int method) {
    point->val0 = NO_VALUE;
    point->val1 = NO_VALUE;
    if (grid.CoordSysType == COORD_RAD) {
        printf("%s : can NOT specify Lon/Lat for Radar coordinate image\n", point->comment);
        return 0;
    }

    const double west = grid.WestLon;
    const double north = grid.NorthLat;
    const double ew = grid.GridSpacingEW;
    const double ns = grid.GridSpacingNS;
    int32_t px = 0;
    int32_t ln = 0;
    if (place((point->x - west) / ew, &px) != 0 || place((north - point->y) / ns, &ln) != 0) {
        return -1;
    }
    const double fx = ((point->x - west) - px * ew) / ew;
    const double fy = ((north - ln * ns) - point->y) / ns;

    PixelIndexPair pair;
    if (method == METHOD_NEAREST) {
        // Exactly half way stays with the western (northern) node.
        if (fx > 0.5) {
            ++px;
        }
        if (fy > 0.5) {
            ++ln;
        }
        pixel_index(grid, px, ln, &pair);
        if (pair.first < 0) {
            return -1;
        }
        const double v = buffer[pair.first];
        if (valid_first(grid, v)) {
            point->val0 = v;
        }
        if (pair.second >= 0) {
            const double w = buffer[pair.second];
            if (w != 0.0) {
                point->val1 = w;
            }
        }
        point->nr = px + 1;
        point->na = ln + 1;
        return 0;
    }

    if (method == METHOD_MEAN) {
        // Corners in the order TL, TR, BR, BL, with their distances in pixels.
        const int32_t cx[4] = {px, px + 1, px + 1, px};
        const int32_t cy[4] = {ln, ln, ln + 1, ln + 1};
        const double dist[4] = {
            sqrt(fx * fx + fy * fy),
            sqrt((1 - fx) * (1 - fx) + fy * fy),
            sqrt((1 - fx) * (1 - fx) + (1 - fy) * (1 - fy)),
            sqrt(fx * fx + (1 - fy) * (1 - fy)),
        };
        double s0 = 0.0;
        double s1 = 0.0;
        double sw = 0.0;
        int n = 0;
        for (int k = 0; k < 4; ++k) {
            pixel_index(grid, cx[k], cy[k], &pair);
            if (pair.first < 0) {
                continue;
            }
            const double v = buffer[pair.first];
            if (!valid_first(grid, v)) {
                continue;
            }
            const double d = dist[k];
            if (d == 0.0) {
                // On a node the weighted mean tends to that node's values;
                // 1/d itself would be a division by zero.
                point->val0 = v;
                if (pair.second >= 0 && buffer[pair.second] != 0.0) {
                    point->val1 = buffer[pair.second];
                }
                point->nr = px + 1;
                point->na = ln + 1;
                return 0;
            }
            s0 = s0 + v / d;
            sw = sw + 1 / d;
            n = n + 1;
            if (pair.second >= 0) {
                s1 = s1 + buffer[pair.second] / d;
            }
        }
        if (n == 0) {
            return -1;
        }
        point->val0 = s0 / sw;
        if (s1 != 0.0) {
            point->val1 = s1 / sw;
        }
        point->nr = px + 1;
        point->na = ln + 1;
        return 0;
    }

    // Bilinear: cell A holds first components, B second ones; a corner that
    // does not count stays 0.0 (missing) in both.
    double a[4] = {0.0, 0.0, 0.0, 0.0};
    double b[4] = {0.0, 0.0, 0.0, 0.0};
    const int32_t cx[4] = {px, px + 1, px, px + 1};
    const int32_t cy[4] = {ln, ln, ln + 1, ln + 1};
    int n = 0;
    for (int k = 0; k < 4; ++k) {
        pixel_index(grid, cx[k], cy[k], &pair);
        if (pair.first < 0) {
            continue;
        }
        const double v = buffer[pair.first];
        if (!valid_first(grid, v)) {
            continue;
        }
        a[k] = v;
        if (pair.second >= 0) {
            b[k] = buffer[pair.second];
        }
        n = n + 1;
    }
    if (n == 0) {
        return -1;
    }
    fill_corners(a);
    const int m = fill_corners(b);
    point->val0 = bilinear_value(a, fx, fy);
    if (m > 0) {
        point->val1 = bilinear_value(b, fx, fy);
    }
    point->nr = px + 1;
    point->na = ln + 1;
    return 0;
}
