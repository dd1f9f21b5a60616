#!/usr/bin/env python3
"""Test sounds: PCM samples written as WAV, encoded by oggenc, and the Ogg stream cut into the
chunks a streamed sound is played from.

    sounds.py stream OUTDIR --channels N --seconds S [--chunk-bytes B] [--quality Q]
    sounds.py standard OUTDIR


writes OUTDIR/source.wav (the samples), OUTDIR/stream.ogg (oggenc's stream) and
OUTDIR/chunk_NNN.bin with OUTDIR/chunks.txt (one chunk file name a line). Chunks are cut at Ogg
page boundaries only: the first holds the three header pages and the audio pages after them up
to the size, and a chunk never ends where the next page continues a packet, so every chunk holds
whole packets.
"""

import argparse
import math
import os
import struct
import subprocess
import sys
import wave

RATE = 44100


def tone(channels, seconds, rate=RATE):
    """Interleaved 16-bit samples: a sine per channel with a slow level change and a little
    noise from a fixed generator (it raises the bitrate, so a short sound spans many pages)."""
    frames = int(seconds * rate)
    out = []
    state = 12345
    for k in range(frames):
        level = 0.45 + 0.25 * math.sin(2 * math.pi * 0.5 * k / rate)
        for c in range(channels):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            noise = (state / 0x7FFFFFFF - 0.5) * 0.1
            freq = 330.0 * (c + 1) + 55.0 * c
            value = level * math.sin(2 * math.pi * freq * k / rate + 0.4 * c) + noise
            out.append(int(round(32767 * value)))
    return out


def write_wav(path, samples, channels, rate=RATE):
    with wave.open(path, 'wb') as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(struct.pack('<%dh' % len(samples), *samples))


def pages(data):
    """(offset, length, header type, first-page-continues flag) of every Ogg page."""
    at = 0
    out = []
    while at + 27 <= len(data):
        if data[at:at + 4] != b'OggS':
            raise ValueError('no Ogg page at byte %d' % at)
        header_type = data[at + 5]
        segments = data[at + 26]
        table = data[at + 27:at + 27 + segments]
        length = 27 + segments + sum(table)
        out.append((at, length, header_type, bool(header_type & 1), table))
        at += length
    if at != len(data):
        raise ValueError('cut Ogg page at byte %d' % at)
    return out


def header_page_count(page_list):
    """Pages up to the one that completes the third packet (the setup header)."""
    packets = 0
    for n, (_, _, _, _, table) in enumerate(page_list):
        packets += sum(1 for lace in table if lace < 255)
        if packets >= 3:
            return n + 1
    raise ValueError('fewer than three header packets')


def cut(data, chunk_bytes):
    page_list = pages(data)
    first = header_page_count(page_list)
    chunks = []
    start = 0
    end = sum(p[1] for p in page_list[:first])
    for n in range(first, len(page_list)):
        offset, length, _, _, _ = page_list[n]
        nxt_continues = n + 1 < len(page_list) and page_list[n + 1][3]
        end = offset + length
        if end - start >= chunk_bytes and not nxt_continues:
            chunks.append(data[start:end])
            start = end
    if start < len(data):
        chunks.append(data[start:])
    return chunks


def make_stream(out_dir, channels, seconds, chunk_bytes, quality):
    os.makedirs(out_dir, exist_ok=True)
    wav = os.path.join(out_dir, 'source.wav')
    ogg = os.path.join(out_dir, 'stream.ogg')
    write_wav(wav, tone(channels, seconds), channels)
    subprocess.run(['oggenc', '-Q', '-q', str(quality), '-o', ogg, wav], check=True)
    with open(ogg, 'rb') as f:
        data = f.read()
    chunks = cut(data, chunk_bytes)
    assert b''.join(chunks) == data
    with open(os.path.join(out_dir, 'chunks.txt'), 'w') as listing:
        for n, chunk in enumerate(chunks):
            name = 'chunk_%03d.bin' % n
            with open(os.path.join(out_dir, name), 'wb') as f:
                f.write(chunk)
            listing.write(name + '\n')
    return chunks


# The standard set's sounds. Effects live in archive 14 (group = id, file 0); a track lives in
# archive 40: part 0 in group id after the part table, part j in the group the table's entry j
# names. id: (channels, seconds, tone frequencies in Hz, level, parts).
EFFECTS = {
    1: (1, 1.0, [440.0], 0.5),
    2: (2, 0.5, [660.0, 880.0], 0.4),
}
TRACKS = {
    700: (2, 1.0, [523.25, 659.25], 0.4, 3),
    701: (2, 4.0, [392.0, 587.33], 0.4, 5),
    702: (2, 6.0, [440.0, 1000.0], 0.5, 4),
}
LOGIN_TRACK = 702
MAGIC = b'MRVA'


