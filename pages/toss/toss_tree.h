#pragma once
// The picture of a toss plan that "Preview" draws: the chosen folder as the
// root, a node per directory level (shared by entries that begin alike,
// sorted among their folder siblings), the files of each entry after the
// folder nodes of their parent, in plan order. The window draws the same
// tree in its tree control; sorvane-cli prints it.

#include <functional>
#include <string>
#include <string_view>

#include "pages/toss/toss_plan.h"
#include "text/string_list.h"

namespace pages {

struct TossTreeNode {
    enum class Kind { Folder, File };
    std::string text;
    Kind kind = Kind::Folder;
    text::StringList<TossTreeNode> children; // folder nodes first, sorted; then files
};

// The pieces of a directory text between backslashes, empty ones skipped:
// "\A\\B\" gives A, B.
text::StringList<std::string> DirectoryPieces(std::string_view dir);

// The native levels of a directory text under base, shallowest first,
// each ending in '/': "\A\B\" under /m gives /m/A/, /m/A/B/.
text::StringList<std::string> NativeLevels(const std::string& base, std::string_view dir);

// The directory text of `pieces` from the one at `from` on, each followed
// by '\': A, B, C from 1 give "B\C\" (what the journal records as made
// below the deepest level that is there).
std::string PiecesFrom(const text::StringList<std::string>& pieces, std::size_t from);

// The order of folder nodes among their siblings: alphabetical with a to z
// compared without regard to case, ties (texts that differ only in case)
// broken by their bytes so that the order is total.
bool TossNodeBefore(std::string_view a, std::string_view b);

// The top level of the tree: the root node (text `rootText`), then the file
// nodes of entries that consist of backslashes only, which have no parent
// directory node. An empty entry's files hang under the root.
text::StringList<TossTreeNode> BuildTossTree(const TossPlan& plan, std::string_view rootText);

// The same tree walked without building it: `visit` gets each node's text,
// kind and depth (0 for the root and the files beside it) in the order a
// drawing of BuildTossTree's nodes, parents before children, would show
// them. Holds the folder levels and a view of each file's name, not a node
// per file (what printing 100,000 files wants). The texts are good during
// the call only.
using TossTreeVisit =
    std::function<void(std::string_view text, TossTreeNode::Kind kind, int depth)>;
void WalkTossTree(const TossPlan& plan, std::string_view rootText, const TossTreeVisit& visit);

} // namespace pages
