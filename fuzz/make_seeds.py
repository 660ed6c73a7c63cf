#!/usr/bin/env python3
"""Writes the seed corpora of fuzz/corpus from readable cases.

Each seed is the byte encoding that fuzz/fuzz_values.h and the targets decode:
sizes, an order byte per vector, then one code per value. Run it again after
changing the cases or the encoding; the files are named by their content.
"""
import hashlib
import math
import os
import struct
import sys

NAN = float("nan")
INF = float("inf")
MAX = sys.float_info.max
# The table of fuzz_values.h, in its order (NaN with its sign as 0/1 below).
SPECIALS = ["nan", "-nan", INF, -INF, 0.0, "-0", 5e-324, -5e-324,
            float.fromhex("0x1.ffffffffffffep-1023"), 2.2250738585072014e-308,
            -2.2250738585072014e-308, 1e-300, -1e-300, 1e300, -1e300, MAX, -MAX, MAX / 2,
            -1e15, 1e15, -1e17, 1e17, 1.0, -1.0, 0.5, 2.0, 3.0, 0.1, 0.2, 0.3, 1e-16,
            1.0 + 2.0**-52, 1.0 - 2.0**-53, -2.0, 1e154, -1e154, 1e-154, 4.0]
ORDER = {"as drawn": 0, "ascending": 1, "descending": 2, "zigzag": 3, "organ pipe": 4}


def value_code(v):
    """The bytes that make ValueSource::draw return v."""
    if isinstance(v, str):
        return bytes([SPECIALS.index(v)])
    if v == 0.0 and math.copysign(1.0, v) < 0:
        return bytes([SPECIALS.index("-0")])
    for k, s in enumerate(SPECIALS):
        if not isinstance(s, str) and s == v and not (s == 0.0 and math.copysign(1, s) < 0):
            return bytes([k])
    for k, scale in enumerate([1.0, 10.0, 100.0, 1000.0]):
        if not abs(v) < 1000:
            break
        i = round(v * scale)
        if -128 <= i <= 127 and i / scale == v:
            return bytes([72 + k, i & 0xFF])
    return bytes([240]) + struct.pack(">d", v)  # the raw bit pattern


def size_code(n):
    if n <= 16:
        return bytes([n])
    assert 17 <= n <= 17 + 1023
    return bytes([224 | ((n - 17) >> 5), (n - 17) & 31])


def vector_code(values, order="as drawn"):
    """A vector whose values the bytes give, unless it is longer than those
    bytes: then the generator seeded by the whole input supplies the rest."""
    return bytes([ORDER[order]]) + b"".join(value_code(v) for v in values)


def kernel_seed(p, q, order_p="as drawn", order_q="as drawn", m=None, n=None):
    # The second side's values are b = -q.
    b = ["-nan" if v == "nan" else "nan" if v == "-nan" else -v for v in q]
    return (size_code(len(p) if m is None else m) + size_code(len(q) if n is None else n) +
            vector_code(p, order_p) + vector_code(b, order_q))


KERNEL = [
    kernel_seed([3], [-1]),
    kernel_seed([4], [-1, -3]),
    kernel_seed([1, 2, 3, 4], [-0.5]),
    kernel_seed([4, 3, 2, 1], [-0.5]),
    kernel_seed([5], [5]),
    kernel_seed([1, 2], []),
    kernel_seed([0.2] * 6, []),
    kernel_seed([5, "nan"], [-1]),
    kernel_seed([0], [-1, 0]),
    kernel_seed([], [-1, -3]),
    kernel_seed([], []),
    kernel_seed(["nan", 1, 5], [-1, -2]),
    kernel_seed([1, 7, -2], [-1, "nan"]),
    kernel_seed([-0.0], [-0.0]),
    kernel_seed([INF], [-1]),
    kernel_seed([0.1, 0.2, 0.2, 0.2], [-0.2]),
    kernel_seed([3, 1, 2], [-1, -2.5]),
    # Values far from the answer, and sums at the top of the double range.
    kernel_seed([3], [1, -1e17]),
    kernel_seed([-2], [1, -1e17]),
    kernel_seed([0.5, 1.5, -0.3, 2.0, 0.7], [0.4, -1e15, -0.8, -1e15, 1.1]),
    kernel_seed([1.7e308, 1.7e308], [8.5e307]),
    kernel_seed([1e300, 1e300], [0.0]),
    kernel_seed([5e-324, 1e-320, -5e-324], [-1e-322, 5e-324]),
    # An answer in the subnormal range (tau = 1.5 ulp), and an output beyond the
    # largest double (y = 1.5 DBL_MAX, so +Inf).
    kernel_seed([1.5e-323], [0.0]),
    kernel_seed([0.0], [5e-324, 5e-324]),
    kernel_seed([MAX, MAX, MAX], [MAX]),
    # Ties, clusters and long runs in every order (the generator fills them in).
    kernel_seed([1, 1, 1, 2, 2], [-1, -1, -2]),
    kernel_seed([1.0, 1.0 + 2.0**-52, 1.0 - 2.0**-53, 1.0 + 2.0**-51], [-1.0, -1.0 - 2.0**-52]),
    kernel_seed([], [], "ascending", "ascending", m=300, n=300),
    kernel_seed([], [], "descending", "as drawn", m=500, n=20),
    kernel_seed([], [], "zigzag", "organ pipe", m=200, n=400),
    kernel_seed([], [], "organ pipe", "zigzag", m=16, n=1000),
]

