// What the journal costs: Rename, Toss and Change Tags on the same folder of
// files with and without their journal, in one run, and the undo of each
// journalled job:
//
// - "rename": RenameFiles over the rows of a preview made beforehand
//   (untimed), every file getting a new name in its folder;
// - "toss": MoveTossedFiles over a plan made beforehand, every file moving
//   into Artist/Album directories made on the way;
// - "tags": ChangeFolderTags with the Artist row changed, as "Process"
//   does: the folder listed, each file probed and written in place;
// - "undo": UndoJob of the journalled job just timed.
//
//   journal_bench [COUNT [ROUNDS [FOLDER [KIND]]]]
//
// (defaults: 10000 files, 2 rounds, $TMPDIR). FOLDER is where the folders
// of files and the journal are made, so its file system decides what a
// sync costs (nothing on tmpfs). Rename and Toss files are a small version
// 2.3 tag and 8 KB of silent frames; Change Tags files also carry a 30 KB
// picture and 4 KB of padding, so that the journal keeps old tags worth
// keeping. The two runs of a job alternate their order from round to
// round; each phase's best and median round are reported, with the ratios
// round by round and the journal's size.
// KIND ("rename", "toss" or "tags") runs that job alone.

#include <sys/resource.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "journal/journal.h"
#include "journal/undo.h"
#include "pages/changetags/changetags_logic.h"
#include "pages/rename/rename_logic.h"
#include "pages/toss/toss_move.h"
#include "pages/toss/toss_plan.h"

namespace fs = std::filesystem;

namespace {

constexpr text::CodePage kPage = text::CodePage::Windows1252;

std::string SmallTrack(int i)
{
    std::string frames;
    frames += bench::Frame23("TIT2", bench::Latin1Text("Song " + std::to_string(i)));
    frames += bench::Frame23("TPE1", bench::Latin1Text("Artist " + std::to_string(i % 50)));
    frames += bench::Frame23("TALB", bench::Latin1Text("Album " + std::to_string(i % 200)));
    return bench::Id3v23Tag(frames) + bench::SilentFrames(20, 0x64) +
           bench::Id3v1Block({"Song " + std::to_string(i), "Artist", "Album", "1999", "", 1, 2});
}

std::string PictureTrack(int i)
{
    std::string frames;
    frames += bench::Frame23("TIT2", bench::Latin1Text("Song " + std::to_string(i)));
    frames += bench::Frame23("TPE1", bench::Latin1Text("Artist " + std::to_string(i % 50)));
    frames += bench::Frame23("TALB", bench::Latin1Text("Album " + std::to_string(i % 200)));
    std::string apic = std::string(1, '\0') + "image/jpeg" + '\0' + '\x03' + "Cover" + '\0';
    std::uint32_t x = 12345;
    while (apic.size() < 30 * 1024) {
        x = x * 1103515245u + 12345u;
        apic += static_cast<char>((x >> 16) & 0x7F);
    }
    frames += bench::Frame23("APIC", apic);
    frames += std::string(4096, '\0');
    return bench::Id3v23Tag(frames) + bench::SilentFrames(20, 0x64) +
           bench::Id3v1Block({"Song " + std::to_string(i), "Artist", "Album", "1999", "", 1, 2});
}

std::string FileSystemName(const std::string& path)
{
    struct statfs st {};
    if (::statfs(path.c_str(), &st) != 0)
        return "unknown";
    switch (static_cast<unsigned long>(st.f_type)) {
    case 0xEF53:
        return "ext4";
    case 0x01021994:
        return "tmpfs";
    default:
        return "other";
    }
}

struct Result {
    bench::Timings plain, journalled, undo;
    // Processor time of the whole process (every thread, user and system):
    // what the journal costs where waiting on the disk costs nothing
    // (tmpfs), and much less disturbed than the clock by other programs.
    bench::Timings plainCpu, journalledCpu, undoCpu;
    std::uint64_t journalBytes = 0;
};

double ProcessCpuSeconds()
{
    struct rusage use{};
    ::getrusage(RUSAGE_SELF, &use);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(use.ru_utime) + seconds(use.ru_stime);
}

struct Spent {
    double wall = 0;
    double cpu = 0;
};

Spent Timed(const std::function<void()>& work)
{
    const double cpu = ProcessCpuSeconds();
    const double wall = bench::Seconds(work);
    return {wall, ProcessCpuSeconds() - cpu};
}

Spent operator+(Spent a, Spent b) { return {a.wall + b.wall, a.cpu + b.cpu}; }

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
    const std::string base = argc > 3 ? argv[3] : bench::TempBase();
    const std::string only = argc > 4 ? argv[4] : "";
    if (count <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: journal_bench [COUNT [ROUNDS [FOLDER]]]\n");
        return 2;
    }
    auto top = bench::MakeTempFolder(base);
    if (!top)
        return 1;
    const std::string journalDir = (*top / "journal").string();
    std::printf("journal_bench: %d files, %d rounds, %s (%s)\n", count, rounds, top->c_str(),
                FileSystemName(top->string()).c_str());

    // One job on a fresh folder; `recorder` null for the plain run. Returns
    // its seconds; the folder is left as the job left it.
    using Job = std::function<Spent(const fs::path& dir, journal::Recorder* recorder)>;
    const Job rename = [](const fs::path& dir, journal::Recorder* recorder) {
        pages::RenameOptions o;
        o.folder = dir.string();
        o.nameStyle = "%1 - %3 (%2).mp3";
        o.tagCodePage = kPage;
        const auto preview = pages::BuildRenameRows(o);
        return Timed([&] { (void)pages::RenameFiles(preview.rows, {}, recorder); });
    };
    const Job toss = [](const fs::path& dir, journal::Recorder* recorder) {
        pages::TossOptions o;
        o.tagCodePage = kPage;
        const auto preview = pages::PlanToss(dir.string(), o);
        return Timed(
            [&] { (void)pages::MoveTossedFiles(dir.string(), preview.plan, {}, recorder); });
    };
    int tagRound = 0;
    const Job tags = [&tagRound](const fs::path& dir, journal::Recorder* recorder) {
        pages::ChangeTagsOptions o;
        o.tagCodePage = kPage;
        o.Field(pages::ChangeField::Artist) = {true, false, "Changed " + std::to_string(++tagRound)};
        o.recorder = recorder;
        return Timed([&] { (void)pages::ChangeFolderTags(dir.string(), o); });
    };

