/*
 * Makes MP3 files and other input for tests, partly with outside programs. ShortMp3 has a sine WAV
 * encoded by lame, or writes SilentMp3 audio where lame is not found. MutagenPython yields the
 * interpreter path that MutagenWrite and RunPythonScript take, so it is asked first. EncodeMp3
 * reports failure as text, ShortMp3 and Iconv throw, and the Python helpers hand back the
 * command's result.
 */
#include "tests/support/mp3_tools.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iconv.h>
#include <numbers>
#include <stdexcept>
#include <unistd.h>

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// Low byte first whatever the host's order: 44100 in 4 bytes is 44 AC 00 00. `bytes` must not
// exceed 4, the width of the value.
void PutLe(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

} // namespace

void WriteSineWav(const fs::path& path, double seconds, int sampleRate, int channels)
{
    // A fraction of a frame is dropped; 0.5 seconds at 44100 Hz gives 22050 frames, or 44100 data
    // bytes in mono.
    const auto frames = static_cast<std::uint32_t>(seconds * sampleRate);
    const std::uint32_t dataBytes = frames * static_cast<std::uint32_t>(channels) * 2;
    std::string wav;
    wav.reserve(44 + dataBytes);
    wav += "RIFF";
    // The RIFF size counts what follows it: 4 for "WAVE", 24 for the format chunk, 8 for the data
    // chunk's header, then the samples.
    PutLe(wav, 36 + dataBytes, 4);
    wav += "WAVEfmt ";
    PutLe(wav, 16, 4); // format chunk size
    PutLe(wav, 1, 2);  // PCM
    PutLe(wav, static_cast<std::uint32_t>(channels), 2);
    PutLe(wav, static_cast<std::uint32_t>(sampleRate), 4);
    PutLe(wav, static_cast<std::uint32_t>(sampleRate * channels * 2), 4); // bytes per second
    PutLe(wav, static_cast<std::uint32_t>(channels * 2), 2);              // block align
    PutLe(wav, 16, 2);                                                    // bits per sample
    wav += "data";
    PutLe(wav, dataBytes, 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        // The peak of 8000 stays well inside the 16-bit range, so the cast cannot overflow.
        const auto sample =
            static_cast<std::int16_t>(8000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * t));
        for (int c = 0; c < channels; ++c)
            PutLe(wav, static_cast<std::uint16_t>(sample), 2);
    }
    WriteFile(path, wav);
}

// Returns an empty string on success, otherwise the reason for the failure.
std::string EncodeMp3(const std::string& lame, const fs::path& mp3, double seconds)
{
    // The suffix is added to the whole name (a.mp3.wav), so the input and the output are different
    // files.
    fs::path wav = mp3;
    wav += ".wav";
    WriteSineWav(wav, seconds);
    // --noreplaygain keeps the output the same from run to run; no tag
    // options, so lame writes no ID3 tag of its own.
    auto result =
        RunCommand({lame, "--quiet", "--noreplaygain", "-b", "128", wav.string(), mp3.string()});
    // Removed before the result is checked, so a failed encode leaves no WAV behind; with the
    // error code, a failed removal does not throw and hide lame's own result.
    std::error_code ec;
    fs::remove(wav, ec);
    if (result.exitCode != 0)
        return "lame failed (" + std::to_string(result.exitCode) + "): " + result.errors;
    if (!fs::is_regular_file(mp3) || fs::file_size(mp3) == 0)
        return "lame wrote no output";
    return {};
}

fs::path ShortMp3(const fs::path& dir, std::string_view name)
{
    const fs::path mp3 = dir / std::string(name);
    // Only a missing lame leads to silence; one that is found but fails throws.
    if (auto lame = FindTool("lame")) {
        auto why = EncodeMp3(*lame, mp3, 0.5);
        if (!why.empty())
            throw std::runtime_error(why);
    } else {
        WriteFile(mp3, SilentMp3(40));
    }
    return mp3;
}

