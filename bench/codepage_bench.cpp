// How well the tag code page is decided under "Automatic": short tag-like
// texts (an artist, a title or an album of 1 to 4 words) made from held-out
// dictionary words, each encoded in its language's usual page, decided by
// the program's detector and, for comparison, by libuchardet.
//
//   scripts/build-codepage-models --no-models --eval-words build/codepage-words
//   codepage_bench WORDS [--texts N] [--locale PAGE] [--files]
//
// WORDS holds <lang>.txt files as the script writes them (the words it did
// not train on). --texts: texts per language (default 2400, 600 of each
// length). --locale: the locale's page, the fallback on weak evidence
// (default windows-1252, a C or English locale). --files: also decide
// three texts at a time, as one file's artist, title and album.
//
// A decision is right when the page chosen reads the bytes back as the
// text; pages that read a text alike are all right for it. A false alarm is
// a Western text (de, fr, es, sv, en) holding a byte above 0x7F that is
// read as anything but windows-1252 or ISO-8859-1.

#include <uchardet.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "text/codepage.h"
#include "text/codepage_detect.h"

namespace {

using text::CodePage;

struct Language {
    const char* code;
    CodePage page;
    bool western;
};

constexpr Language kLanguages[] = {
    {"ru", CodePage::Windows1251, false}, {"uk", CodePage::Windows1251, false},
    {"bg", CodePage::Windows1251, false}, {"de", CodePage::Windows1252, true},
    {"fr", CodePage::Windows1252, true},  {"es", CodePage::Windows1252, true},
    {"sv", CodePage::Windows1252, true},  {"pl", CodePage::Windows1250, false},
    {"cs", CodePage::Windows1250, false}, {"el", CodePage::Windows1253, false},
    {"tr", CodePage::Windows1254, false}, {"en", CodePage::Windows1252, true},
};

// A word in three forms: as listed, in title case, in capitals.
using Forms = std::array<std::string, 3>;

std::vector<Forms> ReadWords(const std::string& path)
{
    std::vector<Forms> words;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        Forms f;
        std::size_t a = line.find('\t');
        std::size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
        if (b == std::string::npos)
            continue;
        f[0] = line.substr(0, a);
        f[1] = line.substr(a + 1, b - a - 1);
        f[2] = line.substr(b + 1);
        words.push_back(std::move(f));
    }
    return words;
}

struct Sample {
    std::string text;  // UTF-8
    std::string bytes; // in the language's page
    int words;
};

// Artist, title or album: 1 to 4 words, most in title case, some in
// capitals, some as the list has them.
Sample MakeSample(std::mt19937& rng, const std::vector<Forms>& words, CodePage page, int count)
{
    while (true) {
        const std::uint32_t style = rng() % 100;
        const int form = style < 60 ? 1 : style < 75 ? 2 : 0;
        std::string t;
        for (int i = 0; i < count; ++i) {
            if (i)
                t += ' ';
            t += words[rng() % words.size()][static_cast<std::size_t>(form)];
        }
        if (text::CodePageHolds(t, page))
            return {t, text::EncodeCodePage(t, page), count};
    }
}

using Detector = std::function<CodePage(const std::vector<std::string_view>&)>;

