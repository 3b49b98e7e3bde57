// The frames of an annotation surface: their serials, their timings once the GPU has finished them
// (a fence and a timer query per frame, looked at by the canvas in its own context), a frame of the
// canvas drawn at once, and the surface's list drawn off screen over its tile.
#include "gpu/AnnotRenderer.h"
#include "page/LayoutCanvas.h"
#include "page/LayoutSurfaces.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_4_3_Core>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <deque>

namespace sorvane {

namespace surface_frames {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Frames kept waiting for the GPU; older ones are given up (their timings are not needed).
constexpr size_t kMaxFramesInFlight = 8;

}  // namespace surface_frames

using surface_frames::Clock;
using surface_frames::kMaxFramesInFlight;
using surface_frames::msBetween;

// Frames wait oldest first, and completed holds the latest finished timing until it is taken.
struct AnnotSurface::FrameClock {
    struct InFlight {
        FrameTiming timing;
        const QOpenGLContext* context = nullptr;  // the query and the fence belong to it
        GLuint query = 0;
        GLsync fence = nullptr;
        Clock::time_point submitted;
    };
    std::deque<InFlight> inFlight;
    std::optional<FrameTiming> completed;

    // A zero query or null fence is skipped, so a frame given up before its fence was made can be
    // released too.
    static void release(GL& gl, InFlight& frame) {
        if (frame.context != QOpenGLContext::currentContext()) return;  // that context took them along
        if (frame.query) gl.glDeleteQueries(1, &frame.query);
        if (frame.fence) gl.glDeleteSync(frame.fence);
    }
};

// Runs drawFrame inside a timer query and queues the frame for pollFrameCompletion. A callback
// that returns false leaves no frame queued and uses up no serial.
bool AnnotSurface::timedDraw(GL& gl, const std::function<bool()>& drawFrame) {
    if (!frames_) frames_ = std::make_shared<FrameClock>();
    FrameClock::InFlight frame;
    frame.context = QOpenGLContext::currentContext();
    gl.glGenQueries(1, &frame.query);
    const Clock::time_point start = Clock::now();
    gl.glBeginQuery(GL_TIME_ELAPSED, frame.query);
    const bool drawn = drawFrame();
    gl.glEndQuery(GL_TIME_ELAPSED);
    if (!drawn) {
        FrameClock::release(gl, frame);
        return false;
    }
    // Made after the query ends, so a signalled fence means the timed commands are finished as
    // well.
    frame.fence = gl.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // The poll waits with no flush flag, so without this the fence might sit unsubmitted and never
    // signal.
    gl.glFlush();
    frame.submitted = Clock::now();
    frame.timing.frameSerial = nextFrameSerial++;
    // CPU time for the callback, the fence and the flush together.
    frame.timing.encodeMs = msBetween(start, frame.submitted);
    frame.timing.usedIndirectCommands = gpu_ && renderer().lastFrameUsedIndirect;
    frame.timing.indirectCommandCount = gpu_ ? renderer().lastFrameIndirectCount : 0;
    frames_->inFlight.push_back(frame);
    while (frames_->inFlight.size() > kMaxFramesInFlight) {
        FrameClock::release(gl, frames_->inFlight.front());
        frames_->inFlight.pop_front();
    }
    return true;
}

// Returns true while the oldest frame left is still with the GPU, which tells the canvas to look
// again.
bool AnnotSurface::pollFrameCompletion(GL& gl) {
    if (!frames_) return false;
    std::deque<FrameClock::InFlight>& frames = frames_->inFlight;
    const QOpenGLContext* current = QOpenGLContext::currentContext();
    while (!frames.empty()) {
        FrameClock::InFlight& frame = frames.front();
        if (frame.context != current || !frame.fence) {  // another context's (gone or not current), or no fence
            FrameClock::release(gl, frame);
            frames.pop_front();
            continue;
        }
        const GLenum state = gl.glClientWaitSync(frame.fence, 0, 0);
        // Frames finish in the order they were submitted, so the ones behind this need no look.
        if (state == GL_TIMEOUT_EXPIRED) break;
        if (state != GL_WAIT_FAILED) {
            // Measured up to this poll, not to the moment the fence signalled, so it includes the
            // wait between polls.
            frame.timing.totalSubmitToCompleteMs = msBetween(frame.submitted, Clock::now());
            GLint available = 0;
            gl.glGetQueryObjectiv(frame.query, GL_QUERY_RESULT_AVAILABLE, &available);
            GLuint64 nanoseconds = 0;
            if (available) gl.glGetQueryObjectui64v(frame.query, GL_QUERY_RESULT, &nanoseconds);
            // 2,500,000 ns gives 2.5 ms; a result not yet available gives 0.
            frame.timing.gpuMs = double(nanoseconds) / 1.0e6;
            // Each finished frame replaces the one before: of three found in one poll, the newest
            // timing stays.
            frames_->completed = frame.timing;
        }
        FrameClock::release(gl, frame);
        frames.pop_front();
    }
    return !frames.empty();
}

// Hands each timing out once; a second call before another frame finishes gets nullopt.
std::optional<AnnotSurface::FrameTiming> AnnotSurface::takeCompletedFrameTiming() {
    if (!frames_) return std::nullopt;
    std::optional<FrameTiming> taken = frames_->completed;
    frames_->completed.reset();
    return taken;
}

std::optional<std::vector<uint8_t>> AnnotSurface::renderOffscreenPixels(int width, int height, bool multisample,
                                                                       bool whiteBackground) {
    AnnotRenderer& gpuRenderer = renderer();
    gpuRenderer.setTileRegion({tileSize[0], tileSize[1]}, {tileOrigin[0], tileOrigin[1]});
    return gpuRenderer.renderOffscreenPixels(width, height, !whiteBackground, multisample ? 0 : 1);
}

bool LayoutCanvas::drawFrameNow() {
    if (!context() || !isValid()) return false;
    opening_ = Opening::ready;  // whole, at once
    makeCurrent();
    paintGL();
    doneCurrent();
    return true;
}

void LayoutCanvas::pollFrameTimings() {
    GL* gl = GpuDevice::currentGL();
    if (!gl) return;
    bool waiting = false;
    // The poll stands left of the || so that it runs for each surface, even once an earlier one is
    // waiting.
    for (int k = -1; AnnotSurface* surface = host_.stackSurface(k); ++k) waiting = surface->pollFrameCompletion(*gl) || waiting;
    if (!waiting || framePollScheduled_) return;
    framePollScheduled_ = true;
    // Bound to this, so Qt drops the call if the canvas is destroyed first. The flag is cleared
    // before polling, or the nested call could not schedule the next look.
    QTimer::singleShot(2, this, [this] {
        framePollScheduled_ = false;
        if (!context()) return;
        makeCurrent();
        pollFrameTimings();
        doneCurrent();
    });
}

}  // namespace sorvane
