/* How long a program's GUI thread keeps events waiting, seen from outside as a user would feel it.
 *
 * Sends _NET_WM_PING to one of the program's top-level windows every few milliseconds (default 50) and
 * times each answer: a Qt program answers on its GUI thread, so the longest round trip is the longest
 * stretch the thread was busy (short of it by up to one interval: the first ping may come late in a
 * stall). Prints each stall longer than a threshold as it is seen and, at the end, the longest turn,
 * percentiles and a histogram.
 *
 *   gui_latency (--pid PID | --window ID | --name TEXT) [--for SECONDS] [--every MS] [--over MS]
 *               [--wait SECONDS] [--quiet]
 *
 *   --pid      a window whose _NET_WM_PID is PID (the first that answers pings)
 *   --name     a window whose title contains TEXT
 *   --for      stop after SECONDS (default: when interrupted, or the window goes away)
 *   --over     print each stall longer than MS as it is seen (default 100)
 *   --wait     how long to wait for the window to appear (default 30 s)
 *
 * Stops on SIGINT/SIGTERM (kill PID) too and prints its summary then. A ping still unanswered at the end
 * is reported as a turn of at least its age. Runs in a desktop session (DISPLAY from `desktop-session env`):
 *
 *   eval "$(desktop-session env)"; build/release/bench/gui_latency --pid "$(cat $D/app.pid)" --for 60
 *
 * Built by CMake (target gui_latency), or alone: cc -O2 -o gui_latency bench/tools/gui_latency.c -lxcb
 */
#include <xcb/xcb.h>

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define MAGIC 0x53a7e17cu

static volatile sig_atomic_t stopRequested = 0;
static void onSignal(int sig) { (void)sig; stopRequested = 1; }

static double nowMs(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static xcb_atom_t atom(xcb_connection_t *c, const char *name) {
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
    xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
    free(r);
    return a;
}

static xcb_get_property_reply_t *property(xcb_connection_t *c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
    return xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, type, 0, 1 << 20), NULL);
}

struct Atoms { xcb_atom_t clientList, pid, protocols, ping, name, utf8; };

static int windowMatches(xcb_connection_t *c, const struct Atoms *a, xcb_window_t w, long pid, const char *name) {
    int ok = 0;
    if (pid > 0) {
        xcb_get_property_reply_t *r = property(c, w, a->pid, XCB_ATOM_CARDINAL);
        ok = r && xcb_get_property_value_length(r) >= 4 && *(uint32_t *)xcb_get_property_value(r) == (uint32_t)pid;
        free(r);
    } else if (name) {
        xcb_get_property_reply_t *r = property(c, w, a->name, a->utf8);
        if (r && xcb_get_property_value_length(r) > 0) {
            int n = xcb_get_property_value_length(r);
            char *s = malloc((size_t)n + 1);
            memcpy(s, xcb_get_property_value(r), (size_t)n);
            s[n] = 0;
            ok = strstr(s, name) != NULL;
            free(s);
        }
        free(r);
    }
    if (!ok) return 0;
    /* Only a window that says it answers pings. */
    xcb_get_property_reply_t *r = property(c, w, a->protocols, XCB_ATOM_ATOM);
    int answers = 0;
    if (r) {
        const xcb_atom_t *v = xcb_get_property_value(r);
        for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i) answers |= v[i] == a->ping;
    }
    free(r);
    return answers;
}

static xcb_window_t findWindow(xcb_connection_t *c, xcb_window_t root, const struct Atoms *a, long pid, const char *name) {
    xcb_get_property_reply_t *r = property(c, root, a->clientList, XCB_ATOM_WINDOW);
    xcb_window_t found = XCB_WINDOW_NONE;
    if (r) {
        const xcb_window_t *v = xcb_get_property_value(r);
        for (int i = 0; i < xcb_get_property_value_length(r) / 4 && !found; ++i)
            if (windowMatches(c, a, v[i], pid, name)) found = v[i];
    }
    free(r);
    return found;
}

