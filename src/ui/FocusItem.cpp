#include "ui/FocusItem.h"

#include <QFocusEvent>

namespace corvane::ui {

namespace {
bool fromKeyboard(Qt::FocusReason reason) {
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
           reason == Qt::ShortcutFocusReason;
}
} // namespace

FocusItem::FocusItem(QQuickItem* parent) : QQuickItem(parent) {}

void FocusItem::focusInEvent(QFocusEvent* event) {
    // Focus given back when a menu of its own closes keeps the way it first came.
    if (event->reason() != Qt::PopupFocusReason)
        setVisualFocus(fromKeyboard(event->reason()));
    QQuickItem::focusInEvent(event);
}

void FocusItem::focusOutEvent(QFocusEvent* event) {
    if (event->reason() != Qt::PopupFocusReason)
        setVisualFocus(false);
    QQuickItem::focusOutEvent(event);
}

void FocusItem::setVisualFocus(bool shown) {
    if (visualFocus_ == shown)
        return;
    visualFocus_ = shown;
    emit visualFocusChanged();
}

} // namespace corvane::ui
