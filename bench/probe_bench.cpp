// How fast ProbeTrack reads a folder of tagged MP3 files, against two
// readers in the same run over the same warm files: a minimal reader that
// opens a file, reads its first 64 KiB and its last 128 bytes and closes
// it (about the least any tag reader can do), and TagLib with audio
// properties off.
//
//   probe_bench [COUNT [ROUNDS [READER]]]   (defaults: 5000 files, 5 rounds)
//
// READER ("minimal", "ProbeTrack" or "TagLib") times that reader alone, for
// running under a profiler.
//
// Every file is a copy of one MP3 of about 0.5 MB: a version 2.3 tag of ten
// text frames, a comment and a 30 KB JPEG picture, then the audio (lame's
// encoding of a tone when lame is installed, else silent frames), then an
// ID3v1 tag. The readers take turns round by round; each one's best round
// is reported.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/mpegfile.h>
#include <taglib/tag.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "tags/probe.h"

namespace fs = std::filesystem;

namespace {

void PutBe(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void PutLe(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string Frame23(const char* id, const std::string& body)
{
    std::string f(id, 4);
    PutBe(f, static_cast<std::uint32_t>(body.size()), 4);
    f += std::string(2, '\0'); // flags
    return f + body;
}

// Encoding byte 0: Latin-1.
std::string Latin1Text(const std::string& s)
{
    return std::string(1, '\0') + s;
}

// Encoding byte 1: UTF-16 with a little-endian BOM, from ASCII and Latin-1
// given as code points.
std::string Utf16Text(const std::u16string& s)
{
    std::string body = "\x01\xFF\xFE";
    for (char16_t c : s)
        PutLe(body, c, 2);
    return body;
}

// A 30 KB stand-in for a JPEG: its usual first markers, then bytes that
// look like entropy-coded data (every 0xFF stuffed with 0x00).
std::string Picture()
{
    std::string jpeg = "\xFF\xD8\xFF\xE0";
    jpeg += std::string("\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 16);
    std::uint32_t x = 12345;
    while (jpeg.size() < 30 * 1024 - 2) {
        x = x * 1103515245u + 12345u;
        auto byte = static_cast<char>((x >> 16) & 0xFF);
        jpeg += byte;
        if (byte == '\xFF')
            jpeg += '\0';
    }
    jpeg += "\xFF\xD9";
    return jpeg;
}

std::string Id3v23Tag()
{
    std::string frames;
    frames += Frame23("TIT2", Utf16Text(u"Sixteen Tons of B\u00e9ton"));
    frames += Frame23("TPE1", Utf16Text(u"Ren\u00e9e Fleming & the Orchestra"));
    frames += Frame23("TALB", Utf16Text(u"Caf\u00e9 Songs, Volume Two"));
    frames += Frame23("TRCK", Latin1Text("7/14"));
    frames += Frame23("TYER", Latin1Text("2004"));
    frames += Frame23("TCON", Latin1Text("(17)"));
    frames += Frame23("TCOM", Utf16Text(u"Merle Travis"));
    frames += Frame23("TENC", Latin1Text("LAME 3.100"));
    frames += Frame23("TCOP", Latin1Text("2004 Example Records"));
    frames += Frame23("TPE2", Latin1Text("Various Artists"));
    std::string comm = "\x01"
                       "eng";
    comm += "\xFF\xFE";
    comm += std::string(2, '\0'); // empty description
    comm += "\xFF\xFE";
    for (char c : std::string("Recorded live at the old hall"))
        PutLe(comm, static_cast<unsigned char>(c), 2);
    frames += Frame23("COMM", comm);
    std::string apic = std::string(1, '\0') + "image/jpeg" + std::string(1, '\0');
    apic += '\x03'; // front cover
    apic += "Cover" + std::string(1, '\0');
    apic += Picture();
    frames += Frame23("APIC", apic);
    frames += std::string(1024, '\0'); // padding, as taggers leave room

    std::string tag = "ID3\x03";
    tag += '\0'; // revision
    tag += '\0'; // flags
    const auto size = static_cast<std::uint32_t>(frames.size());
    tag += static_cast<char>((size >> 21) & 0x7F);
    tag += static_cast<char>((size >> 14) & 0x7F);
    tag += static_cast<char>((size >> 7) & 0x7F);
    tag += static_cast<char>(size & 0x7F);
    return tag + frames;
}

std::string Id3v1Tag()
{
    std::string tag(128, '\0');
    auto put = [&](std::size_t at, const std::string& s) { tag.replace(at, s.size(), s); };
    put(0, "TAG");
    put(3, "Sixteen Tons of Beton");
    put(33, "Renee Fleming & the Orchestra");
    put(63, "Cafe Songs, Volume Two");
    put(93, "2004");
    put(97, "Recorded live at the old hall");
    tag[125] = '\0';
    tag[126] = 7;
    tag[127] = 17;
    return tag;
}

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// About 496 KB of audio: 31 seconds at 128 kbit/s.
std::string Audio(const fs::path& dir, std::string& kind)
{
    const fs::path wav = dir / "tone.wav";
    const fs::path mp3 = dir / "tone.mp3";
    {
        const int rate = 44100;
        const auto frames = static_cast<std::uint32_t>(31 * rate);
        std::string w = "RIFF";
        PutLe(w, 36 + frames * 4, 4);
        w += "WAVEfmt ";
        PutLe(w, 16, 4);
        PutLe(w, 1, 2);
        PutLe(w, 2, 2);
        PutLe(w, rate, 4);
        PutLe(w, rate * 4, 4);
        PutLe(w, 4, 2);
        PutLe(w, 16, 2);
        w += "data";
        PutLe(w, frames * 4, 4);
        for (std::uint32_t i = 0; i < frames; ++i) {
            auto s = static_cast<std::int16_t>(8000.0 *
                                               std::sin(2.0 * std::numbers::pi * 440.0 * i / rate));
            PutLe(w, static_cast<std::uint16_t>(s), 2);
            PutLe(w, static_cast<std::uint16_t>(s), 2);
        }
        std::ofstream(wav, std::ios::binary)
            .write(w.data(), static_cast<std::streamsize>(w.size()));
    }
    const std::string cmd = "lame --quiet --noreplaygain -b 128 '" + wav.string() + "' '" +
                            mp3.string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0 && fs::exists(mp3) && fs::file_size(mp3) > 100000) {
        kind = "lame";
        return ReadAll(mp3);
    }
    // Silent MPEG-1 Layer III frames, 417 bytes each.
    kind = "silent frames";
    std::string frame(417, '\0');
    frame[0] = '\xFF';
    frame[1] = '\xFB';
    frame[2] = '\x90';
    frame[3] = '\x64';
    std::string audio;
    for (int i = 0; i < 1188; ++i)
        audio += frame;
    return audio;
}

struct Reader {
    const char* name;
    std::function<std::uint64_t(const std::string&)>
        read; // returns something that depends on the file
    double best = 1e300;
    std::vector<double> rounds{};
};

std::uint64_t MinimalRead(const std::string& path)
{
    static char head[65536];
    char tail[128];
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::uint64_t sum = 0;
    ssize_t n = ::read(fd, head, sizeof head);
    if (n > 0)
        sum += static_cast<unsigned char>(head[n - 1]);
    if (::lseek(fd, -128, SEEK_END) >= 0 && ::read(fd, tail, sizeof tail) == 128)
        sum += static_cast<unsigned char>(tail[127]);
    ::close(fd);
    return sum;
}

std::uint64_t ProbeRead(const std::string& path)
{
    tags::MpegHeader header{};
    auto v1 = tags::NewId3v1Tag();
    auto v2 = tags::NewId3v2Tag();
    int flags = tags::ProbeTrack(path, header, v1, v2, text::CodePage::Windows1252);
    return static_cast<std::uint64_t>(flags) + (v2.TIT2 ? v2.TIT2->size() : 0) + header.bitrate;
}

std::uint64_t TagLibRead(const std::string& path)
{
    TagLib::MPEG::File file(path.c_str(), false);
    auto* tag = file.tag();
    return tag ? tag->title().size() + tag->track() : 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int roundCount = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::string only = argc > 3 ? argv[3] : "";
    if (count <= 0 || roundCount <= 0 ||
        (!only.empty() && only != "minimal" && only != "ProbeTrack" && only != "TagLib")) {
        std::fprintf(stderr, "usage: probe_bench [COUNT [ROUNDS [minimal|ProbeTrack|TagLib]]]\n");
        return 2;
    }

    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/sorvane-bench-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = tmpl;

    std::string audioKind;
    const std::string id3v2 = Id3v23Tag();
    const std::string file = id3v2 + Audio(dir, audioKind) + Id3v1Tag();
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "track%05d.mp3", i);
        paths.push_back((dir / name).string());
        std::ofstream out(paths.back(), std::ios::binary);
        out.write(file.data(), static_cast<std::streamsize>(file.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", paths.back().c_str());
            fs::remove_all(dir);
            return 1;
        }
    }
    // Let write-back settle so that it does not run during the timing.
    ::sync();

    std::vector<Reader> readers = {
        {"minimal reader", MinimalRead},
        {"ProbeTrack", ProbeRead},
        {"TagLib", TagLibRead},
    };
    if (!only.empty()) {
        std::erase_if(readers,
                      [&](const Reader& r) { return std::string(r.name).rfind(only, 0) != 0; });
    }
    // A first pass of each reader warms the page cache and the allocator.
    std::uint64_t sink = 0;
    for (auto& r : readers)
        for (const auto& p : paths)
            sink += r.read(p);

    for (int round = 0; round < roundCount; ++round) {
        for (auto& r : readers) {
            const auto start = std::chrono::steady_clock::now();
            for (const auto& p : paths)
                sink += r.read(p);
            const std::chrono::duration<double, std::micro> took =
                std::chrono::steady_clock::now() - start;
            const double perFile = took.count() / count;
            r.rounds.push_back(perFile);
            r.best = std::min(r.best, perFile);
        }
    }
    fs::remove_all(dir);

    std::printf("probe_bench: %d files of %zu bytes (%s audio, ID3v2.3 tag of %zu bytes, ID3v1), "
                "%d rounds\n",
                count, file.size(), audioKind.c_str(), id3v2.size(), roundCount);
    for (auto& r : readers) {
        std::sort(r.rounds.begin(), r.rounds.end());
        std::printf("  %-15s %8.2f us/file best, %8.2f median\n", r.name, r.best,
                    r.rounds[r.rounds.size() / 2]);
    }
    if (readers.size() < 3)
        return 0;
    const double minimal = readers[0].best;
    const double probe = readers[1].best;
    const double taglib = readers[2].best;
    std::printf("  ProbeTrack / minimal reader: %.2f (target at most 1.5)\n", probe / minimal);
    std::printf("  ProbeTrack / TagLib:         %.2f (target at most 0.6)\n", probe / taglib);
    std::printf("  (checksum %llu)\n", static_cast<unsigned long long>(sink));
    return 0;
}
