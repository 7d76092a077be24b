#!/usr/bin/python3
"""Writes a collection of small tagged MP3 files for the benchmarks.

    make_collection.py FOLDER COUNT [PER_FOLDER [PICTURE_BYTES]]

COUNT files in folders of PER_FOLDER (default 20), "Artist NNN/Album NNNN/"
by artist and album, each file a version 2.3 tag (title, artist, album,
track, year, genre, a comment and, with PICTURE_BYTES, a JPEG-like picture),
1 KB of padding, silent MPEG-1 Layer III frames and an ID3v1.1 tag.
"""
import os
import struct
import sys


def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def frame(fid, body):
    return fid.encode() + struct.pack(">I", len(body)) + b"\0\0" + body


def text(s):
    return b"\0" + s.encode("latin-1")


def tag(i, picture):
    frames = (frame("TIT2", text("Song %d" % i)) + frame("TPE1", text("Artist %d" % (i // 200))) +
              frame("TALB", text("Album %d" % (i // 20))) + frame("TRCK", text(str(i % 20 + 1))) +
              frame("TYER", text("1999")) + frame("TCON", text("(17)")) +
              frame("COMM", b"\0eng" + b"Comment\0" + b"A comment"))
    if picture:
        body = b"\0image/jpeg\0\x03Cover\0\xff\xd8\xff\xe0"
        body += bytes((i * 7 + k * 13) & 0x7F for k in range(picture - len(body)))
        frames += frame("APIC", body)
    frames += b"\0" * 1024
    return b"ID3\x03\x00\x00" + syncsafe(len(frames)) + frames


def id3v1(i):
    def field(s, n):
        return s.encode("latin-1")[:n].ljust(n, b"\0")
    return (b"TAG" + field("Song %d" % i, 30) + field("Artist %d" % (i // 200), 30) +
            field("Album %d" % (i // 20), 30) + field("1999", 4) + field("", 28) + b"\0" +
            bytes([i % 20 + 1, 17]))


def main():
    folder = sys.argv[1]
    count = int(sys.argv[2])
    per = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    picture = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    frame_bytes = b"\xff\xfb\x90\x64" + b"\0" * 413
    audio = frame_bytes * 4
    for i in range(count):
        d = os.path.join(folder, "Artist %03d" % (i // (per * 10)), "Album %04d" % (i // per))
        if i % per == 0:
            os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "track%06d.mp3" % i), "wb") as f:
            f.write(tag(i, picture) + audio + id3v1(i))


if __name__ == "__main__":
    main()
