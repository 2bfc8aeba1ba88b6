/*
 * Maps the views' symbol names to SVG files of the Adwaita icon theme and draws them as one-colour
 * Qt Quick items. iconFileForSymbol looks a name up in a static table and builds the full file
 * path. Each SymbolIcon setter stores its value, emits the matching signal and schedules a
 * repaint. paint renders the SVG into an offscreen image at the window's pixel ratio, then floods
 * the drawn shape with the item's colour.
 */
#include "ui/Symbols.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QQuickWindow>
#include <QSvgRenderer>
#include <QtMath>

namespace corvane::ui {

namespace {
const char* const kIconRoot = "/usr/share/icons/Adwaita/scalable/";

// Built once on the first call and shared by every lookup after it. Several names share one file;
// three map to the warning icon.
const QHash<QString, QString>& symbolTable() {
    static const QHash<QString, QString> table{
        {"externaldrive.connected.to.line.below", "devices/drive-harddisk-symbolic"},
        {"externaldrive.trianglebadge.exclamationmark", "status/dialog-warning-symbolic"},
        {"externaldrive.badge.minus", "actions/action-unavailable-symbolic"},
        {"eject", "actions/media-eject-symbolic"},
        {"arrow.clockwise", "actions/view-refresh-symbolic"},
        {"key", "status/dialog-password-symbolic"},
        {"minus.circle", "actions/list-remove-symbolic"},
        {"pause.circle", "actions/media-playback-pause-symbolic"},
        {"info.circle.fill", "status/dialog-information-symbolic"},
        {"exclamationmark.triangle.fill", "status/dialog-warning-symbolic"},
        {"exclamationmark.octagon.fill", "status/dialog-error-symbolic"},
        {"xmark", "ui/window-close-symbolic"},
        {"gear", "emblems/emblem-system-symbolic"},
        {"line.3.horizontal", "actions/open-menu-symbolic"},
        {"info", "actions/help-about-symbolic"},
        {"externaldrive.badge.plus", "devices/drive-multidisk-symbolic"},
        {"arrow.triangle.2.circlepath", "emblems/emblem-synchronizing-symbolic"},
        {"cup.and.saucer", "categories/emoji-food-symbolic"},
        {"externaldrive.fill.badge.wifi", "places/network-server-symbolic"},
        {"checkmark.shield.fill", "status/security-high-symbolic"},
        {"slider.horizontal.3", "categories/preferences-system-symbolic"},
        {"menubar.dock.rectangle", "devices/video-display-symbolic"},
        {"checklist", "actions/view-list-bullet-symbolic"},
        {"menubar.rectangle", "devices/computer-symbolic"},
        {"questionmark.circle", "status/dialog-question-symbolic"},
        {"network", "places/network-workgroup-symbolic"},
        {"checkmark", "actions/object-select-symbolic"},
        {"dot.radiowaves.left.and.right", "devices/network-wireless-symbolic"},
        {"circle.fill", "actions/media-record-symbolic"},
        {"hand.raised", "status/dialog-warning-symbolic"},
        {"square.grid.3x3", "actions/view-app-grid-symbolic"},
        {"circle.dotted", "ui/radio-symbolic"},
    };
    return table;
}
} // namespace

QString iconFileForSymbol(const QString& symbolName) {
    auto it = symbolTable().find(symbolName);
    if (it == symbolTable().end())
        return {};
    // For example "eject" gives kIconRoot followed by "actions/media-eject-symbolic.svg". An
    // unknown name returns an empty string, which known() and paint() both read as no artwork.
    return QString::fromLatin1(kIconRoot) + it.value() + ".svg";
}

SymbolIcon::SymbolIcon(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    // Gives a new item its implicit size from the default point size before any property is set.
    updateSize();
}

void SymbolIcon::setName(const QString& name) {
    // Each setter returns early on an equal value, so assigning the same value fires no signal and
    // no repaint.
    if (name_ == name)
        return;
    name_ = name;
    emit nameChanged();
    update();
}

void SymbolIcon::setColor(const QColor& color) {
    if (color_ == color)
        return;
    color_ = color;
    emit colorChanged();
    update();
}

void SymbolIcon::setPointSize(qreal size) {
    // Fuzzy comparison, so a size that differs only by rounding counts as unchanged.
    if (qFuzzyCompare(pointSize_, size))
        return;
    pointSize_ = size;
    // The implicit size is updated before the signal, so handlers of pointSizeChanged already see
    // the new size.
    updateSize();
    emit pointSizeChanged();
    update();
}

// The default point size of 13 gives an implicit size of 15.6 by 15.6.
void SymbolIcon::updateSize() {
    // A symbol set in text is about as tall as the font's cap height plus ascenders.
    setImplicitSize(pointSize_ * 1.2, pointSize_ * 1.2);
}

void SymbolIcon::paint(QPainter* painter) {
    QString file = iconFileForSymbol(name_);
    // The file's existence is checked on every paint; without the file the item stays transparent.
    if (file.isEmpty() || !QFile::exists(file))
        return;
    QSvgRenderer renderer(file);
    QSizeF box = boundingRect().size();
    qreal side = std::min(box.width(), box.height());
    // Centres a square in the item. For example, a 20 by 16 box gives side 16 and a target at (2,
    // 0).
    QRectF target((box.width() - side) / 2, (box.height() - side) / 2, side, side);
    // Draw the shape, then paint the colour through it.
    qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Sized in device pixels, rounded up, and tagged with the ratio so drawing in logical
    // coordinates fills it. For example, 15.6 logical pixels at ratio 2 give 32 pixels.
    QImage image(QSize(qCeil(box.width() * dpr), qCeil(box.height() * dpr)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    // Must start transparent, so that the fill below lands only where the SVG left coverage.
    image.fill(Qt::transparent);
    {
        QPainter shape(&image);
        shape.setRenderHint(QPainter::Antialiasing);
        renderer.render(&shape, target);
        // SourceIn keeps the colour only where the image already has alpha, scaled by it. The
        // SVG's own colours are replaced and its antialiased edges kept.
        shape.setCompositionMode(QPainter::CompositionMode_SourceIn);
        shape.fillRect(QRectF(QPointF(0, 0), box), color_);
    }
    // The shape painter's scope has ended by now, so it has finished with the image before the
    // image is drawn.
    painter->drawImage(QPointF(0, 0), image);
}

} // namespace corvane::ui
