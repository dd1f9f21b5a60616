# The default ambient terms of a new map square: its nine coefficients per channel packed into
# seven four-float irradiance terms with band scales 1. Prints the 28 floats, term by term.
c0, c1, c2, c3, c3x3, c4 = 0.282076508, 0.325713903, 0.27311942, 0.0788427815, 0.236528337, 0.13655971
coefficients = [
    [1.3302392, -0.44519386, 0.0193812, 0.09358648, -0.032141857, -0.0143130245, 0.09865848, 0.03754163,
     0.27928373],
    [1.9653078, -0.6943697, 0.007591078, 0.14445055, -0.050623804, 0.014076753, 0.19546963, 0.02476755,
     0.520908],
    [2.5657918, -1.1702732, 0.052266583, 0.060212087, 0.06884041, 0.049855206, 0.24441338, -0.013941364,
     0.5907138],
]
terms = []
for L in coefficients:
    terms.append([-c1 * L[3], -c1 * L[1], c1 * L[2], c0 * L[0] - c3 * L[6]])
for L in coefficients:
    terms.append([c2 * L[4], -c2 * L[5], c3x3 * L[6], -c2 * L[7]])
terms.append([c4 * coefficients[0][8], c4 * coefficients[1][8], c4 * coefficients[2][8], 1.0])
print(" ".join(repr(v) for term in terms for v in term))