    struct Kind {
        const char* name;
        journal::JobKind kind;
        Job job;
        std::function<std::string(int)> bytesOf;
        Result result{};
    };
    Kind kinds[] = {{"rename", journal::JobKind::Rename, rename, SmallTrack},
                    {"toss", journal::JobKind::Toss, toss, SmallTrack},
                    {"tags", journal::JobKind::ChangeTags, tags, PictureTrack}};

    int folderNumber = 0;
    auto freshFolder = [&](const Kind& k) -> std::optional<fs::path> {
        const fs::path dir = *top / ("f" + std::to_string(folderNumber++));
        fs::create_directories(dir);
        if (!bench::WriteTracks(dir, count, k.bytesOf))
            return std::nullopt;
        ::sync();
        return dir;
    };

    for (int round = 0; round < rounds; ++round) {
        for (Kind& k : kinds) {
            if (!only.empty() && only != k.name)
                continue;
            for (int half = 0; half < 2; ++half) {
                const bool withJournal = (half + round) % 2 == 1;
                auto dir = freshFolder(k);
                if (!dir)
                    return 1;
                if (!withJournal) {
                    const Spent plain = k.job(*dir, nullptr);
                    k.result.plain.Add(plain.wall * 1e6 / count);
                    k.result.plainCpu.Add(plain.cpu * 1e6 / count);
                } else {
                    journal::JobInfo info;
                    info.kind = k.kind;
                    info.folder = dir->string();
                    std::uint64_t id = 0;
                    std::string path;
                    // The job's own time (its preview is not timed, as for
                    // the plain run), with the journal's start and end.
                    std::unique_ptr<journal::JobWriter> writer;
                    const Spent begin = Timed([&] {
                        auto w = journal::JobWriter::Begin(journalDir, info);
                        if (!w) {
                            std::fprintf(stderr, "%s\n", w.error().message.c_str());
                            std::exit(1);
                        }
                        writer = std::move(*w);
                    });
                    const Spent job = k.job(*dir, writer.get());
                    const Spent finish = Timed([&] { (void)writer->Finish(); });
                    const Spent spent = begin + job + finish;
                    id = writer->info().id;
                    path = writer->path();
                    k.result.journalled.Add(spent.wall * 1e6 / count);
                    k.result.journalledCpu.Add(spent.cpu * 1e6 / count);
                    k.result.journalBytes = fs::file_size(path);
                    ::sync();
                    const Spent undoSpent = Timed([&] {
                        auto report = journal::UndoJob(journalDir, id);
                        if (!report || report->failed + report->skipped > 0) {
                            std::fprintf(stderr, "undo of %s failed\n", k.name);
                            std::exit(1);
                        }
                    });
                    k.result.undo.Add(undoSpent.wall * 1e6 / count);
                    k.result.undoCpu.Add(undoSpent.cpu * 1e6 / count);
                }
                std::error_code ec;
                fs::remove_all(*dir, ec);
            }
        }
    }

    for (const Kind& k : kinds) {
        if (!only.empty() && only != k.name)
            continue;
        const Result& r = k.result;
        // Each round's two runs of a job follow each other, and the undo
        // follows the journalled run: their ratios, round by round, are
        // the least disturbed by what else the machine is doing.
        bench::Timings withJournal, undoOfJob, withJournalCpu, undoOfJobCpu;
        for (std::size_t i = 0; i < r.plain.rounds.size() && i < r.journalled.rounds.size(); ++i) {
            withJournal.Add(r.journalled.rounds[i] / r.plain.rounds[i]);
            undoOfJob.Add(r.undo.rounds[i] / r.journalled.rounds[i]);
            withJournalCpu.Add(r.journalledCpu.rounds[i] / r.plainCpu.rounds[i]);
            undoOfJobCpu.Add(r.undoCpu.rounds[i] / r.journalledCpu.rounds[i]);
        }
        std::printf("%-7s plain %8.1f us/file (median %.1f), journalled %8.1f (median %.1f), "
                    "undo %8.1f (median %.1f); journal %.2f MB (%.0f bytes/file)\n",
                    k.name, r.plain.best, r.plain.Median(), r.journalled.best,
                    r.journalled.Median(), r.undo.best, r.undo.Median(), r.journalBytes / 1e6,
                    static_cast<double>(r.journalBytes) / count);
        std::printf("%-7s journalled / plain: x%.3f best, x%.3f median of rounds; "
                    "undo / journalled job: x%.3f best, x%.3f median of rounds\n",
                    k.name, r.journalled.best / r.plain.best, withJournal.Median(),
                    r.undo.best / r.journalled.best, undoOfJob.Median());
        std::printf("%-7s processor time: plain %.1f us/file (median), journalled %.1f, undo %.1f; "
                    "journalled / plain x%.3f, undo / journalled job x%.3f (medians of rounds)\n",
                    k.name, r.plainCpu.Median(), r.journalledCpu.Median(), r.undoCpu.Median(),
                    withJournalCpu.Median(), undoOfJobCpu.Median());
    }
    std::error_code ec;
    fs::remove_all(*top, ec);
    return 0;
}
