#pragma once
// The options of a job as the journal keeps them: what the user chose, in
// words, so that the list of jobs can say what each one did.

#include "journal/journal.h"
#include "pages/changetags/changetags_logic.h"
#include "pages/rename/rename_logic.h"
#include "pages/toss/toss_plan.h"

namespace pages {

journal::Options RenameJobOptions(const RenameOptions& options);
journal::Options TossJobOptions(const TossOptions& options, bool recurse);
journal::Options ChangeTagsJobOptions(const ChangeTagsOptions& options, bool recurse);

} // namespace pages
