// The small TagLib programs bench/compare times against Sorvane: each
// reads the paths to work on from standard input, one a line.
//
//   taglib_tool read      print each file's artist, album, title, track, year, genre
//   taglib_tool rename    rename each file to "ARTIST - TITLE.mp3" in its folder,
//                         never over an existing file (link + unlink)
//   taglib_tool set TEXT  set the artist to TEXT and save (ID3v2.3 kept, nothing flushed)

#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string mode = argv[1];
    std::string path;
    int failed = 0;
    while (std::getline(std::cin, path)) {
        if (mode == "read") {
            TagLib::MPEG::File f(path.c_str(), false);
            TagLib::Tag* t = f.tag();
            if (!t) {
                ++failed;
                continue;
            }
            std::printf("%s\t%s\t%s\t%s\t%u\t%u\t%s\n", path.c_str(), t->artist().toCString(true),
                        t->album().toCString(true), t->title().toCString(true), t->track(),
                        t->year(), t->genre().toCString(true));
        } else if (mode == "rename") {
            std::string name;
            {
                TagLib::MPEG::File f(path.c_str(), false);
                TagLib::Tag* t = f.tag();
                if (!t) {
                    ++failed;
                    continue;
                }
                name = t->artist().to8Bit(true) + " - " + t->title().to8Bit(true) + ".mp3";
            }
            for (char& c : name)
                if (c == '/')
                    c = ' ';
            const auto slash = path.rfind('/');
            const std::string target =
                (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + name;
            if (target == path)
                continue;
            if (::link(path.c_str(), target.c_str()) != 0 || ::unlink(path.c_str()) != 0)
                ++failed;
        } else if (mode == "set" && argc > 2) {
            TagLib::MPEG::File f(path.c_str(), false);
            if (!f.isValid()) {
                ++failed;
                continue;
            }
            f.ID3v2Tag(true)->setArtist(TagLib::String(argv[2], TagLib::String::UTF8));
            if (!f.save(TagLib::MPEG::File::AllTags, TagLib::File::StripOthers, TagLib::ID3v2::v3))
                ++failed;
        } else {
            return 2;
        }
    }
    return failed ? 1 : 0;
}
