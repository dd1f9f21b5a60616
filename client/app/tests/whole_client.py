#!/usr/bin/python3
"""What the whole client's run shows and plays, worked out apart from the client:

    whole_client.py music CAPTURE FROM_BYTE PREFERENCE CONTENT_DIR WORK_DIR
        the login track (track 702 of the standard set) as the content set serves it
        (CONTENT_DIR/files/40/...: its header, then the Ogg stream in its parts) joined and decoded
        by oggdec into WORK_DIR; the first sounding frame of the disk driver's file after FROM_BYTE
        found, the decode lined up with the capture by the best correlation near it, then over
        MATCH_SECONDS from MATCH_FROM_SECONDS into the track: the least-squares gain of the
        capture on the decode, the expected gain (the login-music bus: PREFERENCE x 0.375 / 255,
        the pan-0 share cos(pi / 4)) and the residual's RMS beside the signal's. Prints
        "lag L", "gain CHANNEL GOT WANT" and "residual CHANNEL RMS SIGNAL_RMS" lines; exit status 1
        when a channel's gain is off by more than GAIN_TOLERANCE or its residual above
        RESIDUAL_TOLERANCE of the signal.
    whole_client.py effect CAPTURE FROM_BYTE TO_BYTE ID
        the standard effect ID's tones (a Goertzel filter at each channel's tone in every 0.1 s
        window from FROM_BYTE to TO_BYTE, 0: the end): prints "CHANNEL FREQ SOUNDING_WINDOWS PEAK";
        exit status 1 when a channel has fewer than EFFECT_WINDOWS windows above EFFECT_LEVEL.
    whole_client.py console CAPTURE
        the open console over a 1280 x 720 capture: the white separator row across the window at
        the panel's input row (panel height int(720 x 0.30769232), the line height of the loading
        screen's font, DejaVu Sans at 12 px, as FreeType gives its ascent and descent) and the
        prompt "->" in grey ink at its pen (x 4) within the advance FreeType gives it.
    whole_client.py chat-points LINE OUT.txt
        interface_capture.py's check lines for the main interface's chat panel (interfaces.py)
        once LINE was entered: the panel's colour beside the line, the line's ink in its text box.
    whole_client.py bar CAPTURE FILL SPLASH_DIR
        the loading screen's bar in a capture, along the bar's middle row: the fill (red 170 or
        more under the frame picture's band) from its left edge to the end that loading_capture.py
        computes for FILL (+-2 px), then the track under the frame as splash_expected.py gives it
        from the pictures in SPLASH_DIR (within 3 levels, at five points to the right edge);
        prints the computed and the measured end of the fill.
"""
import math
import os
import runpy
import struct
import subprocess
import sys
import types
import wave

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from loading_capture import bar, read_xwd  # noqa: E402

sys.path.insert(0, os.path.join(HERE, '..', '..', 'ui', 'tests'))
from splash_expected import window_at  # noqa: E402

RATE = 44100
WINDOW = 4410
SOUNDING = 0.01            # a frame louder than this (of full scale) starts the track
LAG_SEARCH = 4000          # frames searched on each side of the first sounding frame
CORRELATION_FRAMES = 1500
MATCH_FROM_SECONDS = 2.0   # past the start, where a fade-in is over
MATCH_SECONDS = 1.0
GAIN_TOLERANCE = 0.05      # of the expected gain
RESIDUAL_TOLERANCE = 0.15  # of the signal's RMS (the mixer does not reproduce the decode bit for bit)
EFFECT_LEVEL = 0.005
EFFECT_WINDOWS = 3
SEPARATOR_SHARE = 0.95


def standard_sounds():
    path = os.path.join(HERE, '..', '..', '..', 'tools', 'contentpack', 'standard', 'sounds.py')
    return types.SimpleNamespace(**runpy.run_path(path))


def capture_frames(path, start, end=0):
    """The capture's stereo frames from byte start to end (0: the file's end), each channel as
    floats of full scale."""
    with open(path, 'rb') as f:
        f.seek(start - start % 4)
        data = f.read(end - start if end > start else -1)
    count = len(data) // 4
    values = struct.unpack('<%dh' % (count * 2), data[:count * 4])
    return [v / 32767.0 for v in values[0::2]], [v / 32767.0 for v in values[1::2]]


