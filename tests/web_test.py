"""The show in a web page, in headless Chromium: the native frames, the tune, the pace, the keys, the end,
the data files it makes, and what the page does for its viewer (scaling, full screen, loading, touch on
phones and tablets, reduced motion, screen readers) and when its start goes wrong (a stage that never ends,
a half download, strict security policies, no WebAssembly).

usage: web_test.py PAGE_DIR DATA_DIR FRAME_HASHES OUT_DIR

PAGE_DIR is the web build's page (build/web/page), DATA_DIR the show's data (for the tune), FRAME_HASHES the
native hash of every frame; OUT_DIR receives screenshots of the page, to look at. Fails when the page is
missing; exits 77 (which the suite counts as a failure) when Chromium is.

The page runs on a clock the test controls (web_hooks.js beside this file, put into the page before its own
scripts), so that its pace is measured the same however busy the machine is, and can be held after chosen
frames. Nothing here times the page on the machine's clock: the benchmark (bench/web.sh) does.
"""
import base64
import gzip
import json
import os
import pathlib
import shutil
import struct
import sys
import tempfile
import unittest

SKIP = 77
try:
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from browser import Browser, Server, chromium_binary  # noqa: E402
    chromium_binary()
except (ImportError, RuntimeError) as error:
    print('web_test.py: skipped: %s' % error)
    sys.exit(SKIP)

PAGE, DATA, HASHES, OUT = (os.path.abspath(a) for a in sys.argv[1:5])
del sys.argv[1:5]
if not os.path.exists(os.path.join(PAGE, 'index.html')):
    print("web_test.py: Couldn't test the page: none in %s (build it with web/build.sh)" % PAGE)
    sys.exit(1)

# The screen, the show's frames and story lines, the first frame of each stage of the scene, and the
# frames compared with the native ones: several in every stage, its first and last among them.
WIDTH, HEIGHT = 640, 480
SHOW_FRAMES = 1950
LINES = 39
FRAMES_PER_LINE = 50
STAGES = (0, 601, 902, 1103)
FRAMES = (0, 300, 600, 601, 750, 901, 902, 1000, 1102, 1103, 1500, 1949)
# The show's waits after a frame, in ms: as it is, with Space held, with Backspace held.
WAIT_MS, SLOW_WAIT_MS, FAST_WAIT_MS = 10, 210, 0
# How much longer than asked a wait may last on the test's clock, in ms: a few turns of the event loop
# (web_hooks.js: a timer fires 3 ms late, a turn takes 0.05 ms, drawing a frame 4 ms).
SLACK_MS = 0.25
# DOM key codes of Escape, Space and Backspace.
ESCAPE, SPACE, BACKSPACE = 27, 32, 8
# Words of the test hooks that must not be in the page a host serves.
HOOK_WORDS = (b'holdFrame', b'testHooks', b'TEST_HOOKS', b"get('pause')")
# The most the page may weigh as its host sends it, with the gzip copies and without, in bytes.
SERVED_PACKED = 200e3
SERVED_PLAIN = 500e3

# Windows of phones and tablets, held upright (CSS pixels, device pixel ratio); each is tried both ways.
HANDHELD = ((320, 568, 2), (360, 640, 3), (412, 915, 2.625), (768, 1024, 2), (800, 1280, 1.5))
# The least share of the window's whole fit the picture keeps beside its touch controls, and the least size
# of a control a finger can hit, in CSS pixels.
PICTURE_KEPT = 0.85
FINGER_PX = 44
# How long a stage of the page's start may go without progress before the page gives up, on its clock, in
# seconds: not sooner than a slow phone on a slow network may take (docs/performance.md: about 2 s to be
# ready), and not later than a viewer waits.
PATIENT_S = 20
GIVE_UP_S = 120

STATE = 'document.body.dataset.state'
STATUS = 'document.body.dataset.status'

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'web_hooks.js')) as hooks_file:
    HOOKS = hooks_file.read()


def open_page(url, pauses=(), before=None, **options):
    """The page in a fresh Chromium, on the test's clock, held after each frame in `pauses` (in every run
    of the show) until testHooks.resume(); `before(browser)` runs after the hooks are set."""
    def set_up(browser):
        browser.call('Page.addScriptToEvaluateOnNewDocument',
                     source='window.TEST_HOOKS = %s;\n%s' % (json.dumps({'pauses': list(pauses)}), HOOKS))
        if before:
            before(browser)

    return Browser(url, before=set_up, **options)


def held_at(page, n, timeout=60):
    """Waits until the show is held after frame n."""
    page.wait('testHooks.paused() === %d' % n, timeout=timeout)


def pace_faults(frames, expected_wait, draw_ms):
    """Frames of one run whose wait on the test's clock is not the one asked for: [frame, lasted, asked].
    The drawing counts in the wait, so a wait shorter than a frame's drawing lasts the drawing."""
    faults = []
    for (n, shown, run), (_, next_shown, _) in zip(frames, frames[1:]):
        asked = max(expected_wait(n), draw_ms)
        lasted = next_shown - shown
        if not 0 <= lasted - asked <= SLACK_MS:
            faults.append([n, round(lasted, 3), asked])
    return faults

# Run in the page before its own script: copies every buffer of sound the page starts, as 16-bit samples
# in order, with its rate and channels and when it was to start and stop, and notes every stop; and counts
# the intervals set and not cleared (the sound's top-up, on the real clock).
TUNE_TAP = '''
window.tap = {samples: [], buffers: [], stopped: 0, intervals: 0};
(function () {
  var setInterval = window.setInterval;
  var clearInterval = window.clearInterval;
  var live = {};
  window.setInterval = function () {
    var id = setInterval.apply(window, arguments);
    live[id] = true;
    tap.intervals++;
    return id;
  };
  window.clearInterval = function (id) {
    if (live[id]) {
      delete live[id];
      tap.intervals--;
    }
    return clearInterval.apply(window, arguments);
  };
  var start = AudioBufferSourceNode.prototype.start;
  var stop = AudioBufferSourceNode.prototype.stop;
  AudioBufferSourceNode.prototype.start = function (when) {
    var b = this.buffer;
    tap.context = this.context;
    for (var i = 0; i < b.length; i++) {
      for (var c = 0; c < b.numberOfChannels; c++) {
        tap.samples.push(Math.round(b.getChannelData(c)[i] * 32768));
      }
    }
    this.tapped = {rate: b.sampleRate, channels: b.numberOfChannels, when: when,
                   end: when + b.duration, stopped: false};
    tap.buffers.push(this.tapped);
    return start.apply(this, arguments);
  };
  AudioBufferSourceNode.prototype.stop = function () {
    this.tapped.stopped = true;
    tap.stopped++;
    return stop.apply(this, arguments);
  };
})();
'''
# Run in the page while it holds frame 0: every change of the live region, with the frame then shown.
STORY_TAP = '''
window.storyChanges = [[showPage.frameTimes().length - 1, showPage.story()]];
new MutationObserver(function () {
  storyChanges.push([showPage.frameTimes().length - 1, showPage.story()]);
}).observe(document.getElementById('story'), {childList: true, characterData: true, subtree: true});
'''