// libuchardet names charsets the program does not read; each is given the
// program's page of the same script, the best use the program could make of
// the answer (the bytes are then judged under that page).
std::optional<CodePage> FromUchardetName(const std::string& name)
{
    if (name.empty() || name == "ASCII")
        return std::nullopt;
    if (auto page = text::CodePageFromName(name))
        return page;
    static const std::map<std::string, CodePage> kScripts = {
        {"ISO-8859-15", CodePage::Windows1252}, {"ISO-8859-2", CodePage::Windows1250},
        {"ISO-8859-16", CodePage::Windows1250}, {"MAC-CENTRALEUROPE", CodePage::Windows1250},
        {"IBM852", CodePage::Windows1250},      {"ISO-8859-5", CodePage::Windows1251},
        {"KOI8-R", CodePage::Windows1251},      {"KOI8-U", CodePage::Windows1251},
        {"IBM855", CodePage::Windows1251},      {"IBM866", CodePage::Windows1251},
        {"MAC-CYRILLIC", CodePage::Windows1251}, {"ISO-8859-7", CodePage::Windows1253},
        {"ISO-8859-9", CodePage::Windows1254},  {"ISO-8859-8", CodePage::Windows1255},
        {"ISO-8859-6", CodePage::Windows1256},  {"ISO-8859-13", CodePage::Windows1257},
        {"ISO-8859-4", CodePage::Windows1257},  {"VISCII", CodePage::Windows1258},
    };
    auto it = kScripts.find(name);
    if (it != kScripts.end())
        return it->second;
    return std::nullopt;
}

struct Tally {
    long right = 0;
    long total = 0;
    void Add(bool ok)
    {
        right += ok;
        ++total;
    }
    double Share() const { return total ? 100.0 * static_cast<double>(right) / static_cast<double>(total) : 0; }
};

bool HasHighByte(std::string_view s)
{
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    }
    return false;
}

struct Results {
    std::map<std::string, std::array<Tally, 5>> byLanguage; // [0] all, [n] n words
    std::map<CodePage, Tally> byPage;
    Tally cyrillicTwoPlus;
    Tally overall;
    Tally falseAlarms; // right = texts read as another page
    long westernEightBit = 0;
    double seconds = 0;
    long decisions = 0;
};