def part_group(track, part):
    """Archive-40 group of a track's later part."""
    return 10000 + track * 16 + part


def groups(archive):
    """The groups a standard archive (14 or 40) holds, in order."""
    if archive == 14:
        return sorted(EFFECTS)
    out = []
    for sid, track in sorted(TRACKS.items()):
        out += [sid] + [part_group(sid, j) for j in range(1, track[4])]
    return sorted(out)


def file_name(archive, group):
    return 'a%d_g%d.bin' % (archive, group)


def steady_tones(channels, seconds, freqs, level, rate=RATE):
    """Interleaved 16-bit samples: channel c a steady sine at freqs[c], with a little noise from a
    fixed generator so that even a short sound spans several Ogg pages."""
    frames = int(round(seconds * rate))
    out = []
    state = 4321
    for k in range(frames):
        for c in range(channels):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            noise = (state / 0x7FFFFFFF - 0.5) * 0.08
            value = level * math.sin(2 * math.pi * freqs[c] * k / rate) + noise
            out.append(int(round(32767 * value)))
    return out


def encode(work, name, channels, seconds, freqs, level, quality=4):
    wav = os.path.join(work, name + '.wav')
    ogg = os.path.join(work, name + '.ogg')
    write_wav(wav, steady_tones(channels, seconds, freqs, level), channels)
    subprocess.run(['oggenc', '-Q', '-q', str(quality), '-o', ogg, wav], check=True)
    with open(ogg, 'rb') as f:
        return f.read()


def cut_into(data, count):
    """count pieces cut at page ends (after the header pages, never inside a packet), each end
    the allowed one nearest to an equal share."""
    page_list = pages(data)
    first = header_page_count(page_list)
    ends = []
    for n in range(first, len(page_list) - 1):
        offset, length, _, _, _ = page_list[n]
        if not page_list[n + 1][3]:
            ends.append(offset + length)
    cuts = []
    for k in range(1, count):
        target = len(data) * k // count
        choice = min((e for e in ends if not cuts or e > cuts[-1]), key=lambda e: abs(e - target), default=None)
        if choice is None:
            raise ValueError('too few pages for %d parts' % count)
        cuts.append(choice)
    bounds = [0] + cuts + [len(data)]
    pieces = [data[bounds[i]:bounds[i + 1]] for i in range(count)]
    if any(not p for p in pieces):
        raise ValueError('an empty part')
    return pieces


def header(frames, rate, channels, table):
    """The sound file header: magic, 4 unused bytes, frames, rate, channels, N, then N entries
    of (0, group)."""
    out = MAGIC + struct.pack('>IIIII', 0, frames, rate, channels, len(table))
    for group in table:
        out += struct.pack('>II', 0, group)
    return out


def write_standard(out_dir):
    """Writes every standard sound's files into out_dir and returns {archive: {group: path}}."""
    os.makedirs(out_dir, exist_ok=True)
    files = {14: {}, 40: {}}
    for sid, (channels, seconds, freqs, level) in sorted(EFFECTS.items()):
        ogg = encode(out_dir, 'effect_%d' % sid, channels, seconds, freqs, level)
        path = os.path.join(out_dir, file_name(14, sid))
        with open(path, 'wb') as f:
            f.write(header(int(round(seconds * RATE)), RATE, channels, []) + ogg)
        files[14][sid] = path
    for sid, (channels, seconds, freqs, level, count) in sorted(TRACKS.items()):
        ogg = encode(out_dir, 'track_%d' % sid, channels, seconds, freqs, level)
        pieces = cut_into(ogg, count)
        table = [sid] + [part_group(sid, j) for j in range(1, count)]
        path = os.path.join(out_dir, file_name(40, sid))
        with open(path, 'wb') as f:
            f.write(header(int(round(seconds * RATE)), RATE, channels, table) + pieces[0])
        files[40][sid] = path
        for j in range(1, count):
            path = os.path.join(out_dir, file_name(40, table[j]))
            with open(path, 'wb') as f:
                f.write(pieces[j])
            files[40][table[j]] = path
    return files


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    sub = parser.add_subparsers(dest='command', required=True)
    stream = sub.add_parser('stream')
    stream.add_argument('out_dir')
    stream.add_argument('--channels', type=int, default=2)
    stream.add_argument('--seconds', type=float, default=3.0)
    stream.add_argument('--chunk-bytes', type=int, default=16384)
    stream.add_argument('--quality', type=int, default=4)
    standard = sub.add_parser('standard')
    standard.add_argument('out_dir')
    args = parser.parse_args(argv)
    if args.command == 'standard':
        write_standard(args.out_dir)
        return 0
    make_stream(args.out_dir, args.channels, args.seconds, args.chunk_bytes, args.quality)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
