#pragma once
// The colour and stencil attachments a layout canvas draws its page into, all at one sample count,
// resolved into the widget's own framebuffer at the end of the frame. Widget framebuffers have
// neither stencil nor samples, and asking Qt for them would make every GL widget pay. The set is
// re-made when the drawable size, the sample count or the context changes (a widget's context is
// replaced when it moves to another window); a set the driver cannot complete at that count is made
// at one sample instead, logged once.
#include "gpu/GpuDevice.h"
#include "gpu/OffscreenTarget.h"

#include <cstdint>
#include <optional>
#include <vector>

class QOpenGLContext;

namespace sorvane {

class AnnotCanvasTarget {
public:
    // The drawable size of a widget: ceil(logical size × device pixel ratio), at least 1.
    static int drawableSide(int logical, double devicePixelRatio);

    // Keeps or re-makes the set for width × height pixels at samples; false when no set can be made.
    // With the widget's context current.
    bool ensure(GL& gl, int width, int height, int samples);
    // Binds the set and sets the viewport to it.
    void bind();
    // Resolves the frame into framebuffer (the widget's default framebuffer), which stays bound: a
    // multisampled one by the resolve program (linked and drawn ahead at launch, where a driver's own
    // resolve builds its code in the frame that first needs it), else by a copy.
    void blitInto(uint32_t framebuffer);
    // Frames resolved by the program, and by the driver's copy.
    int64_t programResolves() const { return programResolves_; }
    int64_t driverResolves() const { return driverResolves_; }
    // The resolved frame as BGRA rows top first; none on a GL error (probes and tests).
    std::optional<std::vector<uint8_t>> readBGRA() { return target_ ? target_->readBGRA() : std::nullopt; }
    // Drops the attachments; call it with the widget's context current before that context goes
    // (QOpenGLContext::aboutToBeDestroyed of the widget's context).
    void release() { target_.reset(); }

    int samples() const { return target_ ? target_->samples() : 0; }
    int width() const { return target_ ? target_->width() : 0; }
    int height() const { return target_ ? target_->height() : 0; }
    int rebuilds() const { return rebuilds_; }

private:
    std::optional<OffscreenTarget> target_;
    QOpenGLContext* context_ = nullptr;
    int askedSamples_ = 0;
    int rebuilds_ = 0;
    int64_t programResolves_ = 0, driverResolves_ = 0;
};

}  // namespace sorvane
