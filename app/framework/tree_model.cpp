/*
 * Maps between Qt's indexes and tree nodes: each index carries its node's address, and each node
 * knows its parent and its row, so both directions work without a search. Insert takes nodes from
 * fixed-size chunks and appends their text to one shared buffer, of which a node keeps only offset
 * and length. Every change is announced to the view at once, unless a batch is open; then the
 * single reset around the batch covers them all. Node pointers hold until Clear, which frees the
 * chunks.
 */
#include "app/framework/tree_model.h"

namespace app {

TreeModel::TreeModel(QObject* parent) : QAbstractItemModel(parent) {}

TreeNode* TreeModel::NodeOf(const QModelIndex& index) const
{
    // An index from another model, such as a proxy placed in front of this one, carries a pointer
    // that is not a TreeNode here, so it is refused before the cast.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<TreeNode*>(index.internalPointer());
}

QModelIndex TreeModel::IndexOf(const TreeNode* node) const
{
    // The top node has no index of its own: Qt stands for the root with an invalid one. So
    // parent() of a top-level node comes out invalid too, as views expect.
    if (!node || node == &m_top)
        return {};
    return createIndex(node->row, 0, const_cast<TreeNode*>(node));
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    // An invalid parent means the top level, while a valid one that NodeOf refuses gives no
    // container and thus no index.
    const TreeNode* container = parent.isValid() ? NodeOf(parent) : &m_top;
    if (!container || row >= static_cast<int>(container->children.size()))
        return {};
    return createIndex(row, 0, container->children[static_cast<std::size_t>(row)]);
}

QModelIndex TreeModel::parent(const QModelIndex& child) const
{
    const TreeNode* node = NodeOf(child);
    return node ? IndexOf(node->parent) : QModelIndex();
}

int TreeModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return static_cast<int>(m_top.children.size());
    // By Qt's convention only column 0 has children.
    if (parent.column() != 0)
        return 0;
    const TreeNode* node = NodeOf(parent);
    return node ? static_cast<int>(node->children.size()) : 0;
}

int TreeModel::columnCount(const QModelIndex& /*parent*/) const { return 1; }

QVariant TreeModel::data(const QModelIndex& index, int role) const
{
    const TreeNode* node = NodeOf(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return DisplayText(node);
    case Qt::ToolTipRole:
        return node->toolTip.isEmpty() ? QVariant() : QVariant(node->toolTip);
    case Qt::DecorationRole:
        // Draws the image last set with SetImage, while kImageRole below keeps answering with the
        // one given at insertion. Callers that tell nodes apart by it are not misled when the
        // drawn icon changes.
        if (node->shownImage >= 0 && node->shownImage < static_cast<int>(m_icons.size()))
            return m_icons[static_cast<std::size_t>(node->shownImage)];
        return {};
    case kImageRole:
        return node->image;
    default:
        return {};
    }
}

Qt::ItemFlags TreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
}

void TreeModel::Clear()
{
    // Inside a batch BeginBatch has already started a reset, and a second one must not be nested
    // in it.
    if (!m_batch)
        beginResetModel();
    // The child pointers go before the chunks they point into. Any TreeNode pointer or index a
    // caller still holds is dangling after this.
    m_top.children.clear();
    m_chunks.clear();
    m_count = 0;
    // The buffer keeps its room for the next filling.
    m_text.clear();
    if (!m_batch)
        endResetModel();
}

std::string_view TreeModel::Text(const TreeNode* node) const
{
    if (!node || node == &m_top)
        return {};
    // The view points into the shared buffer, so the next Insert, SetText or Clear may invalidate
    // it. Copy it to keep it longer.
    return std::string_view(m_text).substr(node->textAt, node->textSize);
}

QString TreeModel::DisplayText(const TreeNode* node) const
{
    const std::string_view text = Text(node);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

TreeNode* TreeModel::Insert(TreeNode* parent, int row, std::string_view utf8, int image)
{
    TreeNode* container = parent ? parent : &m_top;
    const int count = static_cast<int>(container->children.size());
    if (row < 0 || row > count)
        row = count;
    if (!m_batch)
        beginInsertRows(IndexOf(container), row, row);
    // True when all chunks are full, and also at the very start (0 == 0). With 1024 nodes stored,
    // a second chunk is added and the new node takes slot 1024 % 1024 = 0 of it. Existing chunks
    // don't move when the vector of pointers grows.
    if (m_count == m_chunks.size() * kChunkNodes)
        m_chunks.push_back(std::make_unique<TreeNode[]>(kChunkNodes));
    TreeNode& node = m_chunks.back()[m_count % kChunkNodes];
    ++m_count;
    node.textAt = m_text.size();
    node.textSize = utf8.size();
    m_text.append(utf8);
    node.parent = container;
    node.image = image;
    node.shownImage = image;
    container->children.insert(container->children.begin() + row, &node);
    // Nodes from the insertion point on get their new row, which IndexOf relies on. Here count is
    // still the old size, hence <=: inserting at 1 among 3 children renumbers 1, 2 and 3.
    // Appending touches only the new node.
    for (int i = row; i <= count; ++i)
        container->children[static_cast<std::size_t>(i)]->row = i;
    if (!m_batch)
        endInsertRows();
    return &node;
}

void TreeModel::SetImage(TreeNode* node, int image)
{
    if (!node)
        return;
    node->shownImage = image;
    if (!m_batch) {
        const QModelIndex at = IndexOf(node);
        emit dataChanged(at, at, {Qt::DecorationRole});
    }
}

void TreeModel::SetText(TreeNode* node, std::string_view utf8)
{
    if (!node)
        return;
    // The new text goes to the end of the buffer, so the offsets of other nodes stay right.
    // Repeated changes make the buffer grow until Clear.
    node->textAt = m_text.size();
    node->textSize = utf8.size();
    m_text.append(utf8);
    if (!m_batch) {
        const QModelIndex at = IndexOf(node);
        emit dataChanged(at, at, {Qt::DisplayRole});
    }
}

void TreeModel::SetToolTip(TreeNode* node, const QString& text)
{
    if (!node)
        return;
    node->toolTip = text;
    if (!m_batch) {
        const QModelIndex at = IndexOf(node);
        emit dataChanged(at, at, {Qt::ToolTipRole});
    }
}

void TreeModel::SetIcons(std::vector<QIcon> icons)
{
    m_icons = std::move(icons);
    // In a batch the reset in EndBatch redraws everything anyway.
    if (m_batch || m_top.children.empty())
        return;
    // Every node may draw another image now. A layout change (rather than a
    // reset) makes the view draw again and keeps what is expanded.
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}

void TreeModel::BeginBatch()
{
    // Batches don't nest: a second BeginBatch does nothing, and the first EndBatch closes the
    // batch.
    if (m_batch)
        return;
    beginResetModel();
    m_batch = true;
}

void TreeModel::EndBatch()
{
    if (!m_batch)
        return;
    // Cleared before the reset ends, because slots run by endResetModel may change the tree, and
    // those changes must be announced again.
    m_batch = false;
    endResetModel();
}

} // namespace app
