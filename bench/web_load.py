"""How soon the web page is ready to start, and how soon its first frame follows the click, in headless
Chromium: on the desktop as it is, and on the mobile profile of web performance audits (1.6 Mbit/s down,
750 kbit/s up, 150 ms round trip, the CPU slowed 4 times, through DevTools' network and CPU throttling).

usage: web_load.py PAGE_DIR [RUNS]

The page is served as a host that sends the gzip copies serves it, to a browser with an empty cache. Ready is
the time from the start of navigation to the page's ready state (the start button shown); the first frame
is timed from the click to the first frame on the canvas. Each figure is the median of the runs, with the
slowest beside it. Works on any build of the page that reports its state and frame times (showPage).
"""
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests'))
from browser import Browser, Server  # noqa: E402

# The audit profile: bytes per second down and up, the round trip in ms, and the CPU's slowdown.
AUDIT = {'download': 1.6e6 / 8, 'upload': 750e3 / 8, 'latency': 150, 'cpu': 4}
# The targets: ready within these many seconds of navigation (desktop, audit), the first frame within this
# many of the click.
READY_TARGETS = {'desktop': 0.5, 'audit': 2.5}
FIRST_FRAME_TARGET = 0.5

# Run in the page before its own script: when the page's state changed to each value, and when the start
# button was clicked (ms since navigation began).
TIMES_TAP = '''
window.stateTimes = {};
new MutationObserver(function () {
  if (document.body && !(document.body.dataset.state in stateTimes)) {
    stateTimes[document.body.dataset.state] = performance.now();
  }
}).observe(document, {subtree: true, attributes: true, attributeFilter: ['data-state']});
document.addEventListener('click', function (event) {
  if (event.target.id === 'start' && !('click' in stateTimes)) {
    stateTimes.click = performance.now();
  }
}, true);
'''


def run(url, profile):
    """Seconds from navigation to ready, and from the click to the first frame, of one load of the page."""
    def prepare(browser):
        browser.call('Page.addScriptToEvaluateOnNewDocument', source=TIMES_TAP)
        if profile == 'audit':
            browser.call('Network.enable')
            browser.call('Network.emulateNetworkConditions', offline=False, latency=AUDIT['latency'],
                         downloadThroughput=AUDIT['download'], uploadThroughput=AUDIT['upload'])
            browser.call('Emulation.setCPUThrottlingRate', rate=AUDIT['cpu'])

    with Browser(url, autoplay=False, before=prepare) as page:
        try:
            page.wait("document.body.dataset.state == 'ready'", timeout=120, poll=0.05)
        except AssertionError:
            print('not ready: %s' % page.eval("[document.body.dataset.state, notice.textContent,"
                                              " messages.textContent]"))
            raise
        page.click('#start')
        page.wait('showPage.frameTimes().length > 0', timeout=60, poll=0.05)
        times = page.eval('stateTimes')
        first = page.eval('showPage.frameTimes()[0]')
    return times['ready'] / 1e3, (first - times['click']) / 1e3


def main():
    page_dir = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    ok = True
    with Server(page_dir, packed=True) as server:
        for profile in ('desktop', 'audit'):
            ready, first = zip(*(run(server.url, profile) for _ in range(runs)))
            print('%-7s ready %.2f s (slowest %.2f s, target %.1f s), first frame %.2f s after the click '
                  '(slowest %.2f s, target %.1f s), median of %d'
                  % (profile, statistics.median(ready), max(ready), READY_TARGETS[profile],
                     statistics.median(first), max(first), FIRST_FRAME_TARGET, runs))
            ok = ok and statistics.median(ready) <= READY_TARGETS[profile]
            ok = ok and statistics.median(first) <= FIRST_FRAME_TARGET
    print('within the targets' if ok else 'OUTSIDE the targets')
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
