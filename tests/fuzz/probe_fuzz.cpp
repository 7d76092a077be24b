// libFuzzer target over ProbeTrack: the input is a whole file, put in an
// in-memory file (memfd) and probed through its /proc path (a temporary
// file where /proc is missing) with two tag code pages. Besides the sanitizers' findings it stops
// on records that break their promises: texts that are not UTF-8, ID3v1 fields longer than their
// fields allow, numbers out of range, and kept frames that together hold more bytes than the file.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tags/probe.h"
#include "text/codepage.h"

namespace {

[[noreturn]] void Broken(const char* what)
{
    std::fprintf(stderr, "probe_fuzz: %s\n", what);
    std::abort();
}

void CheckText(const tags::OptText& t, std::size_t maxChars, const char* what)
{
    if (!t)
        return;
    if (!text::IsValidUtf8(*t))
        Broken(what);
    if (text::Utf8Length(*t) > maxChars)
        Broken(what);
}

void CheckRecords(int flags, const tags::Id3v1Tag& v1, const tags::Id3v2Tag& v2,
                  std::size_t fileSize)
{
    if (flags & ~(tags::kProbeMpeg | tags::kProbeId3v1 | tags::kProbeId3v2))
        Broken("unknown flag");

    // ID3v1 fields are 30 bytes (year 4), one character per byte at most.
    CheckText(v1.title, 30, "ID3v1 title");
    CheckText(v1.artist, 30, "ID3v1 artist");
    CheckText(v1.album, 30, "ID3v1 album");
    CheckText(v1.year, 4, "ID3v1 year");
    CheckText(v1.comment, 30, "ID3v1 comment");
    if (!(v1.genre >= 0 && v1.genre < 148) && v1.genre != tags::kNoGenre)
        Broken("ID3v1 genre");
    if (v1.track < 0 || v1.track > 255)
        Broken("ID3v1 track");
    if (!(flags & tags::kProbeId3v1) && !(v1 == tags::NewId3v1Tag()))
        Broken("ID3v1 record filled without flag 4");

    if (!(flags & tags::kProbeId3v2)) {
        if (!(v2 == tags::NewId3v2Tag()))
            Broken("ID3v2 record filled without flag 8");
        return;
    }
    // No text can hold more characters than the file has bytes.
    const tags::OptText* texts[] = {
        &v2.TALB, &v2.TCOM, &v2.TCON, &v2.TCOP, &v2.TENC, &v2.TEXT, &v2.TFLT, &v2.TIT1, &v2.TIT2,
        &v2.TIT3, &v2.TLAN, &v2.TMED, &v2.TMOO, &v2.TOAL, &v2.TOFN, &v2.TOLY, &v2.TOPE, &v2.TOWN,
        &v2.TPE1, &v2.TPE2, &v2.TPE3, &v2.TPE4, &v2.TPOS, &v2.TPRO, &v2.TPUB, &v2.TRCK, &v2.TRSN,
        &v2.TRSO, &v2.TSOA, &v2.TSOP, &v2.TSOT, &v2.TSSE, &v2.TSST, &v2.WCOM, &v2.WCOP, &v2.WOAF,
        &v2.WOAR, &v2.WOAS, &v2.WORS, &v2.WPAY, &v2.WPUB,
    };
    for (const auto* t : texts)
        CheckText(*t, fileSize, "ID3v2 text");
    CheckText(tags::OptText(v2.TKEY), 3, "TKEY");
    CheckText(tags::OptText(v2.TSRC), 12, "TSRC");
    for (const auto& c : v2.comments) {
        CheckText(c.description, fileSize, "comment description");
        CheckText(c.text, fileSize, "comment text");
    }
    for (const auto* list : {&v2.userTexts, &v2.userLinks})
        for (const auto& u : *list) {
            CheckText(u.description, fileSize, "user text description");
            CheckText(u.value, fileSize, "user text value");
        }
    std::size_t kept = 0;
    for (const auto& f : v2.frames) {
        if (f.size != f.data.size())
            Broken("frame size differs from its data");
        kept += f.data.size();
    }
    if (kept > fileSize)
        Broken("kept frames hold more bytes than the file");
}

struct InputFile {
    int fd = -1;
    std::string path;
};

// A memfd reached through /proc; where /proc is not mounted, a temporary
// file, removed at exit. ProbeTrack opens a path, so the file needs one.
const InputFile& TheInputFile()
{
    static const InputFile file = [] {
        InputFile f;
        f.fd = ::memfd_create("probe_fuzz", 0);
        if (f.fd >= 0) {
            f.path = "/proc/self/fd/" + std::to_string(f.fd);
            if (::access(f.path.c_str(), R_OK) == 0)
                return f;
            ::close(f.fd);
        }
        const char* tmp = std::getenv("TMPDIR");
        std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/probe_fuzz-XXXXXX";
        f.fd = ::mkstemp(name.data());
        if (f.fd < 0)
            Broken("cannot make an input file");
        f.path = name;
        std::atexit([] { ::unlink(TheInputFile().path.c_str()); });
        return f;
    }();
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const InputFile& file = TheInputFile();
    const int fd = file.fd;
    if (::ftruncate(fd, 0) != 0)
        Broken("ftruncate failed");
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0)
            Broken("pwrite failed");
        done += static_cast<std::size_t>(n);
    }
    const std::string& path = file.path;

    // ISO-8859-1, and one of the ten pages chosen by the input, so that
    // every table is walked.
    const text::CodePage pages[] = {text::CodePage::Iso8859_1,
                                    static_cast<text::CodePage>(size % 10)};
    for (auto page : pages) {
        tags::MpegHeader header{};
        auto v1 = tags::NewId3v1Tag();
        auto v2 = tags::NewId3v2Tag();
        const int flags = tags::ProbeTrack(path, header, v1, v2, page);
        CheckRecords(flags, v1, v2, size);
    }
    return 0;
}
