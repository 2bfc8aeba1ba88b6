#pragma once

#include "support/KeyInput.h"
#include "ui/QmlSetup.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QVariantMap>
#include <QtPlugin>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace corvane::test {

// Loads a piece of QML with the app's module into an offscreen window, lays it out and renders it.
// Every item under `from`, through the item tree, depth first (a repeater's rows are items of its
// parent, not its QObject children).
inline std::vector<QQuickItem*> itemsUnder(QQuickItem* from) {
    std::vector<QQuickItem*> out;
    for (auto* child : from->childItems()) {
        out.push_back(child);
        auto below = itemsUnder(child);
        out.insert(out.end(), below.begin(), below.end());
    }
    return out;
}

class QmlHarness {
  public:
    QmlHarness() { ui::prepareEngine(engine_); }

    // `qml` is the source of a component whose root is an Item; `properties` are set before it is
    // completed. Fails the test on errors.
    QQuickItem* load(const QString& qml, const QVariantMap& properties = {}) {
        QQmlComponent component(&engine_);
        component.setData(qml.toUtf8(), QUrl(QStringLiteral("qrc:/test/View.qml")));
        if (!component.isReady()) {
            ADD_FAILURE() << "status " << component.status() << ": " << component.errorString().toStdString();
            return nullptr;
        }
        std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
        if (!object) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        root_.reset(qobject_cast<QQuickItem*>(object.release()));
        window_ = std::make_unique<QQuickWindow>();
        window_->setColor(QColor(236, 236, 236));
        root_->setParentItem(window_->contentItem());
        // An item whose size was not set reports its implicit size: only a size that differs from it
        // was given by the QML.
        fixedWidth_ = root_->width() > 0 && root_->width() != root_->implicitWidth();
        fixedHeight_ = root_->height() > 0 && root_->height() != root_->implicitHeight();
        resize();
        window_->show();
        return root_.get();
    }

    // Sizes the root to its implicit size (where the QML gave it none) and the window to the root.
    void resize() {
        qreal w = fixedWidth_ ? root_->width() : root_->implicitWidth();
        qreal h = fixedHeight_ ? root_->height() : root_->implicitHeight();
        root_->setSize(QSizeF(w, h));
        window_->resize(std::max(1, qCeil(w)), std::max(1, qCeil(h)));
    }

    // Layouts settle when the window is polished (a wrapped text grows taller once it knows its
    // width), so the window is sized and drawn until its size stops changing.
    QImage render() {
        QImage image;
        for (int pass = 0; pass < 4; ++pass) {
            QSize before = window_->size();
            resize();
            image = window_->grabWindow();
            resize();
            if (window_->size() == before && pass > 0)
                break;
        }
        return window_->grabWindow();
    }

    // Renders into the build tree's renders folder for people to look at; returns the image.
    QImage renderTo(const QString& name) {
        QImage image = render();
        QDir().mkpath(QStringLiteral("renders"));
        image.save(QStringLiteral("renders/") + name + QStringLiteral(".png"));
        return image;
    }

    // Makes the window the one that takes the keyboard (its items only get active focus then), within
    // a bound; whether it did.
    bool activate() {
        window_->requestActivate();
        return QTest::qWaitForWindowActive(window_.get());
    }
    // A key pressed and released in the window, as the keyboard sends it. (Sent here rather than
    // through QTest's key functions, which take the application for a QApplication when the widgets
    // are linked in.)
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
        QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
        QGuiApplication::sendEvent(window_.get(), &down);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
        QGuiApplication::sendEvent(window_.get(), &up);
    }

    // A key as the keyboard sends it, the window's shortcuts first (the window must be active).
    void type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        typeKey(window_.get(), key, modifiers);
    }

    template <class T = QQuickItem> T* find(const QString& objectName) const {
        return root_->findChild<T*>(objectName);
    }

    QQmlEngine& engine() { return engine_; }
    QQuickItem* root() const { return root_.get(); }
    // Every item of the loaded view, and the first with this object name.
    std::vector<QQuickItem*> items() const { return itemsUnder(root_.get()); }
    QQuickItem* find(const QString& name) const {
        for (auto* item : items())
            if (item->objectName() == name)
                return item;
        return nullptr;
    }

  private:
    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
    std::unique_ptr<QQuickItem> root_;
    bool fixedWidth_ = false;
    bool fixedHeight_ = false;
};

} // namespace corvane::test
