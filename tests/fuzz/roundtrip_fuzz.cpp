// libFuzzer target over the tag round trip: the input is a whole file,
// written to a temporary folder, probed, and its tags written back with
// UpdateTrackTags: as they were read, with the artist set, and converted to
// 2.3 and to 2.4 (tests/support/roundtrip_oracle.h says what each pass must
// keep). Besides the sanitizers' findings it stops on the first broken
// promise and prints the records that show it.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/roundtrip_oracle.h"
#include "text/codepage.h"

namespace {

[[noreturn]] void Broken(const std::string& what)
{
    std::fprintf(stderr, "roundtrip_fuzz: %s\n", what.c_str());
    std::abort();
}

// The folder the input file is written to, made once; never destroyed, so
// that the exit handler that removes it can still name it.
const std::string& Folder()
{
    static const std::string* folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        auto* name = new std::string(std::string(tmp && *tmp ? tmp : "/tmp") +
                                     "/roundtrip_fuzz-XXXXXX");
        if (!::mkdtemp(name->data()))
            Broken("cannot make a folder");
        std::atexit([] {
            ::unlink((Folder() + "/a.mp3").c_str());
            ::rmdir(Folder().c_str());
        });
        return name;
    }();
    return *folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = Folder() + "/a.mp3";
    const std::string input(reinterpret_cast<const char*>(data), size);
    for (auto pass : testing_support::kRoundTripPasses) {
        const std::string broken = testing_support::CheckRoundTrip(
            path, input, text::CodePage::Windows1252, pass);
        if (!broken.empty())
            Broken(broken);
    }
    return 0;
}
