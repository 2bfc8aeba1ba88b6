#include "ui/VolumeListModel.h"

#include <QSet>

#include <algorithm>

namespace corvane::ui {

VolumeListModel::VolumeListModel(Source source, const runtime::Clock& clock, QObject* parent)
    : QAbstractListModel(parent), source_(std::move(source)), clock_(clock) {
    sync();
}

VolumeListModel::~VolumeListModel() = default;

void VolumeListModel::dropRows(int first, int last) {
    if (first > last)
        return;
    // Each row's item lives until the row has gone: the views drop their delegates on the end of the
    // removal, and a delegate whose item died first runs its bindings once more on a null volume.
    beginRemoveRows({}, first, last);
    std::vector<std::unique_ptr<VolumeItem>> leaving(std::make_move_iterator(items_.begin() + first),
                                                     std::make_move_iterator(items_.begin() + last + 1));
    items_.erase(items_.begin() + first, items_.begin() + last + 1);
    endRemoveRows();
}

void VolumeListModel::sync() {
    const std::vector<MountedVolume>& volumes = source_();
    const int before = count();
    const int mountedBefore = mountedCount();

    // Rows whose volume is gone leave first, from the end so that the indexes stay valid.
    QSet<QUuid> ids;
    ids.reserve(static_cast<qsizetype>(volumes.size()));
    for (const auto& volume : volumes)
        ids.insert(volume.id);
    for (int row = count() - 1; row >= 0; --row) {
        if (!ids.contains(items_[row]->volume().id))
            dropRows(row, row);
    }
    // Then each position takes its volume: the row already showing it is moved there (or a new one
    // inserted), and its item takes the current record.
    for (int row = 0; row < static_cast<int>(volumes.size()); ++row) {
        const MountedVolume& volume = volumes[row];
        // Mostly the row shows its volume already; only a moved or new one is searched for.
        auto found = items_.begin() + row;
        if (found == items_.end() || (*found)->volume().id != volume.id)
            found = std::find_if(items_.begin() + row, items_.end(),
                                 [&](const auto& item) { return item->volume().id == volume.id; });
        if (found == items_.end()) {
            // Parented to the list, so that QML never takes the item over.
            beginInsertRows({}, row, row);
            items_.insert(items_.begin() + row, std::make_unique<VolumeItem>(volume, clock_, this));
            endInsertRows();
            continue;
        }
        const int from = static_cast<int>(found - items_.begin());
        if (from != row) {
            beginMoveRows({}, from, from, {}, row);
            auto item = std::move(*found);
            items_.erase(found);
            items_.insert(items_.begin() + row, std::move(item));
            endMoveRows();
        }
        items_[row]->setVolume(volume);
    }
    // Volumes that share an identity leave surplus rows at the end.
    dropRows(static_cast<int>(volumes.size()), count() - 1);
    if (count() != before || mountedCount() != mountedBefore)
        Q_EMIT countsChanged();
}

int VolumeListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant VolumeListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count())
        return {};
    VolumeItem* item = items_[index.row()].get();
    switch (role) {
    case VolumeRole:
        return QVariant::fromValue(item);
    case IdRole:
        return item->id();
    default:
        return {};
    }
}

QHash<int, QByteArray> VolumeListModel::roleNames() const {
    return {{VolumeRole, "volume"}, {IdRole, "volumeId"}};
}

int VolumeListModel::mountedCount() const {
    return static_cast<int>(
        std::count_if(items_.begin(), items_.end(), [](const auto& item) { return item->isMounted(); }));
}

VolumeItem* VolumeListModel::at(int row) const {
    return row >= 0 && row < count() ? items_[row].get() : nullptr;
}

} // namespace corvane::ui