Results Run(const std::map<std::string, std::vector<Sample>>& samples, const Detector& detect,
            int group)
{
    Results r;
    auto start = std::chrono::steady_clock::now();
    for (const Language& lang : kLanguages) {
        const auto& list = samples.at(lang.code);
        for (std::size_t i = 0; i + static_cast<std::size_t>(group) <= list.size();
             i += static_cast<std::size_t>(group)) {
            std::vector<std::string_view> texts;
            bool high = false;
            int words = 0;
            for (int k = 0; k < group; ++k) {
                texts.push_back(list[i + static_cast<std::size_t>(k)].bytes);
                high |= HasHighByte(texts.back());
                words = std::max(words, list[i + static_cast<std::size_t>(k)].words);
            }
            const CodePage page = detect(texts);
            ++r.decisions;
            bool ok = true;
            for (int k = 0; k < group; ++k) {
                const Sample& s = list[i + static_cast<std::size_t>(k)];
                ok = ok && text::DecodeCodePage(s.bytes, page) == s.text;
            }
            r.byLanguage[lang.code][0].Add(ok);
            r.byLanguage[lang.code][static_cast<std::size_t>(words)].Add(ok);
            r.byPage[lang.page].Add(ok);
            r.overall.Add(ok);
            if (lang.page == CodePage::Windows1251 && words >= 2)
                r.cyrillicTwoPlus.Add(ok);
            if (lang.western && high) {
                ++r.westernEightBit;
                r.falseAlarms.Add(page != CodePage::Windows1252 && page != CodePage::Iso8859_1);
            }
        }
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

void Print(const char* title, const Results& r, int group)
{
    std::printf("\n%s\n\n", title);
    if (group == 1)
        std::printf("| language | page | 1 word | 2 words | 3 words | 4 words | all |\n"
                    "|---|---|---|---|---|---|---|\n");
    else
        std::printf("| language | page | all |\n|---|---|---|\n");
    for (const Language& lang : kLanguages) {
        const auto& t = r.byLanguage.at(lang.code);
        std::printf("| %s | %s |", lang.code, std::string(text::CodePageName(lang.page)).c_str());
        if (group == 1) {
            for (int n = 1; n <= 4; ++n)
                std::printf(" %.2f |", t[static_cast<std::size_t>(n)].Share());
        }
        std::printf(" %.2f |\n", t[0].Share());
    }
    std::printf("\n| page | texts | right |\n|---|---|---|\n");
    for (const auto& [page, t] : r.byPage)
        std::printf("| %s | %ld | %.2f%% |\n", std::string(text::CodePageName(page)).c_str(),
                    t.total, t.Share());
    std::printf("\nCyrillic, 2 words or more: %.2f%% right (%ld)\n", r.cyrillicTwoPlus.Share(),
                r.cyrillicTwoPlus.total);
    std::printf("Overall: %.2f%% right (%ld)\n", r.overall.Share(), r.overall.total);
    std::printf("False alarms: %.2f%% of %ld Western texts with 8-bit letters (%ld)\n",
                r.falseAlarms.Share(), r.westernEightBit, r.falseAlarms.right);
    std::printf("Time: %.2f us per decision\n", 1e6 * r.seconds / static_cast<double>(r.decisions));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: codepage_bench WORDS [--texts N] [--locale PAGE] [--files]\n");
        return 2;
    }
    const std::string dir = argv[1];
    int perLanguage = 2400;
    CodePage locale = CodePage::Windows1252;
    bool files = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--texts" && i + 1 < argc) {
            perLanguage = std::atoi(argv[++i]);
        } else if (arg == "--locale" && i + 1 < argc) {
            auto page = text::CodePageFromName(argv[++i]);
            if (!page) {
                std::fprintf(stderr, "codepage_bench: unknown page %s\n", argv[i]);
                return 2;
            }
            locale = *page;
        } else if (arg == "--files") {
            files = true;
        } else {
            std::fprintf(stderr, "codepage_bench: unknown argument %s\n", arg.c_str());
            return 2;
        }
    }

    std::map<std::string, std::vector<Sample>> samples;
    std::mt19937 rng(20261220);
    for (const Language& lang : kLanguages) {
        const auto words = ReadWords(dir + "/" + lang.code + ".txt");
        if (words.empty()) {
            std::fprintf(stderr,
                         "codepage_bench: no words in %s/%s.txt (scripts/build-codepage-models "
                         "--no-models --eval-words %s)\n",
                         dir.c_str(), lang.code, dir.c_str());
            return 2;
        }
        auto& list = samples[lang.code];
        for (int i = 0; i < perLanguage; ++i)
            list.push_back(MakeSample(rng, words, lang.page, 1 + i % 4));
    }

    const Detector own = [&](const std::vector<std::string_view>& texts) {
        return text::DetectCodePage(texts, locale).page;
    };
    uchardet_t handle = uchardet_new();
    std::map<std::string, long> answers;
    const Detector library = [&](const std::vector<std::string_view>& texts) {
        uchardet_reset(handle);
        for (std::size_t k = 0; k < texts.size(); ++k) {
            if (k)
                uchardet_handle_data(handle, "\n", 1);
            uchardet_handle_data(handle, texts[k].data(), texts[k].size());
        }
        uchardet_data_end(handle);
        // A charset that is none of the program's pages cannot be used;
        // the program would fall back to the locale's page.
        const std::string name = uchardet_get_charset(handle);
        ++answers[name];
        return FromUchardetName(name).value_or(locale);
    };

    std::printf("codepage_bench: %d texts per language, locale's page %s\n", perLanguage,
                std::string(text::CodePageName(locale)).c_str());
    Print("Own detector, one text at a time", Run(samples, own, 1), 1);
    Print("libuchardet, one text at a time", Run(samples, library, 1), 1);
    if (files) {
        Print("Own detector, three texts of a file together", Run(samples, own, 3), 3);
        Print("libuchardet, three texts of a file together", Run(samples, library, 3), 3);
    }
    std::printf("\nlibuchardet's answers:");
    for (const auto& [name, n] : answers)
        std::printf(" %s %ld;", name.empty() ? "(none)" : name.c_str(), n);
    std::printf("\n");
    uchardet_delete(handle);
    return 0;
}
