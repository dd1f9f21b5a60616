"""The 32-bit ISAAC generator, seeded with a word array (missing words are zero)."""

MASK = 0xFFFFFFFF
GOLDEN = 0x9E3779B9


def _mix(a, b, c, d, e, f, g, h):
    a ^= (b << 11) & MASK; d = (d + a) & MASK; b = (b + c) & MASK
    b ^= c >> 2;           e = (e + b) & MASK; c = (c + d) & MASK
    c ^= (d << 8) & MASK;  f = (f + c) & MASK; d = (d + e) & MASK
    d ^= e >> 16;          g = (g + d) & MASK; e = (e + f) & MASK
    e ^= (f << 10) & MASK; h = (h + e) & MASK; f = (f + g) & MASK
    f ^= g >> 4;           a = (a + f) & MASK; g = (g + h) & MASK
    g ^= (h << 8) & MASK;  b = (b + g) & MASK; h = (h + a) & MASK
    h ^= a >> 9;           c = (c + h) & MASK; a = (a + b) & MASK
    return a, b, c, d, e, f, g, h


class Isaac:
    """Outputs are handed out from the top of each block of 256."""

    def __init__(self, seed):
        if len(seed) > 256:
            raise ValueError("an ISAAC seed has at most 256 words")
        self._rsl = [w & MASK for w in seed] + [0] * (256 - len(seed))
        self._mem = [0] * 256
        self._a = self._b = self._c = 0
        self._init()
        self._generate()
        self._count = 256

    def _init(self):
        words = [GOLDEN] * 8
        for _ in range(4):
            words = list(_mix(*words))
        for source in (self._rsl, self._mem):
            for i in range(0, 256, 8):
                words = [(words[k] + source[i + k]) & MASK for k in range(8)]
                words = list(_mix(*words))
                self._mem[i:i + 8] = words

    def _generate(self):
        mem, rsl = self._mem, self._rsl
        self._c = (self._c + 1) & MASK
        a, b = self._a, (self._b + self._c) & MASK
        for i in range(256):
            x = mem[i]
            step = i & 3
            if step == 0:
                a ^= (a << 13) & MASK
            elif step == 1:
                a ^= a >> 6
            elif step == 2:
                a ^= (a << 2) & MASK
            else:
                a ^= a >> 16
            a = (a + mem[(i + 128) & 255]) & MASK
            y = (mem[(x >> 2) & 255] + a + b) & MASK
            mem[i] = y
            b = (mem[(y >> 10) & 255] + x) & MASK
            rsl[i] = b
        self._a, self._b = a, b

    def next(self):
        if self._count == 0:
            self._generate()
            self._count = 256
        self._count -= 1
        return self._rsl[self._count]

    def peek(self):
        if self._count == 0:
            self._generate()
            self._count = 256
        return self._rsl[self._count - 1]