void CopyFile(const fs::path& from, const fs::path& to)
{
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

std::optional<std::string> MutagenPython()
{
    const std::string python = "/usr/bin/python3";
    if (::access(python.c_str(), X_OK) != 0)
        return std::nullopt;
    // Importing the module is the test: the interpreter alone is not enough, and a failed import
    // exits with a nonzero code.
    auto result = RunCommand({python, "-c", "import mutagen.id3"});
    if (result.exitCode != 0)
        return std::nullopt;
    return python;
}

CommandResult RunPythonScript(const std::string& python, const fs::path& dir,
                              std::string_view script, const std::vector<std::string>& args)
{
    // Counts on across calls, so a later script in the same folder does not overwrite an earlier
    // one.
    static int counter = 0;
    const fs::path file = dir / ("script" + std::to_string(++counter) + ".py");
    WriteFile(file, script);
    // UTF-8 mode makes Python read its arguments as UTF-8 whatever the locale. The script sees
    // args[0] as sys.argv[1].
    std::vector<std::string> argv = {python, "-X", "utf8", file.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv);
}

CommandResult MutagenWrite(const std::string& python, const fs::path& file, int version,
                           std::string_view frames, WithId3v1 v1)
{
    // Deleting the old tags first means the file ends up with just the frames given here.
    std::string script = "import sys\n"
                         "import mutagen.id3 as m\n"
                         "m.delete(sys.argv[1])\n"
                         "t = m.ID3()\n"
                         "frames = [\n";
    // Each line that is not blank is pasted in as one Python list element, such as
    // m.TIT2(encoding=3, text="A"), so a frame must fit on one line and use the prefix m.
    std::string_view rest = frames;
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        // Without the npos case, nl + 1 would wrap to 0 after a last line with no newline, and the
        // loop would never end.
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (line.find_first_not_of(" \t") == std::string_view::npos)
            continue;
        script += "    ";
        script += line;
        script += ",\n";
    }
    script += "]\n"
              "for f in frames:\n"
              "    t.add(f)\n"
              "version = int(sys.argv[2])\n"
              "if version == 3:\n"
              "    t.update_to_v23()\n"
              "t.save(sys.argv[1], v2_version=version, v1=int(sys.argv[3]))\n";
    // For Mutagen, v1=2 creates the ID3v1 tag and 0 removes it.
    return RunPythonScript(
        python, file.parent_path(), script,
        {file.string(), std::to_string(version), v1 == WithId3v1::Yes ? "2" : "0"});
}

std::string PseudoRandomBytes(std::size_t size, std::string_view prefix)
{
    std::string out(prefix);
    // The fixed seed gives the same bytes on every run, the first after the prefix being 6C. The
    // unsigned product wraps by design.
    std::uint32_t x = 7;
    while (out.size() < size) {
        x = x * 1103515245u + 12345u;
        out += static_cast<char>((x >> 16) & 0xFF);
    }
    // The prefix counts towards `size`, and a longer one is cut here.
    out.resize(size);
    return out;
}

std::string Iconv(std::string_view utf8, const char* to)
{
    iconv_t cd = ::iconv_open(to, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("iconv cannot convert to ") + to);
    // iconv takes a pointer to non-const input, hence the copy.
    std::string in(utf8);
    // Four bytes for each input byte, plus 16 for a byte order mark, so that one call is enough.
    std::string out(in.size() * 4 + 16, '\0');
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    const std::size_t rc = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    ::iconv_close(cd);
    // Checked after the descriptor is closed, so throwing does not leak it.
    if (rc == static_cast<std::size_t>(-1) || inLeft != 0)
        throw std::runtime_error(std::string("iconv cannot put the text in ") + to);
    // iconv lowered outLeft by what it wrote: "AB" to UTF-16LE leaves 20 of 24, so 4 bytes remain.
    out.resize(out.size() - outLeft);
    return out;
}

std::vector<std::string> WithFile(std::vector<std::string> argv, const std::string& file)
{
    // The search resumes behind the inserted path, so a path that itself contains {} is not
    // expanded again.
    for (auto& a : argv) {
        for (auto pos = a.find("{}"); pos != std::string::npos;
             pos = a.find("{}", pos + file.size()))
            a.replace(pos, 2, file);
    }
    return argv;
}

} // namespace testing_support
