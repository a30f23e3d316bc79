#!/bin/sh
# "./setup.sh web" on a port it cannot serve: one line that says so and how to pick another (PORT=N), before
# any claim to serve and before any build, and a failing status; rows of "NAME PORT", PORT "held" for a
# loopback port that the test holds open itself. From CMake: SOURCE_DIR.
set -eu

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A listening socket on a free loopback port, its number written to the FIFO once it listens.
mkfifo "$work/port"
/usr/bin/python3 -c '
import signal, socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen()
with open(sys.argv[1], "w") as f:
    f.write("%d\n" % s.getsockname()[1])
signal.pause()
' "$work/port" &
holder=$!
trap 'kill "$holder" 2>/dev/null || true; rm -rf "$work"' EXIT
read -r held <"$work/port"

failed=0
while read -r name port; do
    if [ "$port" = held ]; then
        port=$held
    fi
    status=0
    PORT=$port timeout 600 "$SOURCE_DIR/setup.sh" web >"$work/out" 2>&1 </dev/null || status=$?
    lines=$(wc -l <"$work/out")
    if [ "$status" = 0 ] || [ "$status" = 124 ]; then
        echo "serve_test: $name: ./setup.sh web ended with status $status, not a failure" >&2
        failed=1
    fi
    if [ "$lines" != 1 ] || ! grep -q "^Couldn't serve the page.*PORT=" "$work/out"; then
        echo "serve_test: $name: not the one line naming PORT=N; the output was:" >&2
        cat "$work/out" >&2
        failed=1
    fi
done <<ROWS
taken held
not-a-number web
too-large 65536
zero 0
ROWS
exit "$failed"
