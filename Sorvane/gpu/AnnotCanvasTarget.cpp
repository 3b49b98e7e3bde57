/*
 * Keeps one offscreen set for a canvas and moves the finished frame into the widget's framebuffer.
 * A frame calls ensure, then bind, draws its page, and ends with blitInto; after a failed ensure
 * the last two do nothing.
 */
#include "gpu/AnnotCanvasTarget.h"

#include "gpu/GLPlotPipelines.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_4_3_Core>

#include <algorithm>
#include <cmath>

namespace sorvane {

int AnnotCanvasTarget::drawableSide(int logical, double devicePixelRatio) {
    // A ratio that is zero, negative or not finite counts as 1. A side of 333 at 1.5 gives 499.5,
    // so 500; a side of 0 gives 1.
    const double dpr = std::isfinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    return int(std::clamp(std::ceil(double(logical) * dpr), 1.0, 1e9));
}

bool AnnotCanvasTarget::ensure(GL& gl, int width, int height, int samples) {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    // Compares the count asked for, not the one obtained: a set that fell back to one sample would
    // otherwise be re-made each frame.
    if (target_ && context == context_ && target_->width() == width && target_->height() == height &&
        askedSamples_ == samples)
        return true;
    // Framebuffers belong to their context: names of another are never deleted from this one.
    if (target_ && context != context_) target_->abandonFramebuffers(gl);
    target_.reset();
    context_ = context;
    askedSamples_ = samples;
    if (std::optional<OffscreenTarget> made = OffscreenTarget::make(gl, width, height, samples, true)) target_.emplace(std::move(*made));
    ++rebuilds_;
    return target_.has_value();
}

void AnnotCanvasTarget::bind() {
    if (target_) target_->bind();
}

void AnnotCanvasTarget::blitInto(uint32_t framebuffer) {
    if (!target_) return;
    GL* gl = GpuDevice::currentGL();
    const GLPlotPipelines& pipelines = GLPlotPipelines::shared();
    ContextObjects* objects = gl ? ContextObjects::current(*gl) : nullptr;
    if (target_->sampledColour() && objects && pipelines.resolvePipeline) {
        gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        drawResolve(*gl, *objects, *pipelines.resolvePipeline, target_->sampledColour(), target_->samples(),
                    target_->width(), target_->height());
        gl->glBindVertexArray(0);
        gl->glUseProgram(0);
        // The next frame draws it whole.
        target_->bind();
        // Invalidation acts on the bound framebuffer, so the target is bound just before it and
        // the widget's again after.
        const GLenum attachments[2] = {GL_COLOR_ATTACHMENT0, GL_STENCIL_ATTACHMENT};
        gl->glInvalidateFramebuffer(GL_FRAMEBUFFER, 2, attachments);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        ++programResolves_;
        return;
    }
    target_->copyColourTo(framebuffer, true);  // the next frame draws it whole
    ++driverResolves_;
}

}  // namespace sorvane
