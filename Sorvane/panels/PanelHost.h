#pragma once
// What every panel and modal of the editor knows of the view it serves: its widget (screen, placement,
// lifetime), the document it edits with its session, and a redraw. Each family of panels widens it with
// the few operations it needs, deriving from it virtually, so the view that implements them all is one host.
#include <QPointer>
#include <QWidget>

#include <cassert>
#include <cstddef>
#include <memory>

namespace kestrilo {
class LayoutDoc;
class SorvaneApp;
}

namespace sorvane {

class PanelHost {
public:
    virtual ~PanelHost() = default;
    // The view's widget: panels open on its screen, place themselves by it and outlive it safely.
    virtual QWidget* hostWidget() = 0;
    virtual kestrilo::LayoutDoc& doc() const = 0;
    // The session whose document the view shows; it outlives the view.
    virtual const std::shared_ptr<kestrilo::SorvaneApp>& session() const = 0;
    // Redraws the page after the document changed under it.
    virtual void fullRefresh() = 0;
};

// A host held while its widget lives: gone (null) once the widget is destroyed, so a panel that outlives
// its view never calls into it.
template <typename Host>
class HostRef {
public:
    HostRef() = default;
    HostRef(Host* host) { reset(host); }  // NOLINT: implicit, as a pointer would be
    HostRef& operator=(Host* host) {
        reset(host);
        return *this;
    }
    HostRef& operator=(std::nullptr_t) {
        reset(nullptr);
        return *this;
    }
    Host* get() const { return widget_ ? host_ : nullptr; }
    Host* operator->() const {
        assert(get() && "HostRef: the host is gone");
        return get();
    }
    explicit operator bool() const { return get() != nullptr; }

private:
    void reset(Host* host) {
        host_ = host;
        widget_ = host ? host->hostWidget() : nullptr;
    }
    Host* host_ = nullptr;
    QPointer<QWidget> widget_;
};

}  // namespace sorvane
