#!/usr/bin/env python3
"""Expected tone levels of a track change and a jingle on the output, per 0.1 s update.

    music_fade_model.py OLD_LEVEL NEW_LEVEL SCALE UPDATES
        one line per update n = 1..UPDATES after the switch: the peak of the old and the new
        track's tone on the output, its gain times its level times SCALE (pan and bus).

The old track fades linearly from its gain to 0 over 1.2 s. The new one waits 25 updates at
gain 0.333 silent, starts in the 25th and from that update fades linearly to 1.0 over 1.5 s.
"""

import sys

DT = 0.1


def fade(start, target, length, elapsed):
    if elapsed >= length - 1e-9:
        return target
    return start + (target - start) * elapsed / length


def main(argv):
    old_level, new_level, scale, updates = float(argv[1]), float(argv[2]), float(argv[3]), int(argv[4])
    playing_since = None
    for n in range(1, updates + 1):
        old = fade(1.0, 0.0, 1.2, n * DT)
        if n >= 25 and playing_since is None:
            playing_since = n - 1
        new = 0.0 if playing_since is None else fade(0.333, 1.0, 1.5, (n - playing_since) * DT)
        print('%.6f %.6f' % (old * old_level * scale, new * new_level * scale))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
