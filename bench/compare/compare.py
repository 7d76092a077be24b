#!/usr/bin/python3
"""Times sorvane-cli against other tag tools on the same files, in one run.

    bench/compare/compare.py [--files N] [--rounds R] [--folder DIR]
                             [--build BUILD] [--work DIR] [--record]

Three jobs, each over a fresh copy of one folder of MP3 files, the cache
warm (every copy is read once before it is timed):

- read: every file's artist, album, title, track, year and genre;
- rename: every file to "ARTIST - TITLE.mp3" in its folder;
- set artist: the artist of every file changed to one text and saved.

Tools: sorvane-cli (probe / rename --apply / tags --artist), small TagLib
programs built here from taglib_tool.cpp, mutagen (through /usr/bin/python3,
whose modules are Debian's), eyeD3, kid3-cli and exiftool; a tool that is
not installed is left out. Each tool runs as one program over all the
files (a list of paths, or the folder). The figure is the median of R
rounds in microseconds per file; the ratio is the tool's time over
Sorvane's in the same run, so above 1 means slower than Sorvane; "cannot"
marks a job the tool does not do (exiftool writes no MP3 files).

With --folder the files are copies of that folder's *.mp3 files (no
subfolders); otherwise N files are made by bench/tools/make_collection.py
(a version 2.3 tag with a 20 KB picture, 1 KB of padding, silent audio, an
ID3v1 tag: about 24 KB each). --record writes the table, the machine's
description and the command into docs/PERFORMANCE.md, between the lines
"<!-- compare:begin -->" and "<!-- compare:end -->".
"""

import argparse
import datetime
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PYTHON = "/usr/bin/python3"

MUTAGEN_SCRIPT = r'''
import os, sys
from mutagen.id3 import ID3, TPE1, ID3NoHeaderError
mode = sys.argv[1]
paths = sys.stdin.read().splitlines()
for p in paths:
    if mode == "read":
        try:
            t = ID3(p)
        except ID3NoHeaderError:
            continue
        print(p, t.get("TPE1"), t.get("TALB"), t.get("TIT2"), t.get("TRCK"), t.get("TYER") or t.get("TDRC"), t.get("TCON"), sep="\t")
    elif mode == "rename":
        t = ID3(p)
        name = ("%s - %s.mp3" % (t.get("TPE1"), t.get("TIT2"))).replace("/", " ")
        target = os.path.join(os.path.dirname(p), name)
        if target != p:
            os.link(p, target)
            os.unlink(p)
    elif mode == "set":
        t = ID3(p)
        t.setall("TPE1", [TPE1(encoding=3, text=[sys.argv[2]])])
        t.save(p, v2_version=3)
'''


def run(argv, stdin_text=None, cwd=None, env=None):
    r = subprocess.run(argv, input=stdin_text, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True, cwd=cwd, env=env)
    if r.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (argv[0], r.returncode, r.stderr[-400:]))


def mp3s(folder):
    return sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.lower().endswith(".mp3"))


def kid3_select_each(paths, *commands):
    argv = ["kid3-cli"]
    for p in paths:
        argv += ["-c", 'select "%s"' % os.path.basename(p)] + [a for c in commands for a in ("-c", c)]
    return argv


