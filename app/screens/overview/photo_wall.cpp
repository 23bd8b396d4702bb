#include "screens/overview/photo_wall.h"

#include "core/overview.h"
#include "platform/error.h"
#include "screens/frame/shell.h"
#include "screens/reports/report_screens.h"
#include "screens/widgets/activating_views.h"
#include "screens/widgets/theme.h"
#include "storage/store.h"

#include <QAbstractListModel>
#include <QListView>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

namespace saku {

namespace {

class PhotoWallModel : public QAbstractListModel {
public:
    PhotoWallModel(const Store& store, std::vector<WallPhoto> photos, QObject* parent)
        : QAbstractListModel(parent),
          store_(store),
          photos_(std::move(photos)),
          files_(photos_.size()),
          resolved_(photos_.size(), false) {}

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(photos_.size()); }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= int(photos_.size())) return {};
        const size_t row = size_t(index.row());
        const WallPhoto& p = photos_[row];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole: return p.caption();
        case Qt::AccessibleTextRole: return p.caption() + QLatin1Char(' ') + p.shownDescription();
        case photoDescriptionRole: return p.shownDescription();
        case photoReportIdRole: return p.reportId;
        case photoFileRole: return file(row);
        case photoPathRole: return p.path;
        default: return {};
        }
    }

private:
    // This computer's file, named when first shown (the thumbnail cache's
    // workers fetch it when it is not here yet); empty for a path outside
    // the data directory.
    QString file(size_t row) const {
        if (!resolved_[row]) {
            try {
                files_[row] = store_.localPhotoFile(photos_[row].path);
            } catch (const Error&) {
                files_[row].clear();
            }
            resolved_[row] = true;
        }
        return files_[row];
    }

    const Store& store_;
    std::vector<WallPhoto> photos_;
    mutable std::vector<QString> files_;
    mutable std::vector<bool> resolved_;
};

// As many columns as fit with tiles at most 240 wide; a click, or Enter on
// the tile that has the focus, opens it.
class PhotoWallView : public ActivatingListView {
public:
    explicit PhotoWallView(PhotoTileDelegate* delegate) : delegate_(delegate) {
        setObjectName(QStringLiteral("photoWall"));
        setViewMode(QListView::ListMode);
        setFlow(QListView::LeftToRight);
        setWrapping(true);
        setResizeMode(QListView::Adjust);
        setMovement(QListView::Static);
        setUniformItemSizes(true);
        setSelectionMode(QAbstractItemView::NoSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFrameShape(QFrame::NoFrame);
        setMouseTracking(true);
        setCursor(Qt::PointingHandCursor);
        setItemDelegate(delegate_);
        viewport()->setAutoFillBackground(false);
        setStyleSheet(theme::transparentListStyle());
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        // The width the list lays its items out in: it keeps room for a
        // scroll bar that may appear.
        const int scrollBar = verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
                                  ? 0
                                  : style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
        const int width = std::max(1, maximumViewportSize().width() - scrollBar);
        const int columns = std::max(1, int(std::ceil(double(width) / double(kWallTileMax + kWallTileGap))));
        // A row ends where the last cell would pass the last pixel.
        const int cell = std::max(kWallTileGap + 1, (width - 1) / columns);
        if (cell != gridSize().width()) {
            delegate_->setCell(cell);
            setGridSize(QSize(cell, cell));
        }
        ActivatingListView::resizeEvent(event);
    }

private:
    PhotoTileDelegate* delegate_;
};

}  // namespace

// ---- screen ----

QWidget* buildPhotoWall(ShellContext& ctx) {
    ThumbnailCache& cache = ThumbnailCache::of(ctx.window(), ctx.store());
    // A file that could not be read may have arrived since (a restore).
    cache.forgetMissing();

    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("photos"));
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);

    ShellContext* context = &ctx;
    auto* delegate = new PhotoTileDelegate(cache, PhotoTileDelegate::Look::card, root);
    auto* view = new PhotoWallView(delegate);
    QObject::connect(view, &ActivatingListView::opened, view, [context](const QModelIndex& index) {
        const QString id = index.data(photoReportIdRole).toString();
        // Opened from the event loop, so this wall may be rebuilt meanwhile.
        context->afterThisEvent([context, id] { showReportDetail(*context, id); });
    });
    view->setParent(root);
    view->setModel(new PhotoWallModel(ctx.store(), photoWall(ctx.store().data), view));
    repaintTilesWhenReady(cache, view);
    layout->addWidget(view);
    return root;
}

}  // namespace saku