def served_track(content, track):
    """The Ogg stream of a track as the content set serves it: part 0 after the header
    (magic, five big-endian words, the part table of (0, group) pairs), then the later parts."""
    with open(os.path.join(content, 'files', '40', str(track), '0'), 'rb') as f:
        first = f.read()
    if first[:4] != b'MRVA':
        raise SystemExit('track %d: no sound header' % track)
    _, _, _, _, parts = struct.unpack('>5I', first[4:24])
    table = [struct.unpack('>II', first[24 + 8 * i:32 + 8 * i])[1] for i in range(parts)]
    stream = first[24 + 8 * parts:]
    for group in table[1:]:
        with open(os.path.join(content, 'files', '40', str(group), '0'), 'rb') as f:
            stream += f.read()
    return stream


def decoded(ogg_path, wav_path):
    subprocess.run(['oggdec', '-Q', '-o', wav_path, ogg_path], check=True)
    with wave.open(wav_path, 'rb') as w:
        if w.getframerate() != RATE or w.getsampwidth() != 2:
            raise SystemExit('oggdec gave %d Hz, %d bytes a sample' % (w.getframerate(), w.getsampwidth()))
        channels = w.getnchannels()
        raw = w.readframes(w.getnframes())
    values = struct.unpack('<%dh' % (len(raw) // 2), raw)
    return [[v / 32768.0 for v in values[c::channels]] for c in range(channels)]


def music(argv):
    capture, start, preference, content, work = argv[0], int(argv[1]), int(argv[2]), argv[3], argv[4]
    sounds = standard_sounds()
    ogg = os.path.join(work, 'login-track.ogg')
    with open(ogg, 'wb') as f:
        f.write(served_track(content, sounds.LOGIN_TRACK))
    track = decoded(ogg, os.path.join(work, 'login-track.wav'))
    if len(track) == 1:
        track = track * 2
    got = capture_frames(capture, start)
    first = next((k for k in range(len(got[0])) if abs(got[0][k]) > SOUNDING or abs(got[1][k]) > SOUNDING), None)
    if first is None:
        print('no sounding frame in the capture')
        return 1
    want_gain = preference * 0.375 / 255 * math.cos(math.pi / 4)
    # Track frame k sits at capture frame k + lag; the lag lies near the first sounding frame.
    k0 = int(MATCH_FROM_SECONDS * RATE)

    def correlation(lag):
        return sum(got[c][k0 + lag + i] * track[c][k0 + i] for c in range(2) for i in range(CORRELATION_FRAMES)
                   if 0 <= k0 + lag + i < len(got[c]))
    lags = range(max(-k0, first - LAG_SEARCH), first + LAG_SEARCH)
    lag = max(lags, key=correlation)
    print('first sounding frame %d, lag %d' % (first, lag))
    failed = 0
    span = int(MATCH_SECONDS * RATE)
    for c in range(2):
        a = track[c][k0:k0 + span]
        b = got[c][k0 + lag:k0 + lag + span]
        if len(b) < span or len(a) < span:
            print('capture too short for channel %d' % c)
            return 1
        gain = sum(x * y for x, y in zip(a, b)) / sum(x * x for x in a)
        signal = math.sqrt(sum((want_gain * x) ** 2 for x in a) / span)
        residual = math.sqrt(sum((y - want_gain * x) ** 2 for x, y in zip(a, b)) / span)
        ok = abs(gain - want_gain) <= GAIN_TOLERANCE * want_gain and residual <= RESIDUAL_TOLERANCE * signal
        failed += not ok
        print('%s gain %d %.6f %.6f' % ('ok  ' if ok else 'FAIL', c, gain, want_gain))
        print('%s residual %d %.6f %.6f' % ('ok  ' if ok else 'FAIL', c, residual, signal))
    return 1 if failed else 0


def goertzel(samples, freq):
    w = 2 * math.pi * freq / RATE
    coeff = 2 * math.cos(w)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + coeff * s1 - s2, s1
    return 2 * math.hypot(s1 - s2 * math.cos(w), s2 * math.sin(w)) / len(samples)


def effect(argv):
    capture, start, end, sid = argv[0], int(argv[1]), int(argv[2]), int(argv[3])
    channels, _, freqs, _ = standard_sounds().EFFECTS[sid]
    got = capture_frames(capture, start, end)
    failed = 0
    for c in range(2):
        freq = freqs[c if c < channels else 0]
        levels = [goertzel(got[c][k:k + WINDOW], freq) for k in range(0, len(got[c]) - WINDOW + 1, WINDOW)]
        sounding = [x for x in levels if x > EFFECT_LEVEL]
        ok = len(sounding) >= EFFECT_WINDOWS
        failed += not ok
        print('%s %d %.2f %d %.6f' % ('ok  ' if ok else 'FAIL', c, freq, len(sounding), max(levels, default=0.0)))
    return 1 if failed else 0


def console(argv):
    import freetype
    width, height, pixels = read_xwd(argv[0])
    if (width, height) != (1280, 720):
        print('capture of %d x %d' % (width, height))
        return 1

    def at(x, y):
        i = (y * width + x) * 3
        return pixels[i], pixels[i + 1], pixels[i + 2]
    face = freetype.Face('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf')
    face.set_pixel_sizes(0, 12)
    ascent, descent = face.size.ascender >> 6, -face.size.descender >> 6
    panel = int(720 * 0.30769232)
    row = panel - (ascent + descent) - 2
    white = [y for y in range(row - 1, row + 2)
             if sum(1 for x in range(width) if min(at(x, y)) >= 240) >= SEPARATOR_SHARE * width]
    print('%s separator at row %d (rows %s white across)' % ('ok  ' if white else 'FAIL', row, white))
    advance = 0
    for ch in '->':
        face.load_char(ch)
        advance += face.glyph.advance.x >> 6
    grey = [(x, y) for y in range(row + 1, panel) for x in range(0, 40)
            if 90 <= at(x, y)[0] <= 170 and max(at(x, y)) - min(at(x, y)) <= 12]
    inside = [p for p in grey if 3 <= p[0] < 4 + advance + 2]
    ok_prompt = len(inside) >= 8 and len(inside) == len(grey)
    print('%s prompt: %d grey pixels, %d in columns [3, %d)' % ('ok  ' if ok_prompt else 'FAIL', len(grey),
                                                                len(inside), 4 + advance + 2))
    return 0 if white and ok_prompt else 1


def chat_points(argv):
    import interface_capture as cap
    ui = cap.ui
    line, out = argv
    r = ui.layout(ui.MAIN_COMPONENTS)
    px, py, pw, ph = r[ui.MAIN_CHAT_PANEL]
    c = ui.MAIN_COMPONENTS[ui.MAIN_CHAT_LINE]
    lines = ["colour chat-panel %d %d %d" % cap.rgb(ui.CHAT_PANEL_RGB),
             f"point chat-panel-left {px + 5} {py + ph // 2} chat-panel",
             cap.ink_line("chat-line", r[ui.MAIN_CHAT_LINE], c["font"], line, 0, "chat-panel")]
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    return 0


FILL_RED = 170  # the fill's red under the frame's translucent band; the track's is far below


def loading_bar(argv):
    width, height, pixels = read_xwd(argv[0])
    fill = float(argv[1])
    x0, x1, top, bottom, xfill = bar(width, height, fill)
    y = (top + bottom) // 2

    def at(x):
        i = (y * width + x) * 3
        return pixels[i:i + 3]
    measured = x0 + 1
    while measured < x1 and at(measured)[0] >= FILL_RED:
        measured += 1
    start = measured + 3
    points = [start + (x1 - 2 - start) * k // 4 for k in range(5)] if x1 - 2 > start else []
    track = bool(points) and all(
        all(abs(a - b) <= 3 for a, b in zip(at(x), window_at(argv[2], width, height, x, y, fill))) for x in points)
    ok = abs(measured - xfill) <= 2 and track and measured > x0 + 1
    print('%s fill end computed %d, measured %d; track beyond it: %s' % ('ok  ' if ok else 'FAIL', xfill, measured,
                                                                         track))
    return 0 if ok else 1


def main(argv):
    commands = {'bar': (loading_bar, 3), 'chat-points': (chat_points, 2), 'music': (music, 5), 'effect': (effect, 4), 'console': (console, 1)}
    if argv and argv[0] in commands and len(argv) == commands[argv[0]][1] + 1:
        return commands[argv[0]][0](argv[1:])
    print(__doc__.strip(), file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