def tools(cli, taglib_tool):
    """name -> {job: function(folder, paths) giving (argv, stdin)}"""
    listing = lambda paths: "\n".join(paths) + "\n"
    t = {}
    t["Sorvane"] = {
        "read": lambda d, ps: ([cli, "probe"] + ps, None),
        "rename": lambda d, ps: ([cli, "rename", "--apply", "--template", "%1 - %3.mp3", d], None),
        "set artist": lambda d, ps: ([cli, "tags", "--artist", "Someone Else", d], None),
    }
    t["TagLib (C++)"] = {
        "read": lambda d, ps: ([taglib_tool, "read"], listing(ps)),
        "rename": lambda d, ps: ([taglib_tool, "rename"], listing(ps)),
        "set artist": lambda d, ps: ([taglib_tool, "set", "Someone Else"], listing(ps)),
    }
    t["mutagen"] = {
        "read": lambda d, ps: ([PYTHON, "-c", MUTAGEN_SCRIPT, "read"], listing(ps)),
        "rename": lambda d, ps: ([PYTHON, "-c", MUTAGEN_SCRIPT, "rename"], listing(ps)),
        "set artist": lambda d, ps: ([PYTHON, "-c", MUTAGEN_SCRIPT, "set", "Someone Else"],
                                     listing(ps)),
    }
    if shutil.which("eyeD3"):
        t["eyeD3"] = {
            "read": lambda d, ps: (["eyeD3", "--no-color", "-Q"] + ps, None),
            "rename": lambda d, ps: (["eyeD3", "--no-color", "-Q", "--rename",
                                      "$artist - $title"] + ps, None),
            "set artist": lambda d, ps: (["eyeD3", "--no-color", "-Q", "--to-v2.3", "-a",
                                          "Someone Else"] + ps, None),
        }
    if shutil.which("kid3-cli"):
        t["kid3-cli"] = {
            "read": lambda d, ps: (["kid3-cli", "-c", 'cd "%s"' % d] +
                                   kid3_select_each(ps, "get artist", "get album", "get title",
                                                    "get track", "get date", "get genre")[1:],
                                   None),
            "rename": lambda d, ps: (["kid3-cli", "-c", 'cd "%s"' % d, "-c", "select all", "-c",
                                      'fromtag "%{artist} - %{title}" 2', "-c", "save"], None),
            "set artist": lambda d, ps: (["kid3-cli", "-c", 'cd "%s"' % d, "-c", "select all",
                                          "-c", 'set artist "Someone Else" 2', "-c", "save"],
                                         None),
        }
    if shutil.which("exiftool"):
        t["exiftool"] = {
            "read": lambda d, ps: (["exiftool", "-q", "-Artist", "-Album", "-Title", "-Track",
                                    "-Year", "-Genre"] + ps, None),
            "rename": lambda d, ps: (["exiftool", "-q", "-FileName<${Artist} - ${Title}.mp3"] + ps,
                                     None),
            # exiftool reads ID3 but does not write MP3 files.
            "set artist": None,
        }
    return t


def machine():
    model = "unknown processor"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    mem = ""
    try:
        with open("/proc/meminfo") as f:
            kb = int(f.readline().split()[1])
            mem = ", %.0f GB of memory" % (kb / 1024 / 1024)
    except (OSError, ValueError, IndexError):
        pass
    return "%s, nproc %d%s, %s %s" % (model, os.cpu_count() or 0, mem, platform.system(),
                                      platform.release())


def file_system(path):
    r = subprocess.run(["stat", "-f", "-c", "%T", path], capture_output=True, text=True)
    return r.stdout.strip() or "unknown"


