// Fixed-point geometry: sine and cosine of semicircle angles as Q31 ratios,
// a saturating Q31 quotient, integer square roots and the search box around
// two points. Integer arithmetic only, so that every platform draws the same
// boxes: products in 64 bits, right shifts of signed values arithmetic.

#include "MDB_pub_lib_eplt.h"

namespace {

// Q31 cannot hold 1.0, so the largest value stands in for it: the sine of a quarter turn comes out
// as 0x7FFFFFFF.
constexpr std::int64_t kOne = 0x7FFFFFFF;

std::int32_t Wrap(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

// The absolute value, with the most negative value folded to the largest.
std::int64_t Folded(std::int32_t value) {
    return value == INT32_MIN ? kOne : (value < 0 ? -std::int64_t(value) : std::int64_t(value));
}

// The angle in radians (Q31) and its square, shared by both kernels.
struct Kernel_t {
    std::int64_t t;
    std::int64_t u;
};

Kernel_t KernelOf(std::int32_t r) {
    // Angles count 2^31 to pi, so Q31 radians are r times pi, and the multiplier is pi scaled by
    // 2^29. MDB_sin keeps r within an eighth of a turn either way, so t stays below 0.786 in
    // magnitude and fits Q31.
    const std::int64_t t = (std::int64_t(r) * 0x6487ED51) >> 29;
    return Kernel_t{t, (t * t) >> 31};
}

// 1 - t^2/2 (1 - t^2/12 (1 - t^2/30 (1 - t^2/56 (1 - t^2/90 (1 - t^2/132)))))
std::int32_t CosineKernel(std::int32_t r) {
    struct Stage_t {
        std::int64_t coefficient;
        int shift;
    };
    // Each coefficient over 2^shift is one reciprocal of the series, innermost first: 0x7C1F07C2 /
    // 2^38 is 1/132 and 0x55555555 / 2^34 is 1/12. Change a coefficient and its shift together.
    constexpr Stage_t kStages[] = {
        {0x7C1F07C2, 38}, {0x5B05B05B, 37}, {0x49249249, 36}, {0x44444444, 35}, {0x55555555, 34},
    };
    const Kernel_t k = KernelOf(r);
    std::int64_t s = k.u;
    for (std::size_t i = 0; i < std::size(kStages); ++i) {
        const std::int64_t a = (s * kStages[i].coefficient) >> kStages[i].shift;
        // The last stage shifts by one bit more, which supplies the outer division by 2.
        s = ((kOne - a) * k.u) >> (i + 1 == std::size(kStages) ? 32 : 31);
    }
    return Wrap(kOne - s);
}

// t (1 - t^2/6 (1 - t^2/20 (1 - t^2/42 (1 - t^2/72 (1 - t^2/110 (1 - t^2/156))))))
std::int32_t SineKernel(std::int32_t r) {
    struct Stage_t {
        std::int64_t coefficient;
        int shift;
    };
    constexpr Stage_t kStages[] = {
        {0x69069069, 38}, {0x4A7904A7, 37}, {0x71C71C71, 37}, {0x61861861, 36}, {0x66666666, 35}, {0x55555555, 33},
    };
    const Kernel_t k = KernelOf(r);
    std::int64_t s = k.u;
    std::int64_t a = 0;
    for (std::size_t i = 0; i < std::size(kStages); ++i) {
        a = (s * kStages[i].coefficient) >> kStages[i].shift;
        // The last stage leaves its term in a, because the closing product is with t and not with
        // t^2.
        if (i + 1 < std::size(kStages)) {
            s = ((kOne - a) * k.u) >> 31;
        }
    }
    return Wrap(((kOne - a) * k.t) >> 31);
}

}  // namespace

std::int32_t MDB_sin(std::int32_t angle) {
    // Adding an eighth of a turn centres each quadrant on an axis, so r is the distance from that
    // axis. For 0x40000000, y is 0x60000000, the quadrant is 1 and r is 0, and the cosine kernel
    // returns 0x7FFFFFFF.
    const std::uint32_t y = static_cast<std::uint32_t>(angle) + 0x20000000u;
    const std::uint32_t quadrant = (y >> 30) & 3;
    const std::int32_t r = static_cast<std::int32_t>(y & 0x3FFFFFFFu) - 0x20000000;
    switch (quadrant) {
    case 0: return SineKernel(r);
    case 1: return CosineKernel(r);
    case 2: return Wrap(-std::int64_t(SineKernel(r)));
    default: return Wrap(-std::int64_t(CosineKernel(r)));
    }
}

std::int32_t MDB_cos(std::int32_t angle) {
    return MDB_sin(static_cast<std::int32_t>(static_cast<std::uint32_t>(angle) + 0x40000000u));
}

std::int32_t MDB_mul_q31(std::int32_t a, std::int32_t b) { return Wrap((std::int64_t(a) * b) >> 31); }

std::int32_t MDB_div_q31(std::int32_t a, std::int32_t b) {
    // Only a smaller magnitude over a larger one gives a ratio that fits. A zero divisor fails
    // this test too and saturates by sign, so 0 / 0 gives INT32_MAX.
    if (Folded(a) < Folded(b)) {
        return Wrap((std::int64_t(a) * (std::int64_t(1) << 31)) / b);
    }
    return (a < 0) == (b < 0) ? INT32_MAX : INT32_MIN;
}

std::uint64_t MDB_isqrt64(std::uint64_t value) {
    std::uint64_t remainder = value;
    std::uint64_t root = 0;
    for (std::uint64_t bit = std::uint64_t(1) << 62; bit != 0; bit >>= 2) {
        if (remainder >= root + bit) {
            remainder -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
    }
    // Rounds to nearest, since (root + 1/2)^2 is root^2 + root + 1/4. For 7 the root is 2 with 3
    // left over, which gives 3; for 6 only 2 is left and the result stays 2.
    return remainder > root ? root + 1 : root;
}

std::uint32_t MDB_hypot_scaled(std::int32_t a, std::int32_t b, std::int32_t c) {
    // Only a is scaled by c. With INT32_MIN, which is exactly -1.0, x is just a negated, and
    // squaring drops the sign.
    const std::int64_t x = (Folded(a) * c) >> 31;
    const std::uint64_t sum = static_cast<std::uint64_t>(x * x) + static_cast<std::uint64_t>(std::int64_t(b) * b);
    return static_cast<std::uint32_t>(MDB_isqrt64(sum));
}

std::uint32_t MDB_sqrt_diff(std::int32_t a, std::int32_t b) {
    const std::uint64_t a2 = static_cast<std::uint64_t>(std::int64_t(a) * a);
    const std::uint64_t b2 = static_cast<std::uint64_t>(std::int64_t(b) * b);
    // The magnitude of a must not be below that of b, or the unsigned difference wraps to a huge
    // value.
    return static_cast<std::uint32_t>(MDB_isqrt64(a2 - b2));
}

void MDB_ellipse_box(const MDB_point_type* p1, const MDB_point_type* p2, std::int32_t d, std::int32_t* box) {
    // The unsigned difference is the way east from p1 to p2; below half a circle p1 is the western
    // point, even across the 180 degree meridian.
    const bool firstWestern = static_cast<std::uint32_t>(p2->longitude) - static_cast<std::uint32_t>(p1->longitude) <
                              0x80000000u;
    const MDB_point_type& w = firstWestern ? *p1 : *p2;
    const MDB_point_type& e = firstWestern ? *p2 : *p1;
    if (d > 0) {
        const std::int32_t m = p1->latitude / 2 + p2->latitude / 2;
        const std::uint32_t span = static_cast<std::uint32_t>(e.longitude) - static_cast<std::uint32_t>(w.longitude);
        // Half the eastward span is added to the western edge, as a plain mean would fail across
        // the meridian: from 0x70000000 to -0x70000000 the span is 0x20000000 and the middle wraps
        // to INT32_MIN.
        const std::int32_t n = Wrap(std::int64_t(w.longitude) + span / 2);
        std::int32_t c = MDB_cos(m);
        if (c == 0) {
            c = 1;
        }
        const std::int32_t dx = MDB_mul_q31(Wrap(std::int64_t(p2->longitude) - p1->longitude), c);
        const std::int32_t dy = Wrap(std::int64_t(p2->latitude) - p1->latitude);
        const std::uint32_t length = MDB_hypot_scaled(dx, dy, c);
        if (length < static_cast<std::uint32_t>(d)) {
            std::int32_t hx = d / 2;
            std::int32_t hy = d / 2;
            // Below this length the direction is not used, and the box is that of a circle of
            // radius d / 2.
            if (length >= 256) {
                const std::int32_t half = d / 2;
                const auto s = static_cast<std::int32_t>(MDB_sqrt_diff(d, static_cast<std::int32_t>(length)) / 2);
                const std::int32_t ux = MDB_div_q31(dx, static_cast<std::int32_t>(length));
                const std::int32_t uy = MDB_div_q31(dy, static_cast<std::int32_t>(length));
                // Reach of a tilted ellipse with half axes half and s along the direction (ux,
                // uy). With d 1000 and length 600, s is 400; pointing due north, hx is about 400
                // and hy about 500.
                hx = static_cast<std::int32_t>(MDB_hypot_scaled(MDB_mul_q31(half, ux), MDB_mul_q31(s, Wrap(-std::int64_t(uy))),
                                                                INT32_MIN));
                hy = static_cast<std::int32_t>(MDB_hypot_scaled(MDB_mul_q31(half, uy), MDB_mul_q31(s, ux), INT32_MIN));
            }
            // Turns the east-west reach back into longitude units; close to a pole the quotient
            // saturates instead of overflowing.
            hx = MDB_div_q31(hx, c);
            box[0] = Wrap(std::int64_t(m) + hy);
            box[1] = Wrap(std::int64_t(n) + hx);
            box[2] = Wrap(std::int64_t(m) - hy);
            box[3] = Wrap(std::int64_t(n) - hx);
            return;
        }
    }
    box[0] = p1->latitude > p2->latitude ? p1->latitude : p2->latitude;
    box[1] = e.longitude;
    box[2] = p1->latitude < p2->latitude ? p1->latitude : p2->latitude;
    box[3] = w.longitude;
}

void MDB_box_add_point(std::int32_t* box, const MDB_point_type* point) {
    if (point->latitude > box[0]) {
        box[0] = point->latitude;
    }
    if (point->latitude < box[2]) {
        box[2] = point->latitude;
    }
    // The signed wrapped difference tells east from west across the meridian: from an edge of
    // 0x7FFFFFF0 to a point at -0x7FFFFFF0 it is 0x20, so the edge moves east.
    if (static_cast<std::int32_t>(static_cast<std::uint32_t>(point->longitude) - static_cast<std::uint32_t>(box[1])) > 0) {
        box[1] = point->longitude;
    }
    if (static_cast<std::int32_t>(static_cast<std::uint32_t>(point->longitude) - static_cast<std::uint32_t>(box[3])) < 0) {
        box[3] = point->longitude;
    }
}