# Run in the page: how many colour values of the view canvas (every seventh row) differ from the show's
# pixel under them, each of which should cover a square of STEP by STEP. Takes (w, h, STEP, w, STEP).
SQUARES = '''
(function () {
  var s = document.getElementById('screen').getContext('2d').getImageData(0, 0, %d, %d).data;
  var v = view.getContext('2d').getImageData(0, 0, view.width, view.height).data;
  var bad = 0;
  for (var y = 0; y < view.height; y += 7) {
    for (var x = 0; x < view.width; x++) {
      var i = (y * view.width + x) * 4;
      var j = (Math.floor(y / %d) * %d + Math.floor(x / %d)) * 4;
      for (var c = 0; c < 3; c++) {
        if (v[i + c] !== s[j + c]) {
          bad++;
        }
      }
    }
  }
  return bad;
})()
'''

# Run in the page before its own script: every state of its progress as it changes, with the bar's value and
# top (null while hidden), the notice and the page's state.
PROGRESS_TAP = '''
window.progressSeen = [];
new MutationObserver(function () {
  var bar = document.getElementById('progress');
  var notice = document.getElementById('notice');
  if (!bar || !notice) {
    return;
  }
  var seen = [bar.hidden ? null : bar.value, bar.hidden ? null : bar.max, notice.textContent,
              document.body.dataset.state];
  var last = progressSeen[progressSeen.length - 1];
  if (!last || JSON.stringify(last) !== JSON.stringify(seen)) {
    progressSeen.push(seen);
  }
}).observe(document, {subtree: true, childList: true, characterData: true, attributes: true});
'''

# 64-bit FNV over 8-byte words, each step folded, row by row: the native suite's frame hash.
FNV_OFFSET, FNV_PRIME, MASK = 14695981039346656037, 1099511628211, (1 << 64) - 1