def load():
    return "%.1f %.1f %.1f" % os.getloadavg()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--files", type=int, default=1000)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--folder")
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--work", default=os.environ.get("TMPDIR") or "/tmp")
    ap.add_argument("--record", action="store_true")
    ap.add_argument("--only", help="comma-separated tool names to time besides Sorvane")
    args = ap.parse_args()

    cli = os.path.join(args.build, "cli", "sorvane-cli")
    if not os.access(cli, os.X_OK):
        sys.exit("no %s: build the project first (cmake --build %s)" % (cli, args.build))
    work = tempfile.mkdtemp(prefix="sorvane-compare-", dir=args.work)
    try:
        taglib_tool = os.path.join(work, "taglib_tool")
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "taglib"], check=True,
                               capture_output=True, text=True).stdout.split()
        subprocess.run(["g++", "-O2", "-std=c++17", os.path.join(HERE, "taglib_tool.cpp"), "-o",
                        taglib_tool] + flags, check=True)

        source = os.path.join(work, "source")
        os.mkdir(source)
        if args.folder:
            for p in mp3s(args.folder):
                shutil.copy2(p, source)
        else:
            made = os.path.join(work, "made")
            subprocess.run([PYTHON, os.path.join(ROOT, "bench", "tools", "make_collection.py"),
                            made, str(args.files), str(args.files), str(20 * 1024)], check=True)
            for dirpath, _, names in os.walk(made):
                for n in names:
                    shutil.move(os.path.join(dirpath, n), os.path.join(source, n))
            shutil.rmtree(made)
        count = len(mp3s(source))
        if count == 0:
            sys.exit("no MP3 files to time")
        size = sum(os.path.getsize(p) for p in mp3s(source)) // count

        all_tools = tools(cli, taglib_tool)
        if args.only:
            wanted = set(args.only.split(",")) | {"Sorvane"}
            all_tools = {k: v for k, v in all_tools.items() if k in wanted}
        # Sorvane's journal of changes goes into the work folder, not the
        # user's state folder.
        env = dict(os.environ, XDG_STATE_HOME=os.path.join(work, "state"))
        jobs = ["read", "rename", "set artist"]
        times = {(tool, job): [] for tool in all_tools for job in jobs}
        loads = [load()]
        copy = os.path.join(work, "copy")
        for rnd in range(args.rounds):
            for job in jobs:
                for tool, by_job in all_tools.items():
                    if by_job[job] is None:
                        continue
                    if os.path.exists(copy):
                        shutil.rmtree(copy)
                    shutil.copytree(source, copy)
                    paths = mp3s(copy)
                    for p in paths:  # warm the cache
                        with open(p, "rb") as f:
                            f.read()
                    # The copy's dirty pages written out first, so that the
                    # tools that flush do not pay for the copy.
                    os.sync()
                    argv, stdin_text = by_job[job](copy, paths)
                    start = time.perf_counter()
                    try:
                        run(argv, stdin_text, cwd=copy, env=env)
                    except RuntimeError as e:
                        print("  %s, %s: %s" % (tool, job, e), file=sys.stderr)
                        times[(tool, job)].append(float("nan"))
                        continue
                    times[(tool, job)].append((time.perf_counter() - start) * 1e6 / count)
            loads.append(load())

        def median(tool, job):
            good = [t for t in times[(tool, job)] if t == t]
            return statistics.median(good) if good else float("nan")

        lines = []
        header = "| tool | " + " | ".join("%s µs/file (× Sorvane)" % j for j in jobs) + " |"
        lines.append(header)
        lines.append("|---" * (len(jobs) + 1) + "|")
        for tool in all_tools:
            cells = []
            for job in jobs:
                m = median(tool, job)
                base = median("Sorvane", job)
                if all_tools[tool][job] is None:
                    cells.append("cannot")
                elif m != m:
                    cells.append("failed")
                elif tool == "Sorvane":
                    cells.append("%.1f" % m)
                else:
                    cells.append("%.1f (%.1f)" % (m, m / base))
            lines.append("| %s | %s |" % (tool, " | ".join(cells)))
        table = "\n".join(lines)
        command = "bench/compare/compare.py " + " ".join(sys.argv[1:])
        desc = ("%s, %d files of about %d bytes on %s, median of %d rounds, warm cache; "
                "load average (1, 5, 15 min) at the start and after each round: %s"
                % (datetime.date.today().isoformat(), count, size, file_system(work), args.rounds,
                   "; ".join(loads)))
        print("compare: " + desc)
        print("machine: " + machine())
        print(table)

        if args.record:
            doc = os.path.join(ROOT, "docs", "PERFORMANCE.md")
            with open(doc) as f:
                text = f.read()
            begin, end = "<!-- compare:begin -->", "<!-- compare:end -->"
            block = "%s\n\nMachine: %s.\n\n%s.\n\n    %s\n\n%s\n\n%s" % (
                begin, machine(), desc[0].upper() + desc[1:], command, table, end)
            if begin in text and end in text:
                text = text[:text.index(begin)] + block + text[text.index(end) + len(end):]
            else:
                text = text.rstrip("\n") + "\n\n## bench/compare: Sorvane and other tag tools\n\n" + \
                    block + "\n"
            with open(doc, "w") as f:
                f.write(text)
            print("recorded in " + doc)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
