"""The show in headless Chromium in real time against the native headless show, measured in the same run.

usage: web_bench.py DEMO FRAME_CLOCK_LIB DATA_DIR PAGE_DIR [RUNS]

Each run times every frame from the moment it was shown to the next one (the last to the end of the show),
natively through the preloaded frame clock, on the page through its frame times. Per frame the median of
the runs is compared; the whole length is first frame to exit. Last, both shows run once side by side, so
that whatever else the machine does falls on both alike: the native program's start to exit against the
page's first frame to exit.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests'))
from browser import Browser, Server  # noqa: E402

SHOW_FRAMES = 1950
# What the web show may cost more than the native one: its whole length, and any one frame in ms.
LENGTH_MARGIN = 0.05
FRAME_MARGIN_MS = 10.0


def native_run(demo, clock_lib, data):
    """Frame times and the quit, in ms, of one headless show of the real program."""
    with tempfile.NamedTemporaryFile(prefix='frame-clock-', suffix='.log') as log:
        env = dict(os.environ, SDL_VIDEODRIVER='dummy', SDL_AUDIODRIVER='dummy', LD_PRELOAD=clock_lib,
                   FRAME_CLOCK_LOG=log.name)
        status = subprocess.run([demo], cwd=data, env=env, stdout=subprocess.DEVNULL).returncode
        if status != 255:
            raise RuntimeError('the native show ended with status %d' % status)
        with open(log.name) as f:
            lines = [line.split() for line in f]
    flips = [float(t) * 1e3 for kind, t in lines if kind == 'flip']
    quit_time = [float(t) * 1e3 for kind, t in lines if kind == 'quit'][0]
    # SDL's own flip at the video mode comes first; the show's are the last 1950.
    return flips[-SHOW_FRAMES:], quit_time


def web_run(url):
    """Frame times and the exit, in ms, of one show on the page, in real time."""
    with Browser(url) as page:
        page.wait("document.body.dataset.state == 'ended'", timeout=120, poll=0.5)
        status = page.eval('document.body.dataset.status')
        if status != '255':
            raise RuntimeError('the web show ended with status %s' % status)
        return page.eval('showPage.frameTimes()'), page.eval('showPage.endTime()')


def side_by_side(demo, data, url):
    """The whole length, in s, of the native show (start to exit) and the page's (first frame to exit), run
    at the same time."""
    env = dict(os.environ, SDL_VIDEODRIVER='dummy', SDL_AUDIODRIVER='dummy')
    started = time.monotonic()
    native = subprocess.Popen([demo], cwd=data, env=env, stdout=subprocess.DEVNULL)
    exited = []
    watch = threading.Thread(target=lambda: exited.append((native.wait(), time.monotonic())))
    watch.start()
    try:
        with Browser(url) as page:
            page.wait("document.body.dataset.state == 'ended'", timeout=120, poll=0.5)
            web = (page.eval('showPage.endTime()') - page.eval('showPage.frameTimes()[0]')) / 1e3
    finally:
        watch.join(timeout=120)
        if native.poll() is None:
            native.kill()
        watch.join()
    status, ended = exited[0]
    if status != 255:
        raise RuntimeError('the native show ended with status %d' % status)
    return ended - started, web


def intervals(times, end):
    """How long every frame stood, in ms: to the next frame, the last one to the end."""
    if len(times) != SHOW_FRAMES:
        raise RuntimeError('%d frames shown, not %d' % (len(times), SHOW_FRAMES))
    return [b - a for a, b in zip(times, times[1:] + [end])]


def main():
    demo, clock_lib, data, page_dir = (os.path.abspath(a) for a in sys.argv[1:5])
    runs = int(sys.argv[5]) if len(sys.argv) > 5 else 3
    native, web = [], []
    with Server(page_dir) as server:
        for run in range(runs):
            # Alternating, so that whatever else the machine does falls on both alike.
            native.append(intervals(*native_run(demo, clock_lib, data)))
            web.append(intervals(*web_run(server.url)))
            print('run %d: native %.3f s, web %.3f s' % (run + 1, sum(native[-1]) / 1e3, sum(web[-1]) / 1e3))

    native_frames = [statistics.median(f) for f in zip(*native)]
    web_frames = [statistics.median(f) for f in zip(*web)]
    native_length = statistics.median(sum(r) for r in native) / 1e3
    web_length = statistics.median(sum(r) for r in web) / 1e3
    over = [w - n for w, n in zip(web_frames, native_frames)]
    worst = max(range(SHOW_FRAMES), key=lambda i: over[i])
    length_ratio = web_length / native_length - 1

    print('whole show, median of %d: native %.3f s, web %.3f s, web %+.1f %% (limit %+.0f %%)'
          % (runs, native_length, web_length, 100 * length_ratio, 100 * LENGTH_MARGIN))
    print('frame time, median frame: native %.2f ms, web %.2f ms'
          % (statistics.median(native_frames), statistics.median(web_frames)))
    print('frame time, slowest frame: native %.2f ms, web %.2f ms'
          % (max(native_frames), max(web_frames)))
    print('web frame over native, worst: %+.2f ms at frame %d (limit %+.0f ms)'
          % (over[worst], worst, FRAME_MARGIN_MS))
    with Server(page_dir) as server:
        native_side, web_side = side_by_side(demo, data, server.url)
    print('whole show, side by side: native %.3f s, web %.3f s, web %+.1f %%'
          % (native_side, web_side, 100 * (web_side / native_side - 1)))
    ok = abs(length_ratio) <= LENGTH_MARGIN and over[worst] <= FRAME_MARGIN_MS
    print('within the targets' if ok else 'OUTSIDE the targets')
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
