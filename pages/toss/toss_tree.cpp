/*
 * Turns the entries of a toss plan into a sorted folder tree, either as owned nodes
 * (BuildTossTree) or as a series of calls (WalkTossTree). Both split each entry's directory text
 * with DirectoryPieces, go down from a root through nested maps that gain missing levels on the
 * way, and leave the file names at the level reached. Finish or Visit then goes through those maps
 * recursively. The two must agree on order and on which files stand beside the root, so a change
 * to one belongs in the other too.
 */
#include "pages/toss/toss_tree.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace pages {

namespace {

// Letters fold upwards, so '_' (0x5F) sorts after them: "ab" comes before "a_". NameBefore in
// platform/listing.cpp folds downwards and puts these two the other way round.
unsigned char FoldAsciiCase(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// As the map's order this also decides which folders are one: "Rock" and "rock" differ in their
// bytes, so they stay two nodes.
struct NodeOrder {
    bool operator()(const std::string& a, const std::string& b) const
    {
        return TossNodeBefore(a, b);
    }
};

// A folder node while the tree is built: its folder children found by
// text in their final order, its files in plan order.
struct Building {
    std::map<std::string, std::unique_ptr<Building>, NodeOrder> folders;
    text::StringList<std::string> files;
};

// Moves the file names out of `b`, which is spent afterwards; folder texts are copied, as map keys
// are const.
TossTreeNode Finish(std::string text, Building& b)
{
    TossTreeNode node;
    node.text = std::move(text);
    node.children.reserve(b.folders.size() + b.files.size());
    for (auto& [name, child] : b.folders)
        text::ListAppend(node.children, Finish(name, *child));
    for (std::string& f : b.files) {
        TossTreeNode file;
        file.text = std::move(f);
        file.kind = TossTreeNode::Kind::File;
        text::ListAppend(node.children, std::move(file));
    }
    return node;
}

// A folder while the tree is walked: the names are views of the plan's
// paths.
struct Walking {
    // The keys are copies, since the pieces they come from live only while one entry is handled.
    std::map<std::string, std::unique_ptr<Walking>, NodeOrder> folders;
    std::vector<std::string_view> files;
};

// Depth grows by one per level: for "\A\B\" holding f, the calls are root 0, A 1, B 2, f 3.
void Visit(std::string_view text, const Walking& w, int depth, const TossTreeVisit& visit)
{
    visit(text, TossTreeNode::Kind::Folder, depth);
    for (const auto& [name, child] : w.folders)
        Visit(name, *child, depth + 1, visit);
    for (std::string_view f : w.files)
        visit(f, TossTreeNode::Kind::File, depth + 1);
}

} // namespace

text::StringList<std::string> DirectoryPieces(std::string_view dir)
{
    text::StringList<std::string> pieces;
    std::size_t start = 0;
    // For "\A\\B\" `start` takes the values 0, 1, 3, 4, 6; where `end` equals it (0, 3, 6) nothing
    // is added. At 7, past the size of 6, the loop ends.
    while (start <= dir.size()) {
        std::size_t end = dir.find('\\', start);
        if (end == std::string_view::npos)
            end = dir.size();
        if (end > start)
            text::ListAppend(pieces, std::string(dir.substr(start, end - start)));
        start = end + 1;
    }
    return pieces;
}

text::StringList<std::string> NativeLevels(const std::string& base, std::string_view dir)
{
    text::StringList<std::string> levels;
    // For base "/" the text starts empty, so that the first level is "/A/" and not "//A/".
    std::string native = base == "/" ? std::string() : base;
    for (const std::string& piece : DirectoryPieces(dir)) {
        native += '/';
        native += piece;
        levels.push_back(native + '/');
    }
    return levels;
}

std::string PiecesFrom(const text::StringList<std::string>& pieces, std::size_t from)
{
    std::string text;
    for (std::size_t i = from; i < pieces.size(); ++i) {
        text += pieces[i];
        text += '\\';
    }
    return text;
}

bool TossNodeBefore(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Bytes compare as unsigned, so those of UTF-8 letters (0x80 and up) come after ASCII,
        // whatever the sign of char.
        const unsigned char ca = FoldAsciiCase(static_cast<unsigned char>(a[i]));
        const unsigned char cb = FoldAsciiCase(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

text::StringList<TossTreeNode> BuildTossTree(const TossPlan& plan, std::string_view rootText)
{
    Building root;
    text::StringList<std::string> besideRoot;
    for (const TossDir& entry : plan.dirs()) {
        const auto pieces = DirectoryPieces(entry.dir);
        Building* parent = &root;
        for (const std::string& piece : pieces) {
            // A new name gets an empty pointer here, a known one its folder, so "\A\B\" and
            // "\A\C\" share A.
            auto& child = parent->folders[piece];
            if (!child)
                child = std::make_unique<Building>();
            parent = child.get();
        }
        // Backslashes only: the chosen folder too, but drawn beside the
        // root node, as the files have no directory node to hang under.
        const bool topLevel = pieces.empty() && !entry.dir.empty();
        for (const TossFile& file : entry.files) {
            std::string name(file.name);
            text::ListAppend(topLevel ? besideRoot : parent->files, std::move(name));
        }
    }
    text::StringList<TossTreeNode> top;
    text::ListAppend(top, Finish(std::string(rootText), root));
    for (std::string& f : besideRoot) {
        TossTreeNode file;
        file.text = std::move(f);
        file.kind = TossTreeNode::Kind::File;
        text::ListAppend(top, std::move(file));
    }
    return top;
}

void WalkTossTree(const TossPlan& plan, std::string_view rootText, const TossTreeVisit& visit)
{
    // The same shape as BuildTossTree's, without a node per file.
    Walking root;
    std::vector<std::string_view> besideRoot;
    for (const TossDir& entry : plan.dirs()) {
        const auto pieces = DirectoryPieces(entry.dir);
        Walking* parent = &root;
        for (const std::string& piece : pieces) {
            auto& child = parent->folders[piece];
            if (!child)
                child = std::make_unique<Walking>();
            parent = child.get();
        }
        const bool topLevel = pieces.empty() && !entry.dir.empty();
        for (const TossFile& file : entry.files)
            (topLevel ? besideRoot : parent->files).push_back(file.name);
    }
    // Visiting waits until the whole plan is gathered, since a later entry may add a folder that
    // sorts before the earlier ones.
    Visit(rootText, root, 0, visit);
    for (std::string_view f : besideRoot)
        visit(f, TossTreeNode::Kind::File, 0);
}

} // namespace pages
