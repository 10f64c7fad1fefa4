/*
 * Feeds, draws and opens the rows of the folder list. Reset swaps in a whole new set of items, and
 * both data and the delegate then read that one vector. The delegate goes to it directly, because
 * level and open have no role in data. The name goes through DisplayName in both, so the text
 * painted and the text announced agree.
 */
#include "DirectoryListView.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>

#include "FolderListing.h"
#include "QtHandles.h"

// ---------------------------------------------------------------- model

int DirectoryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(items.size());
}

QVariant DirectoryModel::data(const QModelIndex& index, int role) const
{
    // An index that outlived a shorter list gives an empty value instead of a read past the end.
    if (!index.isValid() || index.row() >= static_cast<int>(items.size()))
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return QString::fromStdString(DisplayName(items[index.row()].text));
    return {};
}

// Items and chain change together between the begin and end calls, so views never read the new
// rows with the old chain length.
void DirectoryModel::Reset(std::vector<DirectoryItem> newItems, int chainLength)
{
    beginResetModel();
    items = std::move(newItems);
    chain = chainLength;
    endResetModel();
}

// ---------------------------------------------------------------- delegate

namespace {

const int IndentPerLevel = 8;

TPicture LoadPicture(const std::string& name)
{
    TPicture picture;
    picture.LoadFromResource(name);
    return picture;
}

} // namespace

// The view is the delegate's QObject parent and deletes it; the owner and the model are only
// borrowed and must outlive the painting.
DirectoryDelegate::DirectoryDelegate(const TControl* owner, const DirectoryModel* model, ControlListView* view)
    : QAbstractItemDelegate(view),
      owner_(owner),
      model_(model),
      view_(view)
{
}

void DirectoryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Both pictures are loaded at the first paint and shared by all delegates from then on.
    static const TPicture openFolder = LoadPicture("folder-open.png");
    static const TPicture closedFolder = LoadPicture("folder-closed.png");
    const DirectoryItem& item = model_->items[index.row()];
    const bool selected = option.state & QStyle::State_Selected;
    const QRect r = option.rect;
    painter->fillRect(r, ToQColor(selected ? clHighlight : owner_->Color()));
    // At level 2 with the row's left edge at 0, the picture starts at 0 + 1 + 2 * 8 = 17 and the
    // name at 17 + 19 = 36.
    const int x = r.left() + 1 + item.level * IndentPerLevel;
    const QPixmap& picture = PixmapOf(item.open ? openFolder : closedFolder, painter->device()->devicePixelRatioF());
    painter->drawPixmap(x, r.top() + (r.height() - 16) / 2, picture);
    painter->setFont(ToQFont(owner_->Font()));
    painter->setPen(ToQColor(selected ? clHighlightText : owner_->Font().Color));
    const QRect text(x + 19, r.top(), r.right() - x - 19, r.height());
    const QString name = QString::fromStdString(DisplayName(item.text));
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
    if ((option.state & QStyle::State_HasFocus) && view_->hasFocus()) {
        TCanvas canvas(ToHandle(painter));
        canvas.Font.Color = selected ? clHighlightText : owner_->Font().Color;
        // QRect::bottom() is top + height - 1, so the 1 added reaches the edge just below the row.
        canvas.DrawFocusRect(TRect{text.left() - 1, r.top(),
                                   text.left() + painter->fontMetrics().horizontalAdvance(name) + 2, r.bottom() + 1});
    }
}

QSize DirectoryDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return QSize(1, view_->RowHeight());
}

// ---------------------------------------------------------------- view

void DirectoryView::keyPressEvent(QKeyEvent* e)
{
    // With no handler set, Return falls through to the base class like other keys.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && opened) {
        CallHandler(opened);
        return;
    }
    ControlListView::keyPressEvent(e);
}