# Users' sorted data for the accelerated target (drawShapedInput in
# fuzz_values.h): an order byte of p of 5, then the kind, the orders of p and of
# b = -q, the mask (bit 1 p, bit 2 q, bit 4 -1e17 instead of -1e15) and what
# the kind reads first (the offset's index, the exponent above 1000, the
# clusters' width); the generator fills in the rest.
SHAPE_KIND = {"gaussian": 0, "offset": 1, "huge": 2, "near converged": 3, "clustered": 4}
SHAPE_ORDER = {"ascending": 0, "descending": 1, "zigzag": 2, "organ pipe": 3}
SHAPE_MASK = {"none": 0, "p": 1, "q": 2, "both": 3}


def shaped_seed(m, n, kind, order_p="ascending", order_b="ascending", mask="none", first=None):
    return (size_code(m) + size_code(n) +
            bytes([5, SHAPE_KIND[kind], SHAPE_ORDER[order_p], SHAPE_ORDER[order_b],
                   SHAPE_MASK[mask]]) + (b"" if first is None else bytes([first])))


SHAPED = [
    shaped_seed(500, 500, "gaussian", mask="q"),
    shaped_seed(500, 500, "gaussian", mask="p"),
    shaped_seed(16, 16, "gaussian", mask="q"),
    shaped_seed(400, 600, "gaussian", "descending", "descending", mask="q"),
    shaped_seed(600, 600, "gaussian", "zigzag", "zigzag", mask="both"),
    shaped_seed(600, 600, "offset", first=0),
    shaped_seed(600, 600, "offset", first=1),
    shaped_seed(300, 700, "offset", "organ pipe", "ascending", mask="q", first=2),
    shaped_seed(600, 600, "huge", first=4),
    shaped_seed(1000, 1000, "huge", first=20),
    shaped_seed(400, 400, "near converged"),
    shaped_seed(12, 12, "near converged", "descending", "descending"),
    shaped_seed(500, 500, "clustered", first=0),
]

CLASS = {"double": 0, "single": 161, "int32": 162, "uint8": 163, "int64": 164, "logical": 165,
         "char": 166, "cell": 167, "struct": 168}
# drawInput's shapes (flags / 16 % 7): 4 is N x K x 2 or 3 (pages), 5 and 6
# a column.
SHAPE = {"0xN": 0, "Nx0": 1, "1xN": 2, "NxK": 3, "pages": 4, "column": 5}


def gateway_input(values, shape="column", cls="double", complex=False, sparse=False,
                  zero_block=False, rows=None, cols=1):
    """One input: its class, flags, shape and the values of its elements."""
    flags = (1 if complex else 2 if sparse else 0) + (8 if zero_block else 0)
    flags += 16 * SHAPE[shape]
    n = len(values) if rows is None else rows
    a = {"0xN": cols, "Nx0": n, "1xN": cols, "NxK": n, "pages": n, "column": n}[shape]
    k = cols if shape in ("NxK", "pages") else 0
    return bytes([CLASS[cls], flags]) + size_code(a) + bytes([k]) + vector_code(values)


