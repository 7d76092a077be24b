#pragma once
// The nodes behind a tree view: a text, an image index and a tooltip per
// node, held in chunks that never move, so that a node's address is its
// handle and a tree of 10,000 nodes costs a few allocations per chunk rather
// than a Qt item object each. The texts are UTF-8 bytes in one buffer of the
// model, made into a QString only when the view asks for a node it draws:
// filling and clearing the tree allocate nothing per text.

#include <QAbstractItemModel>
#include <QIcon>
#include <QString>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct TreeNode {
    QString toolTip;
    TreeNode* parent = nullptr;
    std::vector<TreeNode*> children;
    int row = 0;         // index among the parent's children
    int image = -1;      // the image the node was inserted with
    int shownImage = -1; // the image drawn (changed by SetImage)
    std::size_t textAt = 0; // the text: bytes of the model's text buffer
    std::size_t textSize = 0;
};

class TreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    // The image index a node was inserted with, for callers that tell file
    // nodes from folder nodes by it.
    static constexpr int kImageRole = Qt::UserRole + 1;

    explicit TreeModel(QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The invisible node above the top level.
    TreeNode* Top() { return &m_top; }
    const TreeNode* Top() const { return &m_top; }
    TreeNode* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(const TreeNode* node) const;

    void Clear();
    // Inserts under `parent` (nullptr: the top level) at `row`, clamped to
    // the end. `utf8` must be valid UTF-8; it is copied.
    TreeNode* Insert(TreeNode* parent, int row, std::string_view utf8, int image);
    // A node's text as inserted, and as the view shows it.
    std::string_view Text(const TreeNode* node) const;
    QString DisplayText(const TreeNode* node) const;
    void SetImage(TreeNode* node, int image);
    void SetToolTip(TreeNode* node, const QString& text);
    // A new text for the node (the old bytes stay in the buffer unused).
    void SetText(TreeNode* node, std::string_view utf8);
    void SetIcons(std::vector<QIcon> icons);
    int Count() const { return static_cast<int>(m_count); }

    // Between BeginBatch and EndBatch nodes are added without telling the
    // view one by one; EndBatch resets it once. No event may be processed in
    // between (the view would draw from what it knew before).
    void BeginBatch();
    void EndBatch();
    bool InBatch() const { return m_batch; }

private:
    // Nodes per chunk: a chunk is allocated when the last one is full and
    // stays where it is until Clear.
    static constexpr std::size_t kChunkNodes = 1024;

    TreeNode m_top;
    std::vector<std::unique_ptr<TreeNode[]>> m_chunks;
    std::size_t m_count = 0;
    std::string m_text; // the texts of all nodes, one after another
    std::vector<QIcon> m_icons;
    bool m_batch = false;
};

} // namespace app
