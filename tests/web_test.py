"""The show in a web page, in headless Chromium: the same pictures as native, its end, its keys, its tune.

usage: web_test.py PAGE_DIR SHOOT_FRAMES DATA_DIR OUT_DIR

PAGE_DIR is the web build (build-web), SHOOT_FRAMES the native tools/shoot_frames and DATA_DIR the data
it runs from; OUT_DIR receives the frames the page showed (BMP) and screenshots of the page, to look at.
"""
import base64
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser, Server  # noqa: E402

PAGE, SHOOT, DATA, OUT = (os.path.abspath(a) for a in sys.argv[1:5])
del sys.argv[1:5]

# The screen, the frames compared, the show's frame count and its tune's length (576000 frames at 22050 Hz).
WIDTH, HEIGHT = 640, 480
FRAMES = (300, 750, 1500)
SHOW_FRAMES = 1950
TUNE_SECONDS = 576000 / 22050
# Key code of Escape, as the keyboard reports it.
ESCAPE = 27

STATE = 'document.body.dataset.state'
STATUS = 'document.body.dataset.status'


def read_bmp(path):
    """RGB rows, top first, of an uncompressed 24- or 32-bit BMP as SDL saves it."""
    with open(path, 'rb') as f:
        data = f.read()
    offset, = struct.unpack_from('<I', data, 10)          # bfOffBits: where the pixels start
    width, height = struct.unpack_from('<ii', data, 18)   # biWidth, biHeight (negative: top row first)
    bits, = struct.unpack_from('<H', data, 28)            # biBitCount
    if bits not in (24, 32):
        raise ValueError('%s: %d bits per pixel' % (path, bits))
    step = bits // 8
    pitch = (width * step + 3) & ~3
    rows = []
    for r in range(abs(height)):
        row = data[offset + r * pitch:offset + r * pitch + width * step]
        rows.append([(row[i + 2], row[i + 1], row[i]) for i in range(0, width * step, step)])
    if height > 0:
        rows.reverse()
    return rows


def write_bmp(path, rgba):
    """A 24-bit BMP of a grabbed canvas, for looking at."""
    pitch = WIDTH * 3
    with open(path, 'wb') as f:
        f.write(b'BM' + struct.pack('<IHHI', 54 + pitch * HEIGHT, 0, 0, 54))
        f.write(struct.pack('<IiiHHIIiiII', 40, WIDTH, -HEIGHT, 1, 24, 0, pitch * HEIGHT, 2835, 2835, 0, 0))
        for i in range(0, len(rgba), 4):
            f.write(bytes((rgba[i + 2], rgba[i + 1], rgba[i])))


def mismatches(rgba, native):
    """Pixels whose colours differ beyond the 5-6-5 bits both were drawn in: (x, y, web, native)."""
    bad = []
    for y, row in enumerate(native):
        for x, (r, g, b) in enumerate(row):
            i = (y * WIDTH + x) * 4
            web = (rgba[i], rgba[i + 1], rgba[i + 2])
            if (web[0] >> 3, web[1] >> 2, web[2] >> 3) != (r >> 3, g >> 2, b >> 3):
                bad.append((x, y, web, (r, g, b)))
    return bad