static int compareDoubles(const void *x, const void *y) {
    double a = *(const double *)x, b = *(const double *)y;
    return a < b ? -1 : a > b;
}

static void usage(void) {
    fprintf(stderr, "usage: gui_latency (--pid PID | --window ID | --name TEXT) [--for S] [--every MS] [--over MS] [--wait S] [--quiet]\n");
    exit(2);
}

int main(int argc, char **argv) {
    long pid = 0;
    xcb_window_t window = XCB_WINDOW_NONE;
    const char *name = NULL;
    double forS = 0, everyMs = 50, overMs = 100, waitS = 30;
    int quiet = 0;
    for (int i = 1; i < argc; ++i) {
        const char *o = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : NULL;
        if (!strcmp(o, "--quiet")) { quiet = 1; continue; }
        if (!v) usage();
        if (!strcmp(o, "--pid")) pid = strtol(v, NULL, 10);
        else if (!strcmp(o, "--window")) window = (xcb_window_t)strtoul(v, NULL, 0);
        else if (!strcmp(o, "--name")) name = v;
        else if (!strcmp(o, "--for")) forS = strtod(v, NULL);
        else if (!strcmp(o, "--every")) everyMs = strtod(v, NULL);
        else if (!strcmp(o, "--over")) overMs = strtod(v, NULL);
        else if (!strcmp(o, "--wait")) waitS = strtod(v, NULL);
        else usage();
        ++i;
    }
    if (!pid && !window && !name) usage();
    if (everyMs < 1) everyMs = 1;

    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(NULL, &screenNumber);
    if (xcb_connection_has_error(c)) { fprintf(stderr, "gui_latency: cannot open the display (DISPLAY unset?)\n"); return 2; }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
    xcb_window_t root = it.data->root;
    struct Atoms a = {atom(c, "_NET_CLIENT_LIST"), atom(c, "_NET_WM_PID"), atom(c, "WM_PROTOCOLS"),
                      atom(c, "_NET_WM_PING"), atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING")};

    signal(SIGINT, onSignal);
    signal(SIGTERM, onSignal);
    if (!window) {
        double giveUp = nowMs() + waitS * 1e3;
        while (!(window = findWindow(c, root, &a, pid, name)) && nowMs() < giveUp && !stopRequested) {
            struct timespec pause = {0, 100 * 1000 * 1000};
            nanosleep(&pause, NULL);
        }
        if (!window) { fprintf(stderr, "gui_latency: no window of that program answers pings\n"); return 2; }
    }
    /* The answers come to the root window, sent to those selecting structure or substructure events there
       (Qt sends to the first, the protocol names the second). */
    uint32_t rootMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &rootMask);
    uint32_t windowMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &windowMask);
    xcb_flush(c);
    if (!quiet) fprintf(stderr, "gui_latency: pinging window 0x%x every %.0f ms\n", window, everyMs);

    size_t capacity = 1 << 16, sent = 0, answered = 0;
    double *sentAt = malloc(capacity * sizeof *sentAt);
    double *turn = malloc(capacity * sizeof *turn);
    double start = nowMs(), nextPing = start, longest = 0, longestAt = 0, lastStallAnswered = 0;
    size_t stalls = 0;
    int gone = 0;
    while (!stopRequested && !gone && (forS <= 0 || nowMs() - start < forS * 1e3)) {
        double now = nowMs();
        if (now >= nextPing) {
            if (sent == capacity) {
                capacity *= 2;
                sentAt = realloc(sentAt, capacity * sizeof *sentAt);
                turn = realloc(turn, capacity * sizeof *turn);
            }
            xcb_client_message_event_t ev;
            memset(&ev, 0, sizeof ev);
            ev.response_type = XCB_CLIENT_MESSAGE;
            ev.format = 32;
            ev.window = window;
            ev.type = a.protocols;
            ev.data.data32[0] = a.ping;
            ev.data.data32[1] = (uint32_t)sent; /* the "timestamp": given back as it was sent */
            ev.data.data32[2] = window;
            ev.data.data32[3] = MAGIC;
            sentAt[sent] = now;
            turn[sent] = -1;
            ++sent;
            xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, (const char *)&ev);
            xcb_flush(c);
            nextPing += everyMs;
            if (nextPing < now) nextPing = now + everyMs;
        }
        struct pollfd pfd = {xcb_get_file_descriptor(c), POLLIN, 0};
        int timeout = (int)(nextPing - nowMs());
        if (timeout > 0 && poll(&pfd, 1, timeout) < 0 && errno != EINTR) break;
        xcb_generic_event_t *e;
        while ((e = xcb_poll_for_event(c))) {
            uint8_t type = e->response_type & 0x7f;
            if (type == XCB_CLIENT_MESSAGE) {
                xcb_client_message_event_t *m = (xcb_client_message_event_t *)e;
                uint32_t seq = m->data.data32[1];
                if (m->window == root && m->type == a.protocols && m->data.data32[0] == a.ping &&
                    m->data.data32[3] == MAGIC && seq < sent && turn[seq] < 0) {
                    double t = nowMs(), rt = t - sentAt[seq];
                    turn[seq] = rt;
                    ++answered;
                    if (rt > longest) { longest = rt; longestAt = sentAt[seq] - start; }
                    /* One line per stall: the pings queued behind its first are the same stall. */
                    if (rt > overMs && sentAt[seq] >= lastStallAnswered) {
                        ++stalls;
                        lastStallAnswered = t;
                        if (!quiet) printf("turn of %.0f ms at %.2f s\n", rt, (sentAt[seq] - start) / 1e3), fflush(stdout);
                    }
                }
            } else if (type == XCB_DESTROY_NOTIFY && ((xcb_destroy_notify_event_t *)e)->window == window) {
                gone = 1;
            }
            free(e);
        }
        if (xcb_connection_has_error(c)) break;
    }

    /* An unanswered ping is a turn still going on: at least as long as it has waited. */
    double end = nowMs();
    size_t pending = 0;
    double pendingLongest = 0;
    for (size_t i = 0; i < sent; ++i)
        if (turn[i] < 0 && !gone) {
            ++pending;
            if (end - sentAt[i] > pendingLongest) pendingLongest = end - sentAt[i];
        }

    double *sorted = malloc((answered ? answered : 1) * sizeof *sorted);
    size_t n = 0;
    for (size_t i = 0; i < sent; ++i)
        if (turn[i] >= 0) sorted[n++] = turn[i];
    qsort(sorted, n, sizeof *sorted, compareDoubles);
    printf("pings %zu, answered %zu over %.1f s; turns over %.0f ms: %zu\n", sent, answered, (end - start) / 1e3, overMs,
           stalls);
    if (n) {
        printf("longest turn %.1f ms (ping sent at %.2f s); median %.1f ms, p99 %.1f ms\n", longest, longestAt / 1e3,
               sorted[n / 2], sorted[(size_t)((n - 1) * 0.99)]);
        static const double edges[] = {5, 10, 25, 50, 100, 200, 500, 1000, 5000};
        const size_t edgeCount = sizeof edges / sizeof edges[0];
        size_t counts[sizeof edges / sizeof edges[0] + 1] = {0};
        for (size_t i = 0; i < n; ++i) {
            size_t b = 0;
            while (b < edgeCount && sorted[i] >= edges[b]) ++b;
            ++counts[b];
        }
        for (size_t b = 0; b <= edgeCount; ++b) {
            if (!counts[b]) continue;
            if (b == 0) printf("  < %4.0f ms  %zu\n", edges[0], counts[b]);
            else if (b == edgeCount) printf("  >= %4.0f ms %zu\n", edges[b - 1], counts[b]);
            else printf("  %4.0f-%4.0f ms %zu\n", edges[b - 1], edges[b], counts[b]);
        }
    }
    if (pending) printf("still unanswered at the end: %zu, the oldest for %.0f ms\n", pending, pendingLongest);
    if (gone) printf("the window went away\n");
    xcb_disconnect(c);
    return 0;
}