def frame_hash(pixels565):
    h = FNV_OFFSET
    for word in struct.unpack('<%dQ' % (len(pixels565) // 8), pixels565):
        h = ((h ^ word) * FNV_PRIME) & MASK
        h ^= h >> 32
    return h


def read_hashes(path):
    hashes = {}
    with open(path) as f:
        for line in f:
            fields = line.split()
            if len(fields) == 2 and fields[0].isdigit():
                hashes[int(fields[0])] = int(fields[1], 16)
    return hashes


def widen(value, bits):
    """A 5- or 6-bit channel as 8 bits, its top bits repeated below: white stays 255."""
    return (value << (8 - bits)) | (value >> (2 * bits - 8))


def to_565(rgba):
    """The canvas's pixels back in 5-6-5 (little-endian words); and how many of them are not an exact
    widening of their 5-6-5 value (a canvas fed from any other table)."""
    out = bytearray(len(rgba) // 2)
    wrong = 0
    for i in range(0, len(rgba), 4):
        r, g, b = rgba[i] >> 3, rgba[i + 1] >> 2, rgba[i + 2] >> 3
        if (rgba[i], rgba[i + 1], rgba[i + 2]) != (widen(r, 5), widen(g, 6), widen(b, 5)):
            wrong += 1
        p = (r << 11) | (g << 5) | b
        out[i // 2] = p & 0xff
        out[i // 2 + 1] = p >> 8
    return bytes(out), wrong


def wav_samples(path):
    """Rate, channels and the 16-bit samples of a PCM WAV file."""
    with open(path, 'rb') as f:
        data = f.read()
    at, rate, channels, samples = 12, None, None, None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack_from('<I', data, at + 4)[0]
        if tag == b'fmt ':
            channels, rate = struct.unpack_from('<HI', data, at + 10)
        elif tag == b'data':
            samples = struct.unpack_from('<%dh' % (size // 2), data, at + 8)
        at += 8 + size + (size & 1)
    return rate, channels, samples


def kilobytes(n):
    """Bytes in whole kB, halves rounded up."""
    return int(n / 1e3 + 0.5)


def accessible(page, selector):
    """What a screen reader is told of an element: its accessibility node's properties by name, and whether
    it is left out of the tree."""
    root = page.call('DOM.getDocument', depth=0)['root']['nodeId']
    node = page.call('DOM.querySelector', nodeId=root, selector=selector)['nodeId']
    ax = page.call('Accessibility.getPartialAXTree', nodeId=node, fetchRelatives=False)['nodes'][0]
    return {p['name']: p['value'].get('value') for p in ax.get('properties', [])}, ax.get('ignored', False)


def text_of(page, element_id):
    return page.eval("document.getElementById(%s).textContent" % json.dumps(element_id))


def shown(page, selector):
    """Whether an element takes room on the page (not hidden, not display: none)."""
    return page.eval("(function () { var r = document.querySelector(%s).getBoundingClientRect();"
                     " return r.width > 0 && r.height > 0; })()" % json.dumps(selector))


# Run in the page before its own script: the files whose fetch has ended for the page, by name (its body read
# to the end, broken off or stopped, or no answer at all), and the workers made and the messages they sent.
ENDS_TAP = '''
window.fetchesEnded = {};
window.workersMade = 0;
window.replies = 0;
(function () {
  var names = new WeakMap();
  function ended(name) {
    fetchesEnded[name] = true;
  }
  var fetched = window.fetch;
  window.fetch = function (url) {
    var name = String(url).split('/').pop();
    return fetched.apply(this, arguments).then(function (response) {
      names.set(response.body, name);
      return response;
    }, function (error) {
      ended(name);
      throw error;
    });
  };
  var getReader = ReadableStream.prototype.getReader;
  ReadableStream.prototype.getReader = function () {
    var reader = getReader.apply(this, arguments);
    names.set(reader, names.get(this));
    return reader;
  };
  var read = ReadableStreamDefaultReader.prototype.read;
  ReadableStreamDefaultReader.prototype.read = function () {
    var name = names.get(this);
    return read.apply(this, arguments).then(function (chunk) {
      if (chunk.done) {
        ended(name);
      }
      return chunk;
    }, function (error) {
      ended(name);
      throw error;
    });
  };
  var Made = Worker;
  window.Worker = function (url) {
    var worker = new Made(url);
    workersMade++;
    worker.addEventListener('message', function () {
      replies++;
    });
    return worker;
  };
})();
'''

# Run in the page: the box of an element on the page ([left, top, right, bottom] in CSS pixels), or null
# when it takes no room.
BOX = '''
(function (e) {
  var r = e.getBoundingClientRect();
  return r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== 'hidden' &&
         [r.left, r.top, r.right, r.bottom];
})(document.querySelector(%s))
'''


def box(page, selector):
    return page.eval(BOX % json.dumps(selector)) or None


def overlap(a, b):
    """The area two boxes share."""
    return max(0, min(a[2], b[2]) - max(a[0], b[0])) * max(0, min(a[3], b[3]) - max(a[1], b[1]))


def page_copy(directory, replace):
    """A copy of the page in `directory` with the files in `replace` ({name: (old, new)}) changed, and their
    gzip copies gone."""
    shutil.copytree(PAGE, directory, dirs_exist_ok=True)
    for name, (old, new) in replace.items():
        path = os.path.join(directory, name)
        with open(path) as f:
            text = f.read()
        if old not in text:
            raise AssertionError('%r is not in %s' % (old, name))
        with open(path, 'w') as f:
            f.write(text.replace(old, new, 1))
        if os.path.exists(path + '.gz'):
            os.remove(path + '.gz')
    return directory


class WebShow(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        os.makedirs(OUT, exist_ok=True)
        cls.server = Server(PAGE)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def assert_paced(self, faults):
        self.assertFalse(faults, '%d waits not as asked; the first, as [frame, lasted, asked] in ms: %s'
                         % (len(faults), faults[:5]))

    def test_whole_show_draws_the_native_frames_plays_the_tune_and_tells_the_story(self):
        golden = read_hashes(HASHES)
        rate, channels, tune = wav_samples(os.path.join(DATA, 'music.wav'))

        def tap(browser):
            browser.call('Page.addScriptToEvaluateOnNewDocument', source=TUNE_TAP)

        with open_page(self.server.url, pauses=FRAMES, before=tap) as page:
            for n in FRAMES:
                with self.subTest(frame=n):
                    held_at(page, n)
                    if n == 0:
                        page.eval(STORY_TAP)
                    self.assertEqual(page.eval('showPage.frameTimes().length'), n + 1)
                    pixels, wrong = to_565(base64.b64decode(page.eval('showPage.grab()')))
                    self.assertEqual(wrong, 0, 'canvas colours that are no widened 5-6-5 value')
                    self.assertEqual('%016x' % frame_hash(pixels), '%016x' % golden[n],
                                     'frame %d differs from the native one' % n)
                    if n in STAGES:
                        page.screenshot(os.path.join(OUT, 'page-frame-%04d.png' % n))
                    if n == 750:
                        # The story line is in a region that screen readers announce as it changes.
                        properties, ignored = accessible(page, '#story')
                        self.assertFalse(ignored, 'the story is hidden from screen readers')
                        self.assertEqual(properties.get('live'), 'polite')
                    if n == FRAMES[-1]:
                        # Held until the tune has played through once and started again.
                        page.wait('tap.samples.length > %d' % (len(tune) + rate * channels), timeout=120,
                                  poll=0.5)
                page.eval('testHooks.resume()')
            page.wait(STATE + " == 'ended'", timeout=60)
            self.assertEqual(page.eval(STATUS), '255')
            self.assertEqual(page.eval('showPage.frameTimes().length'), SHOW_FRAMES)

            # The end: said where a screen reader hears it, and the offer to watch again.
            self.assertEqual(text_of(page, 'notice'), 'The show is over.')
            self.assertEqual(page.eval("notice.getAttribute('aria-live')"), 'polite')
            self.assertEqual(text_of(page, 'start'), 'Watch again')
            self.assertTrue(shown(page, '#start'))
            page.screenshot(os.path.join(OUT, 'page-ended.png'))

            # The live region: line k from frame 50k on, at every frame; the whole story on the end screen.
            changes = page.eval('storyChanges')
            told = [text for frame, text in changes[:-1]]
            self.assertEqual([frame for frame, text in changes[:-1]],
                             [k * FRAMES_PER_LINE for k in range(LINES)])
            self.assertTrue(all(told), 'an empty story line')
            self.assertEqual(changes[-1][1], '', 'the live region keeps talking after the end')
            self.assertEqual(page.eval("Array.from(document.querySelectorAll('#transcript li'))"
                                       ".map(function (li) { return li.textContent; })"), told)
            self.assertTrue(shown(page, '#transcript'))

            # The tune: every sample the page played is music.wav's, from its start, looping.
            buffers = page.eval('tap.buffers')
            self.assertEqual({(b['rate'], b['channels']) for b in buffers}, {(rate, channels)})
            for before, after in zip(buffers, buffers[1:]):
                self.assertAlmostEqual(after['when'], before['end'], places=6, msg='a gap in the sound')
            played = page.eval('tap.samples')
            self.assertGreater(len(played), len(tune))
            looped = [tune[i % len(tune)] for i in range(len(played))]
            first_wrong = next((i for i, (a, b) in enumerate(zip(played, looped)) if a != b), None)
            self.assertIsNone(first_wrong, 'the page played other samples than music.wav from sample %s on'
                              % first_wrong)
            # Nothing queued sounds on after the end, and nothing more can be queued: no interval is left to
            # top the sound up, and nothing is due on the show's clock.
            now = page.eval('tap.context.currentTime')
            self.assertEqual([b for b in buffers if not b['stopped'] and b['end'] > now], [])
            page.wait('tap.intervals == 0 && testHooks.settled()', timeout=30)
            self.assertEqual(page.eval('tap.buffers.length'), len(buffers))

    def test_every_wait_is_the_shows_with_the_drawing_in_it_and_every_frame_shown_once(self):
        # Held after frame 99 Space is pressed, after 199 released; Backspace likewise for frames 300 to 399.
        # Keys are read at the start of a frame, so frame k waits as the keys were after frame k - 1.
        keys = {99: ('Space', ' ', SPACE, True), 199: ('Space', ' ', SPACE, False),
                299: ('Backspace', 'Backspace', BACKSPACE, True),
                399: ('Backspace', 'Backspace', BACKSPACE, False)}

        def expected_wait(n):
            if 100 <= n <= 199:
                return SLOW_WAIT_MS
            if 300 <= n <= 399:
                return FAST_WAIT_MS
            return WAIT_MS

        with open_page(self.server.url, pauses=sorted(keys)) as page:
            for n, (code, key, keycode, down) in sorted(keys.items()):
                held_at(page, n)
                page.key(key, code, keycode, down=down)
                page.eval('testHooks.resume()')
            page.wait(STATE + " == 'ended'", timeout=120, poll=0.2)
            self.assertEqual(page.eval(STATUS), '255')
            frames = page.eval('testHooks.frames()')
            draw_ms = page.eval('testHooks.settings.drawMs')
            self.assertEqual(page.eval('testHooks.draws()'), SHOW_FRAMES,
                             'a picture drawn twice or not at all')
            end = page.eval('showPage.endTime()')
        self.assertEqual([n for n, shown, run in frames], list(range(SHOW_FRAMES)),
                         'a frame shown twice or skipped')
        self.assert_paced(pace_faults(frames, expected_wait, draw_ms))
        # The last frame's wait too, before the program ends: from the frame on the canvas, the wait less its
        # drawing.
        self.assertTrue(0 <= end - frames[-1][1] - (WAIT_MS - draw_ms) <= SLACK_MS, end - frames[-1][1])
        length = end - frames[0][1]
        asked = sum(max(expected_wait(n), draw_ms) for n in range(SHOW_FRAMES))
        print("\nwhole show on the test's clock: %.2f ms, %.2f ms more than its waits"
              % (length, length - asked))

    def test_escape_ends_the_show_at_the_next_frame_with_0_and_watch_again_starts_it_afresh(self):
        with open_page(self.server.url, pauses=(0, 20)) as page:
            held_at(page, 0)
            first = page.eval('showPage.grab()')
            page.eval('testHooks.resume()')
            held_at(page, 20)
            page.key('Escape', 'Escape', ESCAPE)
            page.eval('testHooks.resume()')
            page.wait(STATE + " == 'ended'", timeout=10)
            self.assertEqual(page.eval(STATUS), '0')
            self.assertEqual(text_of(page, 'notice'), 'You ended the show.')
            self.assertEqual(text_of(page, 'start'), 'Watch again')
            # The frame read with Escape down is still drawn and shown, as natively.
            self.assertEqual(page.eval('showPage.frameTimes().length'), 22)
            page.key('Escape', 'Escape', ESCAPE, down=False)
            page.click('#start')
            page.wait(STATE + " == 'playing'", timeout=10)
            # A fresh show: the program's counters from zero draw the very first frame again.
            held_at(page, 0, timeout=10)
            self.assertEqual(page.eval('showPage.grab()'), first, 'the second run does not start afresh')
            page.eval('testHooks.resume()')
            held_at(page, 20, timeout=10)
            self.assertEqual(page.eval('showPage.frameTimes().length'), 21)
            self.assertEqual(page.eval(STATUS), None)
            self.assertEqual([n for n, shown, run in page.eval('testHooks.frames()')],
                             list(range(22)) + list(range(21)))

    def test_on_a_touch_screen_buttons_slow_speed_up_and_end_the_show(self):
        def touch_screen(browser):
            browser.call('Emulation.setTouchEmulationEnabled', enabled=True, maxTouchPoints=1)

        # Slow held from frame 99 to 149, Fast from 199 to the end; in the second run End at frame 20.
        def expected_wait(n):
            if 100 <= n <= 149:
                return SLOW_WAIT_MS
            if n >= 200:
                return FAST_WAIT_MS
            return WAIT_MS

        with open_page(self.server.url, pauses=(20, 99, 149, 199), before=touch_screen) as page:
            held_at(page, 20)
            for name in ('End', 'Slow', 'Fast'):
                self.assertTrue(shown(page, '#touch button[data-key=%s]' % name.lower()), name)
            page.screenshot(os.path.join(OUT, 'page-touch.png'))
            page.eval('testHooks.resume()')
            for n, button, down in ((99, 'slow', True), (149, 'slow', False), (199, 'fast', True)):
                held_at(page, n)
                page.touch('#touch [data-key=%s]' % button, down=down)
                page.eval('testHooks.resume()')
            page.wait(STATE + " == 'ended'", timeout=60)
            page.touch('#touch [data-key=fast]', down=False)
            self.assertEqual(page.eval(STATUS), '255')
            frames = page.eval('testHooks.frames()')
            self.assertEqual(len(frames), SHOW_FRAMES)
            self.assert_paced(pace_faults(frames, expected_wait, page.eval('testHooks.settings.drawMs')))

            page.touch('#start')
            page.touch('#start', down=False)
            page.wait(STATE + " == 'playing'", timeout=10)
            held_at(page, 20)
            page.touch('#touch [data-key=end]')
            page.eval('testHooks.resume()')
            page.wait(STATE + " == 'ended'", timeout=10)
            self.assertEqual(page.eval(STATUS), '0')
            self.assertEqual(page.eval('showPage.frameTimes().length'), 22)

    def test_without_autoplay_a_click_starts_the_show(self):
        with Browser(self.server.url, autoplay=False) as page:
            page.wait(STATE + " == 'ready'", timeout=30)
            self.assertEqual(page.eval('showPage.frameTimes().length'), 0)
            self.assertTrue(shown(page, '#start'))
            self.assertFalse(shown(page, '#motion'))
            page.screenshot(os.path.join(OUT, 'page-ready.png'))
            page.click('#start')
            page.wait(STATE + " == 'playing'", timeout=10)

    def test_a_viewer_who_wants_less_motion_is_told_what_moves_and_starts_it(self):
        def reduce_motion(browser):
            browser.call('Emulation.setEmulatedMedia',
                         features=[{'name': 'prefers-reduced-motion', 'value': 'reduce'}])

        with open_page(self.server.url, before=reduce_motion) as page:
            page.wait(STATE + " == 'ready'", timeout=30)
            # On the test's clock: once nothing is due on it, nothing but the viewer can start the show.
            page.wait('testHooks.settled()', timeout=30)
            self.assertEqual(page.eval('showPage.frameTimes().length'), 0, 'the show started by itself')
            self.assertTrue(shown(page, '#motion'))
            self.assertIn('sway', text_of(page, 'motion'))
            page.screenshot(os.path.join(OUT, 'page-reduced-motion.png'))
            page.click('#start')
            page.wait(STATE + " == 'playing'", timeout=10)

    def test_the_picture_fills_the_window_in_even_pixels(self):
        cases = [
            # window CSS size, device pixel ratio, whole step drawn (None: the canvas itself, crisp),
            # picture's CSS width
            ((700, 500), 1, None, 640),
            ((1300, 1000), 1, None, 1280),
            ((2600, 1950), 1, None, 2560),
            ((1300, 1000), 2, None, 1280),
            ((800, 600), 2, 3, 800),
            ((1920, 950), 1, 2, 640 * 950 / 480),
            ((1366, 768), 1, 2, 1024),
            ((1000, 800), 1.5, 3, 1000),
            ((360, 640), 1, 1, 360),
        ]
        with open_page(self.server.url, pauses=(300,), window=(1400, 1300)) as page:
            held_at(page, 300)
            for (width, height), ratio, step, css_width in cases:
                with self.subTest(window=(width, height), ratio=ratio):
                    page.call('Emulation.setDeviceMetricsOverride', width=width, height=height,
                              deviceScaleFactor=ratio, mobile=False)
                    page.wait('innerWidth == %d && devicePixelRatio == %g' % (width, ratio), timeout=5)
                    picture = '#screen' if step is None else '#view'
                    box = page.wait("(function () { var e = document.querySelector(%r); var r ="
                                    " e.getBoundingClientRect(); return Math.abs(r.width - %r) < 0.05 &&"
                                    " [r.x, r.y, r.width, r.height, getComputedStyle(e).imageRendering]; })()"
                                    % (picture, css_width), timeout=5)
                    self.assertAlmostEqual(box[3], css_width * HEIGHT / WIDTH, delta=0.05)
                    self.assertAlmostEqual(box[0] + box[2] / 2, width / 2, places=1)
                    self.assertAlmostEqual(box[1] + box[3] / 2, height / 2, places=1)
                    self.assertEqual(box[4], 'pixelated' if step is None else 'auto')
                    if step is not None:
                        self.assertFalse(shown(page, '#screen'))
                        # Drawn at a whole step: every pixel of the show a step-by-step square.
                        self.assertEqual(page.eval("[view.width, view.height]"),
                                         [WIDTH * step, HEIGHT * step])
                        self.assertEqual(page.eval(SQUARES % (WIDTH, HEIGHT, step, WIDTH, step)), 0)
                    page.screenshot(os.path.join(OUT, 'page-%dx%d-%g.png' % (width, height, ratio)))

    def test_full_screen_by_the_button_and_the_f_key(self):
        with open_page(self.server.url, pauses=(0,)) as page:
            held_at(page, 0)
            page.key('f', 'KeyF', 70)
            page.key('f', 'KeyF', 70, down=False)
            page.wait('document.fullscreenElement !== null', timeout=5)
            page.key('f', 'KeyF', 70)
            page.key('f', 'KeyF', 70, down=False)
            page.wait('document.fullscreenElement === null', timeout=5)
            page.click('#full')
            page.wait('document.fullscreenElement !== null', timeout=5)

    def test_loading_and_making_the_data_show_their_true_progress_from_the_start(self):
        with open(os.path.join(PAGE, 'files.json')) as f:
            total = sum(entry['bytes'] for entry in json.load(f))

        def slow_network(browser):
            browser.call('Page.addScriptToEvaluateOnNewDocument', source=PROGRESS_TAP)
            browser.call('Network.enable')
            browser.call('Network.emulateNetworkConditions', offline=False, latency=20,
                         downloadThroughput=2e6, uploadThroughput=2e6)

        with Browser(self.server.url, autoplay=False, before=slow_network) as page:
            page.wait(STATE + " == 'ready'", timeout=60)
            seen = page.eval('progressSeen')
        shown_bars = [s for s in seen if s[1] is not None]
        loading = [s for s in shown_bars if s[2].startswith('Loading the show: ')]
        making = [s for s in shown_bars if s[2].startswith('Making the tune and the pictures: ')]
        self.assertEqual(len(loading) + len(making), len(shown_bars), 'a bar under another notice: %s' % seen)
        self.assertTrue(all(s[3] == 'loading' for s in shown_bars))

        # Loading: kilobytes received of the whole, the bar and the words alike, from nothing to all.
        self.assertGreater(len({s[0] for s in loading}), 3, 'no progress shown while loading: %s' % loading)
        self.assertEqual({s[1] for s in loading}, {total})
        for value, top, text, state in loading:
            self.assertEqual(text, 'Loading the show: %d of %d kB' % (kilobytes(value), kilobytes(total)))
        self.assertEqual(loading[0][0], 0, 'loading starts out done: %s' % loading[0])
        self.assertEqual(loading[-1][0], total)
        self.assertEqual([s[0] for s in loading], sorted(s[0] for s in loading))

        # Then making the data: the parts done of all of them, from none to all, one at a time.
        self.assertEqual(len({s[1] for s in making}), 1)
        parts = making[0][1]
        self.assertEqual([s[0] for s in making], list(range(parts + 1)))
        for value, top, text, state in making:
            self.assertEqual(text, 'Making the tune and the pictures: %d of %d' % (value, top))
        self.assertLess(seen.index(loading[-1]), seen.index(making[0]))
        # Ready: the bar goes, the notice says so, and the button asks.
        self.assertEqual(seen[-1][1:], [None, 'The show is ready.', 'ready'])

    def test_the_page_makes_every_data_file_as_the_generators_do(self):
        with Browser(self.server.url, autoplay=False) as page:
            page.wait(STATE + " == 'ready'", timeout=60)
            for name in sorted(os.listdir(DATA)):
                with self.subTest(file=name):
                    made = page.eval('showPage.dataFile(%s)' % json.dumps(name))
                    self.assertIsNotNone(made, 'not made')
                    with open(os.path.join(DATA, name), 'rb') as f:
                        self.assertTrue(base64.b64decode(made) == f.read(), 'differs from data/')

    def test_the_page_as_served_is_small(self):
        def record(browser):
            browser.call('Network.enable')

        for packed, most in ((True, SERVED_PACKED), (False, SERVED_PLAIN)):
            with self.subTest(packed=packed), Server(PAGE, packed=packed) as server, \
                    Browser(server.url, autoplay=False, before=record) as page:
                page.wait(STATE + " == 'ready'", timeout=60)
                sent = sum(e['params']['encodedDataLength'] for e in page.events
                           if e['method'] == 'Network.loadingFinished')
                print('\nthe page as served%s: %d bytes' % (' packed' if packed else '', sent))
                self.assertGreater(sent, 0)
                self.assertLessEqual(sent, most)

    def test_the_page_asks_its_own_host_for_everything_and_finds_it(self):
        def record(browser):
            browser.call('Network.enable')

        with Browser(self.server.url, before=record) as page:
            page.wait('showPage.frameTimes().length >= 5', timeout=30)
            answers = {e['params']['response']['url']: e['params']['response']['status'] for e in page.events
                       if e['method'] == 'Network.responseReceived'}
        self.assertEqual(answers.get(self.server.url + 'favicon.png'), 200)
        self.assertEqual(answers.get(self.server.url + 'show.wasm'), 200)
        self.assertEqual(answers.get(self.server.url + 'maker.js'), 200)
        self.assertEqual({url: status for url, status in answers.items() if status != 200}, {})
        # The data files are made in the page, not fetched.
        self.assertEqual([url for url in answers if '/data/' in url], [])
        # The program's and the workers' scripts are run from the page's own files, not from blob: URLs, which
        # strict security policies refuse.
        self.assertEqual([url for url in answers if not url.startswith(self.server.url)], [])

    def test_from_a_folder_below_the_host_s_top_it_asks_for_its_own_files_only(self):
        def record(browser):
            browser.call('Network.enable')

        with tempfile.TemporaryDirectory(prefix='show-host-') as top:
            os.makedirs(os.path.join(top, 'games'))
            os.symlink(PAGE, os.path.join(top, 'games', 'vorkelz'))
            with Server(top) as server, \
                    Browser(server.url + 'games/vorkelz/', autoplay=False, before=record) as page:
                page.wait(STATE + " != 'loading'", timeout=60)
                self.assertEqual(page.eval(STATE), 'ready', text_of(page, 'messages'))
                answers = {e['params']['response']['url']: e['params']['response']['status']
                           for e in page.events if e['method'] == 'Network.responseReceived'}
        here = server.url + 'games/vorkelz/'
        self.assertEqual(answers.get(here + 'show.wasm'), 200)
        self.assertEqual({url: status for url, status in answers.items() if not url.startswith(here)
                          or status != 200}, {})

    def test_the_served_page_holds_no_test_hooks(self):
        # The folder a host serves: no file names a hook, and a frame asked to be held is not.
        found = []
        for top, dirs, names in os.walk(PAGE):
            for name in names:
                path = os.path.join(top, name)
                opener = gzip.open if name.endswith('.gz') else open
                with opener(path, 'rb') as f:
                    data = f.read()
                found += [(os.path.relpath(path, PAGE), word.decode()) for word in HOOK_WORDS if word in data]
        self.assertEqual(found, [], 'test hooks in the served page')
        with open_page(self.server.url + '?pause=0') as page:
            page.wait(STATE + " == 'ended'", timeout=120, poll=0.2)
            self.assertEqual(page.eval(STATUS), '255')

    def test_compressed_copies_are_the_files_themselves(self):
        copies = [os.path.join(top, name) for top, dirs, names in os.walk(PAGE) for name in names
                  if name.endswith('.gz')]
        for name in ('show.js', 'show.wasm'):
            self.assertIn(os.path.join(PAGE, name + '.gz'), copies)
        for copy in copies:
            with gzip.open(copy, 'rb') as packed, open(copy[:-3], 'rb') as plain:
                self.assertEqual(packed.read(), plain.read(), copy)

    def test_opened_as_a_file_it_says_it_must_be_served(self):
        with Browser(pathlib.Path(PAGE, 'index.html').as_uri()) as page:
            page.wait(STATE + " == 'ended'", timeout=30)
            notice = text_of(page, 'notice')
            self.assertIn('web server', notice)
            self.assertIn('http://127.0.0.1:8000/', notice)
            self.assertFalse(shown(page, '#start'), 'a button that cannot help')
            page.screenshot(os.path.join(OUT, 'page-file.png'))

    def test_a_missing_file_is_named_on_the_page(self):
        cases = [
            # path left out, state, status, words the page must show, button offered
            ('/show.wasm', 'ended', None, ['show.wasm'], 'Try again'),
            ('/maker.js', 'ended', None, ['maker.js'], 'Try again'),
        ]
        for path, state, status, words, button in cases:
            with self.subTest(missing=path), Server(PAGE, missing=[path]) as server, \
                    Browser(server.url) as page:
                page.wait("!document.getElementById('messages').hidden", timeout=30)
                page.wait(STATE + ' == %r' % state, timeout=10)
                self.assertEqual(page.eval(STATUS), status)
                text = text_of(page, 'messages')
                for word in words:
                    self.assertIn(word, text)
                if button:
                    self.assertEqual(text_of(page, 'start'), button)
                page.screenshot(os.path.join(OUT, 'page-missing-%s.png' % os.path.basename(path)))

    def test_a_browser_out_of_memory_for_the_tune_says_so_and_offers_to_try_again(self):
        with tempfile.TemporaryDirectory(prefix='show-small-memory-page-') as page_dir:
            shutil.copytree(PAGE, page_dir, dirs_exist_ok=True)
            # The program's memory cannot grow, as on a phone with none to spare; the show alone fits in what
            # it starts with, the whole tune does not.
            script = os.path.join(page_dir, 'show.js')
            with open(script) as f:
                text = f.read()
            self.assertIn('wasmMemory.grow(', text)
            with open(script, 'w') as f:
                f.write(text.replace('wasmMemory.grow(', 'wasmMemory.grow(Infinity,'))
            if os.path.exists(script + '.gz'):
                os.remove(script + '.gz')
            with Server(page_dir) as server, Browser(server.url) as page:
                page.wait(STATE + " == 'ended'", timeout=60)
                self.assertEqual(page.eval(STATUS), None)
                self.assertIn('too little memory', text_of(page, 'notice'))
                self.assertIn("Couldn't make the show's tune: out of memory", text_of(page, 'messages'))
                self.assertEqual(text_of(page, 'start'), 'Try again')
                self.assertFalse(shown(page, '#progress'))
                self.assertEqual(page.eval('showPage.frameTimes().length'), 0)
                page.screenshot(os.path.join(OUT, 'page-out-of-memory.png'))

    def test_a_broken_program_ends_the_page_as_a_failure_without_a_status(self):
        with tempfile.TemporaryDirectory(prefix='show-broken-page-') as page_dir:
            shutil.copytree(PAGE, page_dir, dirs_exist_ok=True)
            # The program cut short, as by an upload broken off: the browser cannot compile it.
            wasm = os.path.join(page_dir, 'show.wasm')
            with open(wasm, 'r+b') as f:
                f.truncate(os.path.getsize(wasm) // 2)
            with Server(page_dir) as server, Browser(server.url) as page:
                page.wait(STATE + " == 'ended'", timeout=30)
                self.assertEqual(page.eval(STATUS), None)
                self.assertIn('could not run', text_of(page, 'notice'))
                self.assertIn('CompileError', text_of(page, 'messages'))
                self.assertEqual(text_of(page, 'start'), 'Try again')


    def test_on_phones_and_tablets_no_control_covers_the_picture(self):
        def touch_screen(browser):
            browser.call('Emulation.setTouchEmulationEnabled', enabled=True, maxTouchPoints=5)

        controls = ['#touch [data-key=end]', '#touch [data-key=slow]', '#touch [data-key=fast]', '#full']
        sizes = [size for width, height, ratio in HANDHELD
                 for size in ((width, height, ratio), (height, width, ratio))]
        with open_page(self.server.url, pauses=(300,), before=touch_screen) as page:
            held_at(page, 300)
            for width, height, ratio in sizes:
                with self.subTest(window=(width, height)):
                    # The page's own resize listener comes before this one.
                    page.eval("window.resized = false; addEventListener('resize', function () {"
                              " resized = true; }, {once: true})")
                    page.call('Emulation.setDeviceMetricsOverride', width=width, height=height,
                              deviceScaleFactor=ratio, mobile=True)
                    page.wait('resized && innerWidth == %d && innerHeight == %d' % (width, height), timeout=5)
                    picture = box(page, '#view') or box(page, '#screen')
                    whole = min(width / WIDTH, height / HEIGHT) * WIDTH
                    self.assertLessEqual(picture[2] - picture[0], whole + 0.05)
                    self.assertGreaterEqual(picture[2] - picture[0], whole * PICTURE_KEPT,
                                            'the picture shrunk')
                    for control in controls:
                        place = box(page, control)
                        self.assertIsNotNone(place, '%s not shown' % control)
                        self.assertEqual(overlap(place, picture), 0, '%s %s covers the picture %s'
                                         % (control, place, picture))
                        self.assertTrue(place[0] >= 0 and place[1] >= 0 and place[2] <= width and
                                        place[3] <= height, '%s %s is off the screen' % (control, place))
                        self.assertGreaterEqual(min(place[2] - place[0], place[3] - place[1]), FINGER_PX,
                                                '%s too small for a finger' % control)
                    page.screenshot(os.path.join(OUT, 'page-touch-%dx%d.png' % (width, height)))

    def test_a_touch_screen_is_spoken_to_in_taps_and_a_keyboard_in_keys(self):
        # A browser that shows nothing full screen (as a phone's that does so only for videos).
        no_full_screen = ("Object.defineProperty(Document.prototype, 'fullscreenEnabled',"
                          " {get: function () { return false; }});")
        cases = [
            # touch screen, script put in the page, the start button, words the page shows, words it does not
            (True, '', 'Tap to start', ['tap End', 'hold Slow', 'hold Fast', 'Full screen'],
             ['Click', 'Escape', 'Space', 'Backspace']),
            (True, no_full_screen, 'Tap to start', ['tap End'], ['Full screen', 'Click']),
            (False, '', 'Click to start', ['Escape', 'Space', 'Backspace', 'full screen'], ['Tap', 'tap End']),
            (False, no_full_screen, 'Click to start', ['Escape'], ['full screen', 'Full screen']),
        ]
        for touch, script, button, words, others in cases:
            def device(browser):
                browser.call('Page.addScriptToEvaluateOnNewDocument', source=script)
                if touch:
                    browser.call('Emulation.setTouchEmulationEnabled', enabled=True, maxTouchPoints=5)
                    browser.call('Emulation.setDeviceMetricsOverride', width=360, height=640,
                                 deviceScaleFactor=3, mobile=True)

            with self.subTest(touch=touch, full_screen=not script), \
                    Browser(self.server.url, autoplay=False, before=device) as page:
                page.wait(STATE + " == 'ready'", timeout=30)
                self.assertEqual(text_of(page, 'start'), button)
                seen = page.eval('document.body.innerText')
                for word in words:
                    self.assertIn(word, seen)
                for word in others:
                    self.assertNotIn(word, seen)
                page.screenshot(os.path.join(OUT, 'page-ready-%s%s.png' % ('touch' if touch else 'keys',
                                                                           '-no-full' if script else '')))
                if touch and not script:
                    page.touch('#start')
                    page.touch('#start', down=False)
                    page.wait(STATE + " == 'playing'", timeout=10)

    def test_a_stage_of_the_start_that_never_ends_says_so_and_offers_to_try_again(self):
        with open(os.path.join(PAGE, 'files.json')) as f:
            sizes = {entry['name']: entry['bytes'] for entry in json.load(f)}
        spin = 'for (;;) {}\n'
        cases = [
            # stage, the server's faults, files changed in the page's copy, script put in the page, what
            # the page does when the fault has struck (a JavaScript condition), words of its message
            ('loading', {'hold': ['/show.wasm']}, {}, '',
             'progress.value == %d' % (sum(sizes.values()) - sizes['show.wasm'] + sizes['show.wasm'] // 2),
             ["Couldn't load show.wasm"]),
            ('compiling', {}, {}, 'WebAssembly.compile = function () { window.stuck = true;'
             ' return new Promise(function () {}); };', 'window.stuck', ["Couldn't compile show.wasm"]),
            ('workers starting', {}, {'maker.js': ("'use strict';", "'use strict';\n" + spin)}, '',
             'workersMade > 0', ["Couldn't make the show's tune and pictures"]),
            ('a job', {}, {'maker.js': ('var result = run(message);', spin + 'var result = run(message);')},
             '', 'workersMade > 0 && replies == workersMade', ["Couldn't make the show's tune"]),
            ('the show', {}, {}, 'WebAssembly.instantiate = function () { window.stuck = true;'
             ' return new Promise(function () {}); };', 'window.stuck',
             ["Couldn't start the show"]),
        ]
        # Two workers are enough to spin, on a machine others share.
        two = "Object.defineProperty(navigator, 'hardwareConcurrency', {value: 2});"
        for stage, faults, changes, script, struck, words in cases:
            def fault(browser):
                browser.call('Page.addScriptToEvaluateOnNewDocument', source=ENDS_TAP + two + script)

            with self.subTest(stage=stage), tempfile.TemporaryDirectory(prefix='show-stuck-page-') as copy, \
                    Server(page_copy(copy, changes), **faults) as server, \
                    open_page(server.url, before=fault) as page:
                page.wait(struck, timeout=60)
                # A slow phone's wait: the page still tries, with nothing to press.
                page.eval('testHooks.advance(%d)' % (PATIENT_S * 1000))
                page.wait('testHooks.settled()', timeout=10)
                self.assertEqual(page.eval(STATE), 'loading')
                self.assertFalse(shown(page, '#start'))
                # Beyond what any phone takes: the page says it gave up and offers to try again.
                page.eval('testHooks.advance(%d)' % ((GIVE_UP_S - PATIENT_S) * 1000))
                page.wait(STATE + " == 'ended'", timeout=10)
                self.assertEqual(page.eval(STATUS), None)
                self.assertIn('too long', text_of(page, 'notice'))
                for word in words:
                    self.assertIn(word, text_of(page, 'messages'))
                self.assertEqual(text_of(page, 'start'), 'Try again')
                self.assertTrue(shown(page, '#start'))
                self.assertFalse(shown(page, '#progress'))
                self.assertEqual(page.eval('showPage.frameTimes().length'), 0)
                page.screenshot(os.path.join(OUT, 'page-stuck-%s.png' % stage.replace(' ', '-')))

    def test_a_show_that_ends_before_its_first_picture_keeps_its_status(self):
        # The page's copy leaves a picture out of the program's files: it ends with 3 before any frame.
        with tempfile.TemporaryDirectory(prefix='show-no-map-page-') as copy:
            write = "module.FS.writeFile(DATA_DIR + '/' + name, files[name]);"
            page_copy(copy, {'page.js': (write, "if (name !== 'map.bmp') { %s }" % write)})
            with Server(copy) as server, open_page(server.url) as page:
                page.wait(STATE + " == 'ended'", timeout=60)
                said = [page.eval(STATUS), text_of(page, 'notice'), text_of(page, 'messages')]
                self.assertEqual(said[:2], ['3', 'The show could not run (status 3).'])
                self.assertIn('map.bmp', said[2])
                # Long after, on the page's clock, it says the same: no bound of its start is left to run.
                page.eval('testHooks.advance(%d)' % (GIVE_UP_S * 1000))
                page.wait('testHooks.settled()', timeout=10)
                self.assertEqual([page.eval(STATUS), text_of(page, 'notice'), text_of(page, 'messages')], said)
                self.assertEqual(page.eval('showPage.frameTimes().length'), 0)

    def test_after_a_download_dies_half_way_the_others_still_coming_change_nothing(self):
        def record(browser):
            browser.call('Page.addScriptToEvaluateOnNewDocument', source=PROGRESS_TAP + ENDS_TAP)

        # show.wasm breaks off half way while maker.js waits half way; maker.js comes whole after the error.
        with Server(PAGE, cut=['/show.wasm'], hold=['/maker.js']) as server, \
                Browser(server.url, before=record) as page:
            page.wait(STATE + " == 'ended'", timeout=30)
            said = page.eval('progressSeen.length')
            server.release()
            # maker.js's fetch has ended for the page (read whole, or stopped), and what the page does on it
            # has run.
            page.wait("fetchesEnded['maker.js']", timeout=30)
            seen = page.eval('progressSeen')
            self.assertEqual(seen[said:], [], 'the page changed after its error: %s' % seen[said - 1:])
            self.assertEqual(seen[-1], [None, None, 'The show could not be loaded.', 'ended'])
            self.assertIn("Couldn't load show.wasm", text_of(page, 'messages'))
            self.assertEqual(text_of(page, 'start'), 'Try again')
            self.assertFalse(shown(page, '#progress'))

    def test_strict_security_policies_and_no_webassembly_are_named(self):
        wasm = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'"
        cases = [
            # what the browser is told or run with, state, words of the notice, of the messages, button
            ({'headers': {'Content-Security-Policy': wasm}}, 'ready', ['ready'], [], 'Click to start'),
            ({'headers': {'Content-Security-Policy': "default-src 'self'"}}, 'ended', ['security policy'],
             ['WebAssembly', "'wasm-unsafe-eval'"], None),
            ({'headers': {'Content-Security-Policy': "worker-src 'none'"}}, 'ended', ['security policy'],
             ['maker.js', 'worker-src'], None),
            ({'headers': {'Content-Security-Policy': "connect-src 'none'"}}, 'ended', ['security policy'],
             ['files.json', 'connect-src'], None),
            ({'script': 'delete window.WebAssembly;'}, 'ended', ['no WebAssembly', 'turned off'], [], None),
        ]
        for n, (setting, state, notice, messages, button) in enumerate(cases):
            def before(browser):
                browser.call('Page.addScriptToEvaluateOnNewDocument', source=setting.get('script', ''))

            with self.subTest(setting=setting), Server(PAGE, headers=setting.get('headers')) as server, \
                    Browser(server.url, autoplay=False, before=before) as page:
                page.wait(STATE + " != 'loading'", timeout=60)
                self.assertEqual(page.eval(STATE), state, text_of(page, 'messages'))
                for word in notice:
                    self.assertIn(word, text_of(page, 'notice'))
                for word in messages:
                    self.assertIn(word, text_of(page, 'messages'))
                page.screenshot(os.path.join(OUT, 'page-policy-%d.png' % n))
                if not button:
                    self.assertFalse(shown(page, '#start'), 'a button that cannot help')
                    continue
                self.assertEqual(text_of(page, 'start'), button)
                page.click('#start')
                page.wait('showPage.frameTimes().length >= 5', timeout=30)
                self.assertEqual(page.eval(STATE), 'playing')

if __name__ == '__main__':
    unittest.main(verbosity=2)