class WebShow(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        os.makedirs(OUT, exist_ok=True)
        cls.native_dir = tempfile.mkdtemp(prefix='show-native-frames-')
        subprocess.run([SHOOT, cls.native_dir] + [str(n) for n in FRAMES], cwd=DATA, check=True)
        cls.server = Server(PAGE)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        shutil.rmtree(cls.native_dir, ignore_errors=True)

    def test_whole_show_draws_native_frames_plays_its_tune_and_ends_with_255(self):
        query = '?pause=' + ','.join(str(n) for n in FRAMES)
        with Browser(self.server.url + query) as page:
            page.wait(STATE + " == 'playing'", timeout=30)
            lines = set()
            for n in FRAMES:
                with self.subTest(frame=n):
                    page.wait('showPage.paused() === %d' % n, timeout=60)
                    self.assertEqual(page.eval('showPage.frameTimes().length'), n + 1)
                    rgba = base64.b64decode(page.eval('showPage.grab()'))
                    write_bmp(os.path.join(OUT, 'web-frame-%04d.bmp' % n), rgba)
                    page.screenshot(os.path.join(OUT, 'page-frame-%04d.png' % n))
                    native = read_bmp(os.path.join(self.native_dir, 'frame-%04d.bmp' % n))
                    self.assertEqual((len(native[0]), len(native)), (WIDTH, HEIGHT))
                    bad = mismatches(rgba, native)
                    self.assertEqual(bad[:5], [], '%d pixels differ from the native frame' % len(bad))
                    story = page.eval('showPage.story()')
                    self.assertTrue(story.strip(), 'no story line in the live region')
                    lines.add(story)
                    if n == FRAMES[0]:
                        self.check_tune_plays(page)
                page.eval('showPage.resume()')
            self.assertEqual(len(lines), len(FRAMES), 'the live region kept one line')
            page.wait(STATE + " == 'ended'", timeout=60)
            self.assertEqual(page.eval(STATUS), '255')
            self.assertEqual(page.eval('showPage.frameTimes().length'), SHOW_FRAMES)
            self.assertFalse(page.eval('showPage.tune().playing'), 'the tune plays on after the end')
            self.assertIn('over', page.eval("document.getElementById('notice').textContent"))
            self.assertFalse(page.eval("document.getElementById('start').hidden"), 'no offer to watch again')
            page.screenshot(os.path.join(OUT, 'page-ended.png'))

    def check_tune_plays(self, page):
        tune = page.eval('showPage.tune()')
        self.assertTrue(tune['loaded'], tune)
        self.assertTrue(tune['loop'], tune)
        self.assertTrue(tune['playing'], tune)
        self.assertAlmostEqual(tune['seconds'], TUNE_SECONDS, places=2)
        time.sleep(0.3)
        later = page.eval('showPage.tune()')
        self.assertNotAlmostEqual(later['position'], tune['position'], places=2, msg='the tune stands still')

    def test_escape_ends_the_show_with_0_and_watch_again_starts_it_afresh(self):
        with Browser(self.server.url + '?pause=0') as page:
            page.wait('showPage.paused() === 0', timeout=30)
            first = page.eval('showPage.grab()')
            page.eval('showPage.resume()')
            page.wait('showPage.frameTimes().length >= 20', timeout=30)
            page.key('Escape', 'Escape', ESCAPE)
            page.wait(STATE + " == 'ended'", timeout=10)
            self.assertEqual(page.eval(STATUS), '0')
            shown = page.eval('showPage.frameTimes().length')
            self.assertLess(shown, 200)
            page.key('Escape', 'Escape', ESCAPE, down=False)
            page.click('#start')
            page.wait(STATE + " == 'playing'", timeout=10)
            # A fresh show: the program's counters from zero draw the very first frame again.
            page.wait('showPage.paused() === 0', timeout=10)
            self.assertEqual(page.eval('showPage.grab()'), first, 'the second run does not start afresh')
            page.eval('showPage.resume()')
            page.wait('showPage.frameTimes().length >= 5', timeout=10)
            self.assertLess(page.eval('showPage.frameTimes().length'), shown)
            self.assertEqual(page.eval(STATUS), None)

    def test_space_slows_the_show_and_backspace_runs_it_to_its_end_while_held(self):
        with Browser(self.server.url) as page:
            page.wait('showPage.frameTimes().length >= 5', timeout=30)
            page.key(' ', 'Space', 32)
            pressed = page.eval('performance.now()')
            time.sleep(1.5)
            released = page.eval('performance.now()')
            page.key(' ', 'Space', 32, down=False)
            # 10 ms and 200 more between frames, and the frame's own drawing on a busy machine.
            self.assertTrue(205 <= self.median_wait(page, pressed, released) <= 300)

            page.key('Backspace', 'Backspace', 8)
            pressed = page.eval('performance.now()')
            page.wait(STATE + " == 'ended'", timeout=30)
            self.assertEqual(page.eval(STATUS), '255')
            # No wait at all: frames as fast as they are drawn, closer together than the usual 10 ms wait.
            self.assertLess(self.median_wait(page, pressed, page.eval('showPage.endTime()')), 10)

    def median_wait(self, page, start, end):
        """The median time between frames shown from start to end (ms, the page's clock)."""
        times = [t for t in page.eval('showPage.frameTimes()') if start < t < end]
        self.assertGreater(len(times), 3, 'only %d frames shown' % len(times))
        waits = sorted(b - a for a, b in zip(times, times[1:]))
        return waits[len(waits) // 2]

    def test_without_autoplay_a_click_starts_the_show(self):
        with Browser(self.server.url, autoplay=False) as page:
            page.wait(STATE + " == 'ready'", timeout=30)
            self.assertEqual(page.eval('showPage.frameTimes().length'), 0)
            self.assertFalse(page.eval("document.getElementById('start').hidden"))
            page.screenshot(os.path.join(OUT, 'page-ready.png'))
            page.click('#start')
            page.wait(STATE + " == 'playing'", timeout=10)
            page.wait('showPage.tune().playing', timeout=10)

    def test_the_page_asks_its_own_host_for_everything(self):
        with Browser(self.server.url) as page:
            page.call('Network.enable')
            page.eval('window.before_reload = true')
            page.call('Page.reload', ignoreCache=True)
            page.wait('!window.before_reload && showPage.frameTimes().length >= 5', timeout=30)
            urls = [e['params']['request']['url'] for e in page.events
                    if e['method'] == 'Network.requestWillBeSent']
            self.assertIn(self.server.url + 'show.wasm', urls)
            self.assertIn(self.server.url + 'data/music.wav', urls)
            self.assertEqual([u for u in urls if not u.startswith(self.server.url)], [])

    def test_the_canvas_grows_in_whole_device_pixels_centred(self):
        cases = [
            # window CSS size, device pixel ratio, canvas CSS size
            ((700, 500), 1, (640, 480)),
            ((1300, 1000), 1, (1280, 960)),
            ((1919, 1439), 1, (1280, 960)),
            ((1300, 1000), 2, (1280, 960)),
            ((1000, 800), 1.5, (2 * 640 / 1.5, 2 * 480 / 1.5)),
            ((320, 300), 1, (320, 240)),
        ]
        with Browser(self.server.url + '?pause=0', window=(1400, 1300)) as page:
            page.wait('showPage.paused() === 0', timeout=30)
            # As the show starts, in a window with room for two steps of its pixels.
            room = page.eval('[innerWidth, innerHeight]')
            steps = min(room[0] // WIDTH, room[1] // HEIGHT)
            self.assertGreaterEqual(steps, 2, room)
            self.assertEqual(page.eval("document.getElementById('screen').getBoundingClientRect().width"),
                             WIDTH * steps)
            self.assertEqual(page.eval("getComputedStyle(document.getElementById('screen')).imageRendering"),
                             'pixelated')
            for (width, height), ratio, (w, h) in cases:
                with self.subTest(window=(width, height), ratio=ratio):
                    page.call('Emulation.setDeviceMetricsOverride', width=width, height=height,
                              deviceScaleFactor=ratio, mobile=False)
                    page.wait('innerWidth == %d && devicePixelRatio == %g' % (width, ratio), timeout=5)
                    box = page.wait("(function () { var r = document.getElementById('screen')"
                                    ".getBoundingClientRect(); return Math.abs(r.width - %r) < 0.01 && "
                                    "[r.x, r.y, r.width, r.height]; })()" % w, timeout=5)
                    self.assertAlmostEqual(box[3], h, places=2)
                    self.assertAlmostEqual(box[0] + box[2] / 2, width / 2, places=1)
                    self.assertAlmostEqual(box[1] + box[3] / 2, height / 2, places=1)

    def test_a_missing_file_is_named_on_the_page(self):
        cases = [
            # path left out, state, status, words the page must show
            ('/data/boat.bsh', 'ended', '3', ['data/boat.bsh', 'boat.bsh']),
            ('/data/music.wav', 'playing', None, ['data/music.wav', 'Unable to load WAV file']),
            ('/show.wasm', 'ended', None, ['show.wasm']),
        ]
        for path, state, status, words in cases:
            with self.subTest(missing=path), Server(PAGE, missing=[path]) as server, \
                    Browser(server.url) as page:
                page.wait("!document.getElementById('messages').hidden", timeout=30)
                page.wait(STATE + ' == %r' % state, timeout=10)
                self.assertEqual(page.eval(STATUS), status)
                text = page.eval("document.getElementById('messages').textContent")
                for word in words:
                    self.assertIn(word, text)
                page.screenshot(os.path.join(OUT, 'page-missing-%s.png' % os.path.basename(path)))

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
                self.assertIn('could not run', page.eval("document.getElementById('notice').textContent"))
                self.assertIn('CompileError', page.eval("document.getElementById('messages').textContent"))
                self.assertEqual(page.eval("document.getElementById('start').textContent"), 'Try again')


if __name__ == '__main__':
    unittest.main(verbosity=2)
