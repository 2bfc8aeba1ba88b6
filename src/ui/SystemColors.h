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
    Q_PROPERTY(QColor menuBackground READ menuBackground NOTIFY changed)
    Q_PROPERTY(QColor selection READ selection NOTIFY changed)
    Q_PROPERTY(QColor selectionText READ selectionText NOTIFY changed)

  public:
    explicit SystemColors(QObject* parent = nullptr);

    bool dark() const { return dark_; }
    void setDark(bool dark);

    // Chosen so that text in these colours reads at 4.5:1 or more on the window, the cards and the
    // controls (the tour's page tint under them included), and symbols, status dots and the focus ring
    // stand out at 3:1 or more, in either scheme.
    QColor green() const { return dark_ ? QColor(48, 209, 88) : QColor(0, 125, 45); }
    QColor red() const { return dark_ ? QColor(255, 160, 150) : QColor(185, 25, 25); }
    QColor orange() const { return dark_ ? QColor(255, 159, 10) : QColor(155, 68, 0); }
    QColor accent() const { return dark_ ? QColor(130, 190, 255) : QColor(0, 90, 200); }
    QColor blue() const { return dark_ ? QColor(130, 190, 255) : QColor(0, 90, 200); }
    QColor indigo() const { return dark_ ? QColor(150, 150, 255) : QColor(80, 70, 200); }
    QColor teal() const { return dark_ ? QColor(64, 200, 224) : QColor(0, 115, 135); }
    QColor purple() const { return dark_ ? QColor(205, 130, 245) : QColor(140, 60, 190); }
    QColor primary() const { return dark_ ? QColor(255, 255, 255) : QColor(0, 0, 0); }
    QColor secondary() const { return dark_ ? QColor(255, 255, 255, 200) : QColor(0, 0, 0, 160); }
    QColor tertiary() const { return dark_ ? QColor(255, 255, 255, 160) : QColor(0, 0, 0, 150); }
    QColor quaternaryFill() const { return dark_ ? QColor(255, 255, 255, 13) : QColor(0, 0, 0, 13); }
    QColor windowBackground() const { return dark_ ? QColor(50, 50, 50) : QColor(236, 236, 236); }
    QColor controlBackground() const { return dark_ ? QColor(255, 255, 255, 26) : QColor(255, 255, 255); }
    QColor separator() const { return dark_ ? QColor(255, 255, 255, 38) : QColor(0, 0, 0, 38); }
    // Menus and the lists pickers open: their surface, and the item the keyboard (or pointer) is on.
    QColor menuBackground() const { return dark_ ? QColor(40, 40, 40) : QColor(255, 255, 255); }
    QColor selection() const { return dark_ ? QColor(120, 180, 255) : QColor(0, 90, 200); }
    QColor selectionText() const { return dark_ ? QColor(0, 0, 0) : QColor(255, 255, 255); }

    // The fill to put white text or symbols on, for one of the colours above: the colour itself where
    // white reads on it at 4.5:1, else the colour darkened until it does. A tinted card's lighter top
    // (Qt.lighter by 1.12) counts too.
    Q_INVOKABLE QColor labelFill(const QColor& color) const;

  signals:
    void changed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool dark_ = false;
    bool forced_ = false;
};

} // namespace corvane::ui
