#include "pages/toss/toss_move.h"

#include <utility>

#include "platform/directory.h"
#include "platform/move.h"
#include "platform/path_check.h"

namespace pages {

namespace {

// The chosen folder without trailing separators, as the path check wants
// it ("/m/" and "/m" are the same folder); "/" stays "/".
std::string FolderBase(const std::string& folder)
{
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base;
}

// Only components followed by '\' are created: the empty text and a text
// of backslashes only name the chosen folder itself.
bool NamesSubdirectory(std::string_view dir)
{
    return dir.find_first_not_of('\\') != std::string_view::npos;
}

} // namespace

std::string_view TossMoveResultName(TossMoveResult result)
{
    switch (result) {
    case TossMoveResult::Moved:
        return "moved";
    case TossMoveResult::Unchanged:
        return "unchanged";
    case TossMoveResult::Failed:
        break;
    }
    return "failed";
}

std::size_t TossMoveReport::Count(TossMoveResult result) const
{
    std::size_t n = 0;
    for (const TossMove& m : moves)
        n += m.result == result ? 1 : 0;
    return n;
}

std::string TargetDirectoryOf(const std::string& folder, std::string_view dir)
{
    return platform::NativeDirectoryPath(FolderBase(folder), dir);
}

TossMoveReport MoveTossedFiles(const std::string& folder, const TossPlan& plan,
                               const KeepGoing& keepGoing, journal::Recorder* recorder)
{
    TossMoveReport report;
    report.planned = plan.fileCount();
    const std::string base = FolderBase(folder);
    platform::Status journalStatus;
    if (recorder) {
        std::vector<journal::MovePlan> moves;
        for (const TossDir& entry : plan.dirs()) {
            const std::string targetDir = platform::NativeDirectoryPath(base, entry.dir);
            for (const TossFile& file : entry.files) {
                std::string target = targetDir + std::string(FileNameOf(file.path));
                if (target != file.path)
                    moves.push_back({file.path, std::move(target)});
            }
        }
        journalStatus = recorder->PlanMoves(moves);
    }
    for (const TossDir& entry : plan.dirs()) {
        if (entry.files.empty())
            continue;
        const std::string targetDir = platform::NativeDirectoryPath(base, entry.dir);
        platform::Status dirStatus;
        bool dirPrepared = false;
        for (const TossFile& file : entry.files) {
            if (!ShouldContinue(keepGoing)) {
                report.stopped = true;
                return report;
            }
            if (!dirPrepared && NamesSubdirectory(entry.dir)) {
                // Checked before anything is made: a directory text built
                // from tags must not lead out of the folder, not even
                // through a link that exists on disk.
                dirStatus = platform::CheckTargetUnder(base, targetDir);
                if (dirStatus.ok()) {
                    // A directory text ends in '', so its last level is made too.
                    std::string dir = entry.dir;
                    if (dir.back() != '\\')
                        dir += '\\';
                    if (!journalStatus.ok())
                        dirStatus = journalStatus;
                    else if (recorder)
                        dirStatus = recorder->BeforeMakeDirectories(base, dir);
                    if (dirStatus.ok())
                        dirStatus = platform::CreateDirectoryPath(base, dir);
                }
            }
            dirPrepared = true;
            TossMove move;
            move.path = file.path;
            move.target = targetDir + std::string(FileNameOf(file.path));
            if (!dirStatus.ok()) {
                move.reason = dirStatus.message;
            } else if (move.target == move.path) {
                move.result = TossMoveResult::Unchanged;
            } else if (platform::Status check = platform::CheckTargetUnder(base, move.target);
                       !check.ok()) {
                move.reason = std::move(check.message);
            } else if (platform::Status st = !journalStatus.ok() ? journalStatus
                                             : recorder ? recorder->BeforeMove(move.path, move.target)
                                                        : platform::Status::Ok();
                       !st) {
                move.reason = std::move(st.message);
            } else {
                auto moved = platform::MoveFile(move.path, move.target);
                if (recorder)
                    recorder->AfterMove(move.path, move.target,
                                        moved.ok() && *moved == platform::MoveOutcome::Moved
                                            ? journal::StepDone::Yes
                                            : journal::StepDone::No);
                if (!moved.ok())
                    move.reason = moved.error().message;
                else
                    move.result = *moved == platform::MoveOutcome::AlreadyThere
                                      ? TossMoveResult::Unchanged
                                      : TossMoveResult::Moved;
            }
            text::ListAppend(report.moves, std::move(move));
        }
    }
    return report;
}

std::string MoveSummaryText(const TossMoveReport& report)
{
    std::string s = "Moved " + std::to_string(report.Count(TossMoveResult::Moved)) + " of " +
                    std::to_string(report.planned) + (report.planned == 1 ? " file" : " files");
    if (const std::size_t unchanged = report.Count(TossMoveResult::Unchanged))
        s += "; " + std::to_string(unchanged) + " unchanged";
    if (const std::size_t failed = report.Count(TossMoveResult::Failed))
        s += "; " + std::to_string(failed) + " failed";
    if (report.stopped)
        s += "; stopped";
    return s;
}

} // namespace pages
