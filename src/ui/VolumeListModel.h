#pragma once

#include "model/MountedVolume.h"
#include "runtime/Clock.h"
#include "ui/VolumeItem.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <vector>

namespace corvane::ui {

// A list of volumes for the views, one row per volume identity in the source's order. On every
// change of the source the rows are brought up to date in place: a volume whose record changed keeps
// its row and its item (only the item notifies), new ones are inserted, gone ones removed and moved
// ones moved, so a row under a resting pointer is never rebuilt.
class VolumeListModel final : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the view context")
    Q_PROPERTY(int count READ count NOTIFY countsChanged)
    Q_PROPERTY(int mountedCount READ mountedCount NOTIFY countsChanged)

  public:
    enum Role { VolumeRole = Qt::UserRole + 1, IdRole };

    using Source = std::function<const std::vector<MountedVolume>&()>;
    VolumeListModel(Source source, const runtime::Clock& clock, QObject* parent = nullptr);
    ~VolumeListModel() override;

    // Follows the source; call on each of its change notifications.
    void sync();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(items_.size()); }
    // How many of the volumes are mounted (exclusion plays no part).
    int mountedCount() const;
    // The item of row `row`, for views and tests.
    Q_INVOKABLE corvane::ui::VolumeItem* at(int row) const;

  Q_SIGNALS:
    void countsChanged();

  private:
    // Removes rows `first` to `last` (none when `last` is before `first`).
    void dropRows(int first, int last);

    Source source_;
    const runtime::Clock& clock_;
    std::vector<std::unique_ptr<VolumeItem>> items_;
};

} // namespace corvane::ui
