/*
 * Checks the tree drawn from a toss plan along two paths: nodes built by BuildTossTree and a
 * callback walk by WalkTossTree. Each drawing case fills a new plan, compares the built tree in
 * compact form with a literal, then turns the same nodes into depth-marked lines that the walk has
 * to reproduce exactly. The two further tests pin down how a directory text is split into pieces
 * and how node texts are ordered.
 */
#include "pages/toss/toss_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Folder nodes as "name[children]", file nodes as "name", siblings joined
// with ','; the top level joined with ' '.
std::string Render(const pages::TossTreeNode& node)
{
    if (node.kind == pages::TossTreeNode::Kind::File)
        return node.text;
    std::string s = node.text + '[';
    // The comma goes before each child but the first, so a folder without children renders as
    // "/m[]".
    for (std::size_t i = 0; i < node.children.size(); ++i)
        s += (i ? "," : "") + Render(node.children[i]);
    return s + ']';
}

// The root folder comes first; files that stand beside it follow after a space, as in
// "/m[A[a.mp3]] b1.mp3 b2.mp3".
std::string Render(const text::StringList<pages::TossTreeNode>& top)
{
    std::string s;
    for (std::size_t i = 0; i < top.size(); ++i)
        s += (i ? " " : "") + Render(top[i]);
    return s;
}

// Each node as "depth kind text" lines, parents before children.
void Indented(const pages::TossTreeNode& node, int depth, std::string& out)
{
    out += std::to_string(depth) + (node.kind == pages::TossTreeNode::Kind::File ? " f " : " d ") +
           node.text + '\n';
    for (const auto& child : node.children)
        Indented(child, depth + 1, out);
}

// The lines have to match those of Indented character for character, since the test compares the
// two texts as a whole.
std::string Walked(const pages::TossPlan& plan, std::string_view root)
{
    std::string out;
    pages::WalkTossTree(plan, root,
                        [&](std::string_view text, pages::TossTreeNode::Kind kind, int depth) {
                            out += std::to_string(depth) +
                                   (kind == pages::TossTreeNode::Kind::File ? " f " : " d ") +
                                   std::string(text) + '\n';
                        });
    return out;
}

TEST(TossTree, DrawsThePlan)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files; // dir text, path
        std::string expected;
    };
    // Only the last component of a path is drawn: "/m/sub/u.mp3" with an empty dir text gives
    // "/m[u.mp3]". In the shared folder case both "\A\" entries land in one node A; B stands
    // before 1.mp3 although it was added later, and 1.mp3 stays before 0.mp3 because files keep
    // plan order while folders are sorted.
    const Case cases[] = {
        {"one entry", {{"\\A\\B\\", "/m/f.mp3"}}, "/m[A[B[f.mp3]]]"},
        {"album missing", {{"\\A\\", "/m/f.mp3"}}, "/m[A[f.mp3]]"},
        {"file without tags under the root", {{"", "/m/sub/u.mp3"}}, "/m[u.mp3]"},
        {"shared folder nodes; folders before files",
         {{"\\A\\", "/m/1.mp3"}, {"\\A\\B\\", "/m/2.mp3"}, {"\\A\\", "/m/0.mp3"}},
         "/m[A[B[2.mp3],1.mp3,0.mp3]]"},
        {"folder nodes sorted, letter case aside",
         {{"\\c\\", "/m/1.mp3"}, {"\\B\\", "/m/2.mp3"}, {"\\a\\", "/m/3.mp3"}},
         "/m[a[3.mp3],B[2.mp3],c[1.mp3]]"},
        {"texts that differ in case are two nodes",
         {{"\\a\\", "/m/1.mp3"}, {"\\A\\", "/m/2.mp3"}}, "/m[A[2.mp3],a[1.mp3]]"},
        {"files of the chosen folder after its folders, in plan order",
         {{"", "/m/z.mp3"}, {"\\Q\\", "/m/q.mp3"}, {"", "/m/a.mp3"}},
         "/m[Q[q.mp3],z.mp3,a.mp3]"},
        {"backslashes only: beside the root",
         {{"\\", "/m/b1.mp3"}, {"\\A\\", "/m/a.mp3"}, {"\\", "/m/b2.mp3"}},
         "/m[A[a.mp3]] b1.mp3 b2.mp3"},
        {"entries that stand for the same directory share its node",
         {{"X\\", "/m/1.mp3"}, {"X\\Y\\", "/m/2.mp3"}}, "/m[X[Y[2.mp3],1.mp3]]"},
        {"empty pieces are skipped", {{"\\A\\\\B\\", "/m/f.mp3"}}, "/m[A[B[f.mp3]]]"},
        {"a folder named like a file is still a folder",
         {{"", "/m/x.mp3"}, {"\\x.mp3\\", "/m/s/x.mp3"}}, "/m[x.mp3[x.mp3],x.mp3]"},
        {"an empty plan", {}, "/m[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pages::TossPlan plan;
        for (const auto& [dir, path] : c.files)
            plan.AddFile(dir, {path, "\\"});
        const auto tree = pages::BuildTossTree(plan, "/m");
        EXPECT_EQ(Render(tree), c.expected);
        // Walked without the nodes, the same tree in the same order.
        std::string built;
        // Each top-level node starts at depth 0, so a file beside the root has the same depth as
        // the root itself.
        for (const auto& node : tree)
            Indented(node, 0, built);
        EXPECT_EQ(Walked(plan, "/m"), built);
    }
}

TEST(TossTree, DirectoryPieces)
{
    struct Case {
        std::string dir;
        std::vector<std::string> pieces;
    };
    // Leading, trailing and doubled backslashes add no piece, so three backslashes alone give
    // none. Blanks belong to the name: " A " is not trimmed.
    const Case cases[] = {
        {"\\A\\B\\", {"A", "B"}}, {"A\\B", {"A", "B"}}, {"", {}},
        {"\\\\\\", {}},           {"\\ A \\", {" A "}}, {"\\A\\\\B\\", {"A", "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        const auto pieces = pages::DirectoryPieces(c.dir);
        EXPECT_EQ(std::vector<std::string>(pieces.begin(), pieces.end()), c.pieces);
    }
}

TEST(TossTree, NodeOrderIsTotalAndIgnoresAsciiCaseFirst)
{
    struct Case {
        std::string a, b;
        bool before;
    };
    // "ab" precedes "B" because the folded first letters decide. "A" and "a" tie when folded, so
    // the bytes decide, 0x41 before 0x61. Equal texts give false, as a sort needs. "Ж" starts with
    // byte 0xD0 in UTF-8 and so follows ASCII.
    const Case cases[] = {
        {"a", "B", true},  {"B", "a", false}, {"A", "a", true}, {"a", "A", false},
        {"a", "a", false}, {"ab", "B", true}, {"a", "ab", true}, {"Z", "Ж", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(pages::TossNodeBefore(c.a, c.b), c.before);
    }
}

} // namespace
