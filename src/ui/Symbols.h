#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace corvane::ui {

// The symbols the views name, each mapped to an icon of the freedesktop icon theme (Adwaita's
// symbolic icons). This table is the only place where a symbol name meets its artwork.
QString iconFileForSymbol(const QString& symbolName);

// A symbol drawn in one colour at a point size, like a system symbol in text.
class SymbolIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal pointSize READ pointSize WRITE setPointSize NOTIFY pointSizeChanged)
    // Whether the name has artwork (a missing one draws nothing).
    Q_PROPERTY(bool known READ known NOTIFY nameChanged)

  public:
    explicit SymbolIcon(QQuickItem* parent = nullptr);

    QString name() const { return name_; }
    void setName(const QString& name);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    qreal pointSize() const { return pointSize_; }
    void setPointSize(qreal size);
    bool known() const { return !iconFileForSymbol(name_).isEmpty(); }

    void paint(QPainter* painter) override;

  signals:
    void nameChanged();
    void colorChanged();
    void pointSizeChanged();

  private:
    void updateSize();
    QString name_;
    QColor color_ = Qt::black;
    qreal pointSize_ = 13;
};

} // namespace corvane::ui
