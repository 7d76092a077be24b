// A tag that mutagen wrote, full of frames of every kind (texts, links,
// numbers, comments, user texts, a picture, lyrics, a rating, private
// data, frames neither version declares), read by us, given a new title,
// written back in its own version and in the other one: mutagen then reads
// every frame as it read it before, but for the title.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tags/probe.h"
#include "tags/tag_convert.h"
#include "tags/tag_update.h"
#include "tests/support/mp3_tools.h"
#include "tests/support/test_support.h"

using testing_support::TempDir;
using text::CodePage;

namespace {

// Texts and a picture in the encodings both versions know (0 and 1), so
// that frames kept whole stay valid in either version.
constexpr const char* kFrames = R"(
m.TIT2(encoding=1, text=['Старое название'])
m.TPE1(encoding=1, text=['Исполнитель'])
m.TALB(encoding=0, text=['Album'])
m.TRCK(encoding=0, text=['4/9'])
m.TPOS(encoding=0, text=['1/2'])
m.TCON(encoding=0, text=['Jazz'])
m.TCOP(encoding=1, text=['© 2004'])
m.TENC(encoding=0, text=['lame'])
m.TBPM(encoding=0, text=['128'])
m.TKEY(encoding=0, text=['Am'])
m.TSRC(encoding=0, text=['USRC17607839'])
m.TDRC(encoding=0, text=['2004-03-15'])
m.TSOP(encoding=0, text=['Performer, The'])
m.WOAR(url='http://example.com/artist')
m.COMM(encoding=1, lang='eng', desc='', text=['Главный'])
m.COMM(encoding=0, lang='deu', desc='Notiz', text=['Zweiter'])
m.TXXX(encoding=1, desc='Каталог', text=['ABC-123'])
m.TXXX(encoding=0, desc='MusicBrainz Album Id', text=['5f1e1f5e'])
m.WXXX(encoding=0, desc='', url='http://example.com/')
m.APIC(encoding=1, mime='image/jpeg', type=3, desc='Обложка', data=b'\xff\xd8\xff\xe0' + bytes(range(256)) * 40)
m.USLT(encoding=1, lang='rus', desc='', text='Слова песни\nвторая строка')
m.POPM(email='someone@example.com', rating=196, count=17)
m.PCNT(count=42)
m.PRIV(owner='org.example', data=b'\x00\x01\x02\xff')
m.UFID(owner='http://musicbrainz.org', data=b'1234-5678')
m.GEOB(encoding=0, mime='text/plain', filename='a.txt', desc='attached', data=b'hello')
m.Frames['TCMP'](encoding=0, text=['1'])
)";

// Every frame as mutagen shows it after reading the file as version 2.4
// (so that a 2.3 and a 2.4 file of the same contents look the same), one
// line each, sorted.
constexpr const char* kDump = R"(
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
print("version", t.version[1])
for line in sorted(f.pprint() for f in t.values()):
    print(line.replace("\n", "\\n"))
)";

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        lines.push_back(text.substr(start, nl - start));
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    return lines;
}

TEST(WriteKeepsFrames, MutagenReadsEveryFrameBackButTheNewTitle)
{
    SORVANE_REQUIRE_MUTAGEN(python);
    for (int from : {3, 4}) {
        for (int to : {3, 4}) {
            SCOPED_TRACE("mutagen's version 2." + std::to_string(from) + " written as 2." +
                         std::to_string(to));
            TempDir dir;
            const std::string path = testing_support::ShortMp3(dir.path(), "song.mp3").string();
            auto tagged = testing_support::MutagenWrite(*python, path, from, kFrames);
            ASSERT_EQ(tagged.exitCode, 0) << tagged.errors;
            auto before = testing_support::RunPythonScript(*python, dir.path(), kDump, {path});
            ASSERT_EQ(before.exitCode, 0) << before.errors;

            tags::MpegHeader header;
            tags::Id3v1Tag v1 = tags::NewId3v1Tag();
            tags::Id3v2Tag v2 = tags::NewId3v2Tag();
            ASSERT_TRUE(tags::ProbeTrack(path, header, v1, v2, CodePage::Windows1252) &
                        tags::kProbeId3v2);
            ASSERT_EQ(v2.version, from);
            tags::UpgradeResult up = tags::UpgradeId3v2Frames(v2, to);
            EXPECT_TRUE(up.losses.empty()) << up.losses.front().Text();
            v2.TIT2 = "New title";
            tags::UpdateResult r = tags::UpdateTrackTags(path, nullptr, &v2, CodePage::Windows1252);
            ASSERT_TRUE(r.ok()) << r.status.message;

            auto after = testing_support::RunPythonScript(*python, dir.path(), kDump, {path});
            ASSERT_EQ(after.exitCode, 0) << after.errors;
            std::vector<std::string> want = Lines(before.output);
            ASSERT_FALSE(want.empty());
            want[0] = "version " + std::to_string(to);
            for (auto& line : want)
                if (line.rfind("TIT2=", 0) == 0)
                    line = "TIT2=New title";
            std::sort(want.begin() + 1, want.end());
            std::vector<std::string> got = Lines(after.output);
            std::sort(got.begin() + 1, got.end());
            EXPECT_EQ(got, want);
        }
    }
}

} // namespace
