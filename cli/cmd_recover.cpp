// sorvane-cli recover: finishes what an interrupted run left half done (a
// copy of new contents over a hard-linked file cut short, a temporary copy
// left beside a file, a move to another file system stopped between the
// copy and the removal of the source). Every job that changes files does
// this first on its own; this command does only that.

#include <CLI/CLI.hpp>
#include <iostream>

#include "cli/commands.h"
#include "cli/common.h"
#include "platform/recovery.h"

namespace cli {

void AddRecoverCommand(CLI::App& app, int& exitCode)
{
    auto* cmd = app.add_subcommand(
        "recover", "Complete or undo the work of an interrupted run (every job does this first)");
    cmd->callback([&exitCode] {
        const platform::RecoveryReport report = platform::RecoverUnfinished();
        for (const auto& note : report.notes)
            std::cout << Printable(note) << '\n';
        for (const auto& failure : report.failures)
            PrintError(Printable(failure));
        if (report.busy > 0)
            std::cout << report.busy
                      << (report.busy == 1 ? " record belongs" : " records belong")
                      << " to a run still going on; left alone\n";
        if (report.notes.empty() && report.failures.empty() && report.busy == 0)
            std::cout << "Nothing to recover\n";
        exitCode = FinishJob(report.failures.empty() ? 0 : 1,
                             std::to_string(report.notes.size()) + " recovered");
    });
}

} // namespace cli