def gateway_seed(inputs, nlhs=2, nrhs=None, failing=None, failing_take=None):
    """failing: the array creation (1 or 2) that returns null; failing_take:
    the kernel's take from mxMalloc (1 to 4) that ends the call."""
    nrhs = len(inputs) if nrhs is None else nrhs
    counts = nlhs if nrhs == 2 and nlhs <= 2 else 192 + next(
        c for c in range(64) if (192 + c) % 5 == nrhs and (192 + c) // 5 % 4 == nlhs)
    assert failing is None or failing_take is None
    fail = {None: 255, 1: 0, 2: 1}[failing] if failing_take is None else 31 + failing_take
    return bytes([counts, fail]) + b"".join(inputs)


P = gateway_input([3, 1, 2])
Q = gateway_input([-1, -2.5])
DECIMALS_P = [((7 * k) % 41 - 20) / 10 for k in range(40)]
DECIMALS_Q = [((11 * k) % 37 - 18) / 10 for k in range(30)]
GATEWAY = [
    gateway_seed([P, Q]),
    gateway_seed([P, Q], nlhs=1),
    gateway_seed([P, Q], nlhs=0),
    gateway_seed([P, Q], nlhs=3),
    gateway_seed([P, Q], failing=1),
    gateway_seed([P, Q], failing=2),
    gateway_seed([P, Q], nlhs=1, failing=2),
    gateway_seed([P, Q], failing_take=1),
    gateway_seed([P, Q], failing_take=2),
    gateway_seed([P, Q], failing_take=3),
    gateway_seed([P, Q], failing_take=4),
    gateway_seed([P, Q], nlhs=1, failing_take=2),
    gateway_seed([P, Q], nlhs=0, failing_take=4),
    # The zero-byte takes of m = n = 0.
    gateway_seed([gateway_input([], rows=0), gateway_input([], rows=0)], failing_take=1),
    gateway_seed([gateway_input([], rows=0), gateway_input([], rows=0)], failing_take=4),
    gateway_seed([], nlhs=0),
    gateway_seed([P]),
    gateway_seed([P, Q, P]),
    gateway_seed([P, Q, P, Q], nlhs=3),
    gateway_seed([gateway_input([1], cls="int32"), Q]),
    gateway_seed([P, gateway_input([1], cls="single")]),
    gateway_seed([gateway_input([1], cls="logical"), Q]),
    gateway_seed([gateway_input([1, 2], cls="char"), Q]),
    gateway_seed([P, gateway_input([1], cls="cell")]),
    gateway_seed([P, gateway_input([1], cls="struct")]),
    gateway_seed([gateway_input([1, 2], complex=True), Q]),
    gateway_seed([P, gateway_input([1, 2], sparse=True)]),
    gateway_seed([gateway_input([], shape="Nx0", rows=3), Q]),
    gateway_seed([P, gateway_input([], shape="Nx0", rows=4, zero_block=True)]),
    gateway_seed([gateway_input([], shape="0xN", cols=3), gateway_input([], shape="Nx0", rows=2)]),
    gateway_seed([gateway_input([3, 9, 9], shape="1xN", cols=3), Q]),
    gateway_seed([P, gateway_input([-1, -2.5, 5, 5], shape="NxK", rows=2, cols=2)]),
    gateway_seed([gateway_input([], shape="column", rows=0), gateway_input([], rows=0)]),
    gateway_seed([gateway_input(["nan", 1, 5]), gateway_input([-1, -1e15])]),
    # Columns long enough for the output pass's vectorized quads and the fast
    # search's splits, of tied decimals, one of them sorted, and matrices of
    # such columns: outputs the target holds to the plain search and the bound.
    gateway_seed([gateway_input(DECIMALS_P), gateway_input(DECIMALS_Q)]),
    gateway_seed([gateway_input(sorted(DECIMALS_P)), gateway_input(DECIMALS_Q)], nlhs=1),
    gateway_seed([gateway_input(DECIMALS_P[:36], shape="NxK", rows=12, cols=3),
                  gateway_input(DECIMALS_Q[:30], shape="NxK", rows=10, cols=3)]),
    gateway_seed([gateway_input(DECIMALS_P[:24], shape="NxK", rows=6, cols=4),
                  gateway_input(DECIMALS_Q[:20], shape="NxK", rows=5, cols=4)]),
]


def write(corpus, seeds):
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", corpus)
    os.makedirs(folder, exist_ok=True)
    for seed in seeds:
        name = "seed-" + hashlib.sha1(seed).hexdigest()[:16]
        with open(os.path.join(folder, name), "wb") as f:
            f.write(seed)


if __name__ == "__main__":
    write("kernel_fuzzer", KERNEL)
    write("gateway_fuzzer", GATEWAY)
    # The accelerated search reads its inputs as the kernel target does, and
    # users' sorted data besides.
    write("accelerated_fuzzer", KERNEL + SHAPED)
