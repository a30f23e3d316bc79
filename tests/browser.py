"""Headless Chromium driven over the DevTools protocol, and a static web server, both on loopback only.

Used by the browser test and the web benchmark. Chromium is Debian's (CHROMIUM: another binary); the
protocol goes over python3-websocket.
"""
import base64
import functools
import http.server
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time
import urllib.request

import websocket

# Longest Chromium may take to start and to load a page, in seconds: a second or two, far longer only on a
# busy machine or when it hangs.
STARTUP_PATIENCE_S = 120


class Quiet(http.server.SimpleHTTPRequestHandler):
    """Serves a folder without logging every request; paths in `missing` answer 404. With `packed`, a file
    that has a gzip copy beside it (NAME.gz) is sent as that copy to a browser that accepts gzip, as hosts
    that serve such copies do. `headers` are sent with every answer. Faults of the network: a path in `cut`
    sends half its file and then closes the connection, as a download that dies half way; a path in `hold`
    sends half its file and then waits until `release` is set (the server closing sets it)."""

    missing = ()
    packed = False
    headers_sent = {}
    cut = ()
    hold = ()
    release = None

    def end_headers(self):
        for name, value in self.headers_sent.items():
            self.send_header(name, value)
        super().end_headers()

    def send_half(self, path):
        """Sends the headers of the whole file and the first half of its bytes; the rest of them."""
        with open(self.translate_path(path), 'rb') as f:
            body = f.read()
        self.send_response(200)
        self.send_header('Content-Type', self.guess_type(path))
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body[:len(body) // 2])
        self.wfile.flush()
        return body[len(body) // 2:]

    def do_GET(self):
        name = self.path.split('?')[0]
        if name in self.missing:
            self.send_error(404)
            return
        if name in self.cut:
            self.send_half(name)
            self.close_connection = True
            return
        if name in self.hold:
            rest = self.send_half(name)
            self.release.wait()
            self.wfile.write(rest)
            return
        path = self.translate_path(self.path)
        if self.packed and 'gzip' in self.headers.get('Accept-Encoding', '') and os.path.isfile(path + '.gz'):
            with open(path + '.gz', 'rb') as f:
                body = f.read()
            self.send_response(200)
            self.send_header('Content-Type', self.guess_type(path))
            self.send_header('Content-Encoding', 'gzip')
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        super().do_GET()

    def log_message(self, *args):
        pass


class Server:
    """A static web server for DIRECTORY on 127.0.0.1 and a free port, until closed; `packed`: sends the
    gzip copies of the files that have them; `headers`: sent with every answer; `cut`, `hold`: paths whose
    answers break off or wait half way (see Quiet), until release()."""

    def __init__(self, directory, missing=(), packed=False, headers=None, cut=(), hold=()):
        self.released = threading.Event()
        handler = type('Handler', (Quiet,), {'missing': tuple(missing), 'packed': packed,
                                             'headers_sent': dict(headers or {}), 'cut': tuple(cut),
                                             'hold': tuple(hold), 'release': self.released})
        self.httpd = http.server.ThreadingHTTPServer(
            ('127.0.0.1', 0), functools.partial(handler, directory=directory))
        self.url = 'http://127.0.0.1:%d/' % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def release(self):
        """Lets the answers held half way go on."""
        self.released.set()

    def close(self):
        self.released.set()
        self.httpd.shutdown()
        self.httpd.server_close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def chromium_binary():
    for name in (os.environ.get('CHROMIUM'), 'chromium', 'chromium-browser'):
        if name and shutil.which(name):
            return shutil.which(name)
    raise RuntimeError("Couldn't find chromium: install Debian's package or set CHROMIUM")


class Browser:
    """One headless Chromium with a fresh profile, showing URL in its one page. `before(browser)`, when
    given, runs on the blank page first: for protocol settings that must hold from the page's start."""

    def __init__(self, url, autoplay=True, window=(1400, 1000), before=None):
        self.profile = tempfile.mkdtemp(prefix='show-chromium-')
        flags = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync', '--user-data-dir=' + self.profile,
                 '--remote-debugging-address=127.0.0.1', '--remote-debugging-port=0',
                 '--window-size=%d,%d' % window]
        if autoplay:
            flags.append('--autoplay-policy=no-user-gesture-required')
        if os.getuid() == 0:
            flags.append('--no-sandbox')
        first = 'about:blank' if before else url
        self.process = subprocess.Popen([chromium_binary()] + flags + [first],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.next_id = 0
        # Protocol events met while waiting for replies, in order (of the domains enabled).
        self.events = []
        try:
            self.ws = websocket.create_connection(self._page_socket(), timeout=STARTUP_PATIENCE_S)
            if before:
                self._wait_loaded(first)
                # Scripts to run in new documents take effect only with the page domain on.
                self.call('Page.enable')
                before(self)
                self.call('Page.navigate', url=url)
            self._wait_loaded(url)
        except Exception:
            self.close()
            raise

    def _page_socket(self):
        # Chromium names the port it took in its profile, once it listens.
        port_file = os.path.join(self.profile, 'DevToolsActivePort')
        deadline = time.monotonic() + STARTUP_PATIENCE_S
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError('chromium exited with status %d' % self.process.returncode)
            if os.path.exists(port_file):
                with open(port_file) as f:
                    port = f.readline().strip()
                if port:
                    with urllib.request.urlopen('http://127.0.0.1:%s/json/list' % port) as r:
                        pages = [t for t in json.load(r) if t['type'] == 'page']
                    if pages:
                        return pages[0]['webSocketDebuggerUrl']
            time.sleep(0.05)
        raise RuntimeError('chromium did not open its DevTools port')

    def _wait_loaded(self, url):
        # The first page may still be the blank one Chromium opens with.
        deadline = time.monotonic() + STARTUP_PATIENCE_S
        while time.monotonic() < deadline:
            state = self.call('Runtime.evaluate', expression='[location.href, document.readyState]',
                              returnByValue=True)['result'].get('value')
            if state and state[0] == url and state[1] == 'complete':
                return
            time.sleep(0.05)
        raise RuntimeError('chromium did not load ' + url)

    def call(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({'id': self.next_id, 'method': method, 'params': params}))
        while True:
            reply = json.loads(self.ws.recv())
            if 'method' in reply:
                self.events.append(reply)
            if reply.get('id') == self.next_id:
                if 'error' in reply:
                    raise RuntimeError('%s: %s' % (method, reply['error']))
                return reply['result']

    def eval(self, expression):
        """The value of a JavaScript expression in the page."""
        result = self.call('Runtime.evaluate', expression=expression, returnByValue=True,
                           awaitPromise=True)
        if 'exceptionDetails' in result:
            raise RuntimeError('%s: %s' % (expression, result['exceptionDetails']))
        return result['result'].get('value')

    def wait(self, expression, timeout=60, poll=0.02):
        """Waits until a JavaScript expression is true; its value, or an error naming it. An expression that
        throws (a page still loading) counts as false."""
        deadline = time.monotonic() + timeout
        last_error = None
        while time.monotonic() < deadline:
            try:
                value = self.eval(expression)
            except RuntimeError as error:
                value, last_error = None, error
            if value:
                return value
            time.sleep(poll)
        raise AssertionError('timed out after %g s waiting for %s%s' % (
            timeout, expression, '' if last_error is None else ' (last: %s)' % last_error))

    def key(self, key, code, keycode, down=True):
        """Presses (or releases) a key as the keyboard would."""
        self.call('Input.dispatchKeyEvent', type='rawKeyDown' if down else 'keyUp', key=key, code=code,
                  windowsVirtualKeyCode=keycode, nativeVirtualKeyCode=keycode)

    def centre(self, selector):
        """The middle of an element, in the page's CSS pixels."""
        return self.eval('(function () { var r = document.querySelector(%s).getBoundingClientRect();'
                         ' return [r.x + r.width / 2, r.y + r.height / 2]; })()' % json.dumps(selector))

    def click(self, selector):
        """Clicks the middle of an element with the mouse, a real user gesture."""
        x, y = self.centre(selector)
        for kind in ('mousePressed', 'mouseReleased'):
            self.call('Input.dispatchMouseEvent', type=kind, x=x, y=y, button='left', clickCount=1)

    def touch(self, selector, down=True):
        """Puts a finger on the middle of an element (or lifts it), as a touch screen would."""
        if down:
            x, y = self.centre(selector)
            self.call('Input.dispatchTouchEvent', type='touchStart', touchPoints=[{'x': x, 'y': y}])
        else:
            self.call('Input.dispatchTouchEvent', type='touchEnd', touchPoints=[])

    def screenshot(self, path):
        with open(path, 'wb') as f:
            f.write(base64.b64decode(self.call('Page.captureScreenshot', format='png')['data']))

    def close(self):
        if getattr(self, 'ws', None):
            self.ws.close()
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
