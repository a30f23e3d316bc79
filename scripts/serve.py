"""Serves a folder on http://127.0.0.1:PORT/ until Ctrl-C, for ./setup.sh web; "--check PORT" only asks
whether the port can be served, so that a taken one is said before the page is built.

usage: serve.py PORT DIR | serve.py --check PORT
Every failure is one line on stderr and status 1."""

import errno
import functools
import http.server
import sys

HOST = '127.0.0.1'
# The largest TCP port number.
PORT_MAX = 65535


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def port_of(text):
    if not text.isdigit() or not 1 <= int(text) <= PORT_MAX:
        fail("Couldn't serve the page: PORT=%s is not a port number; pick one from 1 to %d, as in "
             "PORT=8080 ./setup.sh web" % (text, PORT_MAX))
    return int(text)


def bind(port, folder):
    handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=folder)
    try:
        return http.server.ThreadingHTTPServer((HOST, port), handler)
    except OSError as error:
        if error.errno == errno.EADDRINUSE:
            fail("Couldn't serve the page on %s:%d: the port is taken; pick another with PORT=N, as in "
                 "PORT=%d ./setup.sh web" % (HOST, port, port + 1 if port < PORT_MAX else 8080))
        fail("Couldn't serve the page on %s:%d: %s; pick another port with PORT=N ./setup.sh web"
             % (HOST, port, error.strerror))


def main(argv):
    if len(argv) == 3 and argv[1] == '--check':
        bind(port_of(argv[2]), '.').server_close()
        return 0
    if len(argv) != 3:
        fail('usage: serve.py PORT DIR | serve.py --check PORT')
    server = bind(port_of(argv[1]), argv[2])
    print('Serving the show at http://%s:%d/ (Ctrl-C stops)' % (HOST, server.server_port), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    server.server_close()
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
