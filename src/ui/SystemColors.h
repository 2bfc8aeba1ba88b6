#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace corvane::ui {

// The named system colours of the views, in one place. Follows the desktop's light or dark scheme
// (read from the application palette) unless a scheme is forced (renders and tests).
class SystemColors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY changed)
    Q_PROPERTY(QColor green READ green NOTIFY changed)
    Q_PROPERTY(QColor red READ red NOTIFY changed)
    Q_PROPERTY(QColor orange READ orange NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor blue READ blue NOTIFY changed)
    Q_PROPERTY(QColor indigo READ indigo NOTIFY changed)
    Q_PROPERTY(QColor teal READ teal NOTIFY changed)
    Q_PROPERTY(QColor purple READ purple NOTIFY changed)
    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY changed)
    Q_PROPERTY(QColor quaternaryFill READ quaternaryFill NOTIFY changed)
    Q_PROPERTY(QColor windowBackground READ windowBackground NOTIFY changed)
    Q_PROPERTY(QColor controlBackground READ controlBackground NOTIFY changed)
    Q_PROPERTY(QColor separator READ separator NOTIFY changed)

  public:
    explicit SystemColors(QObject* parent = nullptr);

    bool dark() const { return dark_; }
    void setDark(bool dark);

    QColor green() const { return dark_ ? QColor(48, 209, 88) : QColor(52, 199, 89); }
    QColor red() const { return dark_ ? QColor(255, 69, 58) : QColor(255, 59, 48); }
    QColor orange() const { return dark_ ? QColor(255, 159, 10) : QColor(255, 149, 0); }
    QColor accent() const { return dark_ ? QColor(10, 132, 255) : QColor(0, 122, 255); }
    QColor blue() const { return dark_ ? QColor(10, 132, 255) : QColor(0, 122, 255); }
    QColor indigo() const { return dark_ ? QColor(94, 92, 230) : QColor(88, 86, 214); }
    QColor teal() const { return dark_ ? QColor(64, 200, 224) : QColor(48, 176, 199); }
    QColor purple() const { return dark_ ? QColor(191, 90, 242) : QColor(175, 82, 222); }
    QColor primary() const { return dark_ ? QColor(255, 255, 255) : QColor(0, 0, 0); }
    QColor secondary() const { return dark_ ? QColor(255, 255, 255, 140) : QColor(0, 0, 0, 128); }
    QColor tertiary() const { return dark_ ? QColor(255, 255, 255, 64) : QColor(0, 0, 0, 66); }
    QColor quaternaryFill() const { return dark_ ? QColor(255, 255, 255, 13) : QColor(0, 0, 0, 13); }
    QColor windowBackground() const { return dark_ ? QColor(50, 50, 50) : QColor(236, 236, 236); }
    QColor controlBackground() const { return dark_ ? QColor(255, 255, 255, 38) : QColor(255, 255, 255); }
    QColor separator() const { return dark_ ? QColor(255, 255, 255, 38) : QColor(0, 0, 0, 38); }

  signals:
    void changed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool dark_ = false;
    bool forced_ = false;
};

} // namespace corvane::ui
