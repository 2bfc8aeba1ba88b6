#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace corvane::ui {

// A plain item that knows, as a control does, whether its focus came from the keyboard. The base of
// a pressable that has to be a plain item: the toolkit reads a control by its type, whatever role it
// is given, while a plain item keeps the role it is given.
class FocusItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // Focus that came from the keyboard (Tab, Backtab, a shortcut): the focus the ring shows.
    Q_PROPERTY(bool visualFocus READ visualFocus NOTIFY visualFocusChanged)

  public:
    explicit FocusItem(QQuickItem* parent = nullptr);

    bool visualFocus() const { return visualFocus_; }

  signals:
    void visualFocusChanged();

  protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void setVisualFocus(bool shown);

    bool visualFocus_ = false;
};

} // namespace corvane::ui
