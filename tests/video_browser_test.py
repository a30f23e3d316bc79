"""The recorded MP4s with their .vtt captions in headless Chromium's video element, as a page would show them.

usage: video_browser_test.py VIDEO_DIR

VIDEO_DIR holds the test command's recordings (vorkelz.mp4 and vorkelz-2x.mp4 with their captions files,
captions-vorkelz.vtt and captions-vorkelz-2x.vtt). The
captions, turned on, must lie in the top fifth of the picture and nowhere over the story line the show draws
from y 434 (431 to 445 with its wobble and shadow).
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

# The helper is imported from the source tree, which is left as it is.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser, Server  # noqa: E402

VIDEO_DIR = os.path.abspath(sys.argv[1])
del sys.argv[1:2]

# The show's screen; the story line's rows with a margin; the caption's band.
WIDTH, HEIGHT = 640, 480
STORY_TOP, STORY_BOTTOM = 428, 448
BAND_PARTS = 5
# Story line 10 is on screen from 5.0 to 5.5 s; the video is paused there.
LINE_10_FROM_S, LINE_10_TO_S = 5.0, 5.5
LINE_10 = 'THERE! WE SEE THE OTHER COAST...'
# A channel's change that counts as the caption's, between the shots with and without it.
THRESHOLD = 32

VIDEO = "document.getElementById('v')"
# Plays the video from the start and pauses it, in the page itself, as soon as the given caption shows:
# resolves with the caption and the time it paused at.
PAUSE_AT_CAPTION = """new Promise(function (done) {
  var v = %s;
  var track = v.textTracks[0];
  track.oncuechange = function () {
    var cue = track.activeCues[0];
    if (cue && cue.text === %%s) {
      v.pause();
      track.oncuechange = null;
      done([cue.text, v.currentTime]);
    }
  };
  v.play();
})""" % VIDEO
# Resolves after the page has drawn two more frames, so that a change is laid out and painted.
PAINTED = ('new Promise(function (done) { requestAnimationFrame(function () {'
           ' requestAnimationFrame(function () { done(true); }); }); })')
PAGE = '''<!DOCTYPE html>
<html><body style="margin:0;background:#000">
<video id="v" src="%s" width="%d" height="%d" muted preload="auto">
<track kind="subtitles" src="%s" srclang="en" label="English">
</video></body></html>
'''


def rgb_rows(png):
    """The screenshot's pixels as rows of RGB bytes, and its width, decoded by ffmpeg."""
    probe = subprocess.run(['ffprobe', '-v', 'error', '-show_entries', 'stream=width', '-of', 'csv=p=0', png],
                           check=True, capture_output=True, text=True)
    width = int(probe.stdout.strip())
    raw = subprocess.run(['ffmpeg', '-v', 'error', '-nostdin', '-i', png, '-f', 'rawvideo', '-pix_fmt',
                          'rgb24', '-'], check=True, capture_output=True).stdout
    return raw, width


class Captions(unittest.TestCase):
    def setUp(self):
        self.site = tempfile.mkdtemp(prefix='video-page-')
        for name in os.listdir(VIDEO_DIR):
            os.symlink(os.path.join(VIDEO_DIR, name), os.path.join(self.site, name))

    def tearDown(self):
        for name in os.listdir(self.site):
            os.remove(os.path.join(self.site, name))
        os.rmdir(self.site)

    def shots(self, mp4, vtt, scale):
        """Screenshots of the paused video in story line 10, with its captions showing and hidden."""
        with open(os.path.join(self.site, 'page.html'), 'w') as f:
            f.write(PAGE % (mp4, WIDTH * scale, HEIGHT * scale, vtt))
        server = Server(self.site)
        try:
            with Browser(server.url + 'page.html', window=(WIDTH * scale + 200, HEIGHT * scale + 300)) as b:
                b.wait(VIDEO + '.readyState >= 1')
                b.eval(VIDEO + ".textTracks[0].mode = 'showing'")
                # Paused from the page's own event, so that however late this test looks, the caption stays.
                cue, at = b.eval(PAUSE_AT_CAPTION % json.dumps(LINE_10))
                self.assertEqual(cue, LINE_10)
                self.assertTrue(LINE_10_FROM_S <= at < LINE_10_TO_S, at)
                # The caption laid out and painted, then taken away again.
                b.eval(PAINTED)
                b.screenshot(os.path.join(self.site, 'with.png'))
                b.eval(VIDEO + ".textTracks[0].mode = 'hidden'")
                b.eval(PAINTED)
                b.screenshot(os.path.join(self.site, 'without.png'))
        finally:
            server.close()
        return rgb_rows(os.path.join(self.site, 'with.png')), rgb_rows(os.path.join(self.site, 'without.png'))

    def test_captions_lie_in_the_top_band_clear_of_the_story(self):
        for mp4, vtt, scale in (('vorkelz.mp4', 'captions-vorkelz.vtt', 1),
                                ('vorkelz-2x.mp4', 'captions-vorkelz-2x.vtt', 2)):
            with self.subTest(mp4):
                (shown, width), (hidden, width_hidden) = self.shots(mp4, vtt, scale)
                self.assertEqual(width, width_hidden)
                self.assertGreaterEqual(len(shown), width * HEIGHT * scale * 3,
                                        'the page shows less than the video')
                rows = set()
                for y in range(HEIGHT * scale):
                    for x in range(WIDTH * scale):
                        i = (y * width + x) * 3
                        if max(abs(shown[i + c] - hidden[i + c]) for c in range(3)) > THRESHOLD:
                            rows.add(y)
                self.assertTrue(rows, 'no caption drawn')
                self.assertLess(max(rows), HEIGHT * scale // BAND_PARTS,
                                'the caption reaches down to row %d' % max(rows))
                self.assertFalse([y for y in rows if STORY_TOP * scale <= y < STORY_BOTTOM * scale],
                                 'caption over the story line')
                print('%s: caption in rows %d to %d of %d' % (mp4, min(rows), max(rows), HEIGHT * scale))


if __name__ == '__main__':
    unittest.main()
