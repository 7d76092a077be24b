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
#include <unistd.h>

#include <taglib/mpegfile.h>
#include <taglib/tag.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tags/probe.h"

namespace fs = std::filesystem;

namespace {

using bench::Frame23;
using bench::Latin1Text;
using bench::PutLe;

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

std::string Tag()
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
    return bench::Id3v23Tag(frames);
}

std::string Id3v1Tag()
{
    return bench::Id3v1Block({"Sixteen Tons of Beton", "Renee Fleming & the Orchestra",
                              "Cafe Songs, Volume Two", "2004", "Recorded live at the old hall",
                              7, 17});
}

struct Reader {
    const char* name;
    std::function<std::uint64_t(const std::string&)>
        read; // returns something that depends on the file
    bench::Timings times{};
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

    const auto made = bench::MakeTempFolder(bench::TempBase());
    if (!made)
        return 1;
    const fs::path dir = *made;

    std::string audioKind;
    const std::string id3v2 = Tag();
    const std::string file = id3v2 + bench::ToneAudio(dir, audioKind) + Id3v1Tag();
    const auto written = bench::WriteTracks(dir, count, [&](int) { return file; });
    if (!written) {
        fs::remove_all(dir);
        return 1;
    }
    const std::vector<std::string>& paths = *written;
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
            const double took = bench::Seconds([&] {
                for (const auto& p : paths)
                    sink += r.read(p);
            });
            r.times.Add(took * 1e6 / count);
        }
    }
    fs::remove_all(dir);

    std::printf("probe_bench: %d files of %zu bytes (%s audio, ID3v2.3 tag of %zu bytes, ID3v1), "
                "%d rounds\n",
                count, file.size(), audioKind.c_str(), id3v2.size(), roundCount);
    for (const auto& r : readers)
        bench::PrintBestAndMedian(r.name, 15, 8, 2, r.times);
    if (readers.size() < 3)
        return 0;
    const double minimal = readers[0].times.best;
    const double probe = readers[1].times.best;
    const double taglib = readers[2].times.best;
    std::printf("  ProbeTrack / minimal reader: %.2f (target at most 1.5)\n", probe / minimal);
    std::printf("  ProbeTrack / TagLib:         %.2f (target at most 0.6)\n", probe / taglib);
    std::printf("  (checksum %llu)\n", static_cast<unsigned long long>(sink));
    return 0;
}
