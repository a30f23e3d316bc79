#!/usr/bin/python3
"""The mutation run: deliberate faults put one at a time into a scratch copy of the tree, each built and
tested by the tests of its area, and whether the suite catches each.

usage: tests/mutants/run.py [--layer LIBDIR] [--jobs N] [--work DIR] [--source TREE] [--list] [NAME ...]

Copies the tree's tracked files (as they are in the working tree; with --source, another checkout's, such as
an older commit's, to compare the counts) into a scratch directory, builds it there
(-DDEMO_OUTPUTS=OFF), checks that the tests named below pass on the unchanged copy, then for each mutant (all,
or those NAMEd) replaces its one passage in its file, builds, runs its tests and puts the file back. A mutant
is caught when any of its tests fails, on classic SDL or, with --layer, on the compatibility layer found in
LIBDIR (the directory holding its libSDL-1.2.so.0, as tools/packages.sh's compat_layer prints it). The tree
itself is never changed. Prints one line per mutant and the count; exits 1 if any is missed.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# The tests (a ctest -R pattern) that stand for each area of the code.
DATA_TESTS = r"/BadData\.|/FileFault\."
SIGNAL_TESTS = r"ProgramEnd|SignalInTheGrace|GraceEnd|NoServer"
TUNE_TESTS = r"/BadData\."
IMAGE_TESTS = r"/BadData\."
RECORDER_TESTS = r"Recorder"

# Each mutant: its name, the file, the passage as the file has it (exactly once), what replaces it, and the
# tests of its area.
MUTANTS = [
    # Data files.
    ("open-blocks", "src/data_file.cpp",
     "O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC", "O_RDONLY | O_NOCTTY | O_CLOEXEC", DATA_TESTS),
    ("opened-file-not-looked-at", "src/data_file.cpp",
     "bool ok = fstat(fd, &st) == 0 && readable_kind(st.st_mode, st.st_size, max_bytes);",
     "bool ok = fstat(fd, &st) == 0;", DATA_TESTS),
    ("read-error-read-on", "src/data_file.cpp",
     "            SDL_SetError(\"%s\", strerror(errno));\n            ok = false;\n        }\n        bytes->resize",
     "            SDL_SetError(\"%s\", strerror(errno));\n        }\n        bytes->resize", DATA_TESTS),
    ("fifo-taken-for-a-file", "src/data_file.cpp",
     "if (!S_ISREG(mode)) {", "if (S_ISDIR(mode)) {", DATA_TESTS),
    ("size-limit-one-over", "src/data_file.cpp",
     "if (size > max_bytes) {", "if (size > max_bytes + 1) {", DATA_TESTS),
    # Signals and the bounded shutdown.
    ("second-signal-in-start-up-waits", "src/driver.cpp",
     "if (quit_signalled || shutting_down) {", "if (shutting_down) {", SIGNAL_TESTS),
    ("signal-in-shutdown-waits", "src/driver.cpp",
     "if (quit_signalled || shutting_down) {", "if (quit_signalled) {", SIGNAL_TESTS),
    ("grace-of-10-s", "src/driver.cpp",
     "constexpr unsigned quit_grace_s = 2;", "constexpr unsigned quit_grace_s = 10;", SIGNAL_TESTS),
    ("shutdown-unbounded", "src/driver.cpp",
     "    shutting_down = 1;\n    alarm(quit_grace_s);", "    shutting_down = 1;", SIGNAL_TESTS),
    ("start-up-after-signal-unbounded", "src/driver.cpp",
     "    quit_signalled = 1;\n    alarm(quit_grace_s);", "    quit_signalled = 1;", SIGNAL_TESTS),
    ("sigterm-not-caught", "src/driver.cpp",
     "    sigaction(SIGTERM, &action, nullptr);\n", "", SIGNAL_TESTS),
    ("signal-in-play-not-a-quit", "src/driver.cpp",
     "    if (quit_signalled) {\n        done = 1;", "    if (false) {\n        done = 1;", SIGNAL_TESTS),
    # The tune check.
    ("sample-bytes-rounded-down", "src/wav_check.cpp",
     "channels * ((bits + 7) / 8)", "channels * (bits / 8)", TUNE_TESTS),
    ("part-frames-checked-for-pcm-only", "src/wav_check.cpp",
     "(encoding == wav_pcm || encoding == wav_float || encoding == wav_extensible) && block != frame",
     "encoding == wav_pcm && block != frame", TUNE_TESTS),
    ("aiff-rate-halved", "src/wav_check.cpp",
     "std::ldexp(mantissa, exponent - 31)", "std::ldexp(mantissa, exponent - 32)", TUNE_TESTS),
    ("rate-factor-32", "src/wav_check.cpp",
     "tune_rate_factor = 16.0;", "tune_rate_factor = 32.0;", TUNE_TESTS),
    ("odd-channel-counts-taken", "src/wav_check.cpp",
     "if ((channels & (channels - 1)) != 0) {", "if ((channels & (channels - 1)) != 0 && channels > 8) {",
     TUNE_TESTS),
    ("short-fmt-chunk-one-short", "src/wav_check.cpp",
     "length < wav_fmt_bytes) {", "length < wav_fmt_bytes - 1) {", TUNE_TESTS),
    ("aiff-end-taken-for-usable", "src/wav_check.cpp",
     "magic == tag_aiff ? \"SSND\" : \"BODY\");\n            return false;",
     "magic == tag_aiff ? \"SSND\" : \"BODY\");\n            return true;", TUNE_TESTS),
    ("aiff-pad-byte-skipped", "src/wav_check.cpp",
     "8 + length + (length & 1);", "8 + length;", TUNE_TESTS),
    # Image limits.
    ("os2-width-32-bits", "src/draw_demo.cpp",
     "read_le(bytes, bmp_width_at, core ? 2 : 4)", "read_le(bytes, bmp_width_at, 4)", IMAGE_TESTS),
    ("os2-height-32-bits", "src/draw_demo.cpp",
     "core ? bmp_core_height_at : bmp_height_at, core ? 2 : 4)", "core ? bmp_core_height_at : bmp_height_at, 4)",
     IMAGE_TESTS),
    ("negative-height-unchecked", "src/draw_demo.cpp",
     "h > show_image_max_side ||\n        -h > show_image_max_side) {", "h > show_image_max_side) {",
     IMAGE_TESTS),
    ("side-limit-one-over", "src/draw_demo.cpp",
     "if (w > show_image_max_side ||", "if (w > show_image_max_side + 1 ||", IMAGE_TESTS),
    ("tile-least-one-under", "src/draw_demo.cpp",
     "tile->w < show_tile_min_w ||", "tile->w < show_tile_min_w - 1 ||", IMAGE_TESTS),
    # The recorder.
    ("failing-encoder-taken-for-done", "video/record_video.cpp",
     "WIFEXITED(e.status) && WEXITSTATUS(e.status) == 0", "WIFEXITED(e.status)", RECORDER_TESTS),
    ("other-users-run-taken-for-dead", "video/record_video.cpp",
     "(kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)", "kill(static_cast<pid_t>(pid), 0) != 0",
     RECORDER_TESTS),
    ("failed-names-old-file-not-back", "video/record_video.cpp",
     "            if (kept && p.had_old) {\n                rename(p.old.c_str(), p.to.c_str());\n            }\n",
     "", RECORDER_TESTS),
    ("placed-outputs-not-taken-back", "video/record_video.cpp",
     "for (auto q = placed.rbegin(); q != placed.rend(); ++q) {", "for (auto q = placed.rbegin(); false; ++q) {",
     RECORDER_TESTS),
    ("dead-runs-left", "video/record_video.cpp",
     "            dead.push_back(where + \"/\" + name);", "            static_cast<void>(name);", RECORDER_TESTS),
    ("older-files-kept-in-working-dir", "video/record_video.cpp",
     "        remove((dir + \"/\" + old_prefix + o.part).c_str());\n", "", RECORDER_TESTS),
    ("signal-leaves-encoders-running", "video/record_video.cpp",
     "        if (pid > 0) {\n            kill(pid, SIGKILL);", "        if (pid > 0) {\n            (void)pid;",
     RECORDER_TESTS),
    ("encoders-outlive-a-killed-recorder", "video/record_video.cpp",
     "if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) {", "if (getppid() != parent) {",
     RECORDER_TESTS),
    ("a-directory-in-the-way-not-seen-first", "video/record_video.cpp",
     "(looked == 0 && S_ISDIR(st.st_mode))", "false", RECORDER_TESTS),
]


def run(cmd, log, env=None, cwd=None):
    """Runs a command with its output appended to the log: its exit status."""
    with open(log, "a") as out:
        out.write("$ " + " ".join(cmd) + "\n")
        out.flush()
        return subprocess.call(cmd, stdout=out, stderr=subprocess.STDOUT, env=env, cwd=cwd)


def copy_tree(tree, to):
    """The tracked files of `tree` as its working tree has them, into `to`."""
    names = subprocess.check_output(["git", "ls-files", "-z"], cwd=tree).decode().split("\0")
    for name in filter(None, names):
        source = os.path.join(tree, name)
        if not os.path.lexists(source):
            continue
        target = os.path.join(to, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        # New times: a build kept in --work from an earlier run is brought up to date with the copy.
        shutil.copy(source, target, follow_symlinks=False)


def failed_tests(output):
    """The tests ctest's output lists as failed, by name."""
    names = []
    listing = False
    for line in output.splitlines():
        if line.startswith("The following tests FAILED:"):
            listing = True
        elif listing and " - " in line:
            names.append(line.split(" - ", 1)[1].split(" ")[0])
    return names


def tests_pass(build, pattern, layer, jobs, log):
    """The tests matching `pattern` run on classic SDL, and on the layer where one is given: for each SDL
    they failed on, its name and the tests that failed (an empty list when all passed)."""
    failed = []
    passes = [("classic", None)] + ([("layer", layer)] if layer else [])
    for name, libdir in passes:
        env = dict(os.environ)
        if libdir:
            env["LD_LIBRARY_PATH"] = libdir + (":" + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH") else "")
        cmd = ["ctest", "--test-dir", build, "-R", pattern, "-j", str(jobs), "--output-on-failure"]
        done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        output = done.stdout.decode(errors="replace")
        with open(log, "a") as out:
            out.write("$ " + " ".join(cmd) + "\n" + output)
        if done.returncode != 0:
            failed.append((name, failed_tests(output)))
    return failed


def describe(failed):
    """Which tests failed on which SDL, briefly: the first few by name."""
    shown = 3
    parts = []
    for sdl, names in failed:
        listed = ", ".join(names[:shown]) + (f" and {len(names) - shown} more" if len(names) > shown else "")
        parts.append(f"{sdl}: {listed or 'ctest failed'}")
    return "; ".join(parts)


def main():
    parser = argparse.ArgumentParser(description="Puts each deliberate fault into a copy of the tree and "
                                     "tells whether the tests catch it.")
    parser.add_argument("--layer", help="the compatibility layer's library directory, for a second pass")
    parser.add_argument("--jobs", type=int, default=4, help="build and test jobs (default 4)")
    parser.add_argument("--work", help="the scratch directory (default: a new one under the temporary "
                        "directory, removed at the end)")
    parser.add_argument("--source", default=ROOT, help="the checkout to copy (default: this one)")
    parser.add_argument("--list", action="store_true", help="list the mutants and stop")
    parser.add_argument("names", nargs="*", help="only these mutants")
    args = parser.parse_args()

    chosen = [m for m in MUTANTS if not args.names or m[0] in args.names]
    if args.list:
        for name, path, _, _, pattern in MUTANTS:
            print(f"{name:40} {path:24} {pattern}")
        return 0
    unknown = set(args.names) - {m[0] for m in MUTANTS}
    if unknown:
        print("Couldn't find the mutants " + ", ".join(sorted(unknown)) + ": see --list", file=sys.stderr)
        return 2
    if args.layer and not os.path.exists(os.path.join(args.layer, "libSDL-1.2.so.0")):
        print(f"Couldn't find libSDL-1.2.so.0 in {args.layer}: give the directory compat_layer prints",
              file=sys.stderr)
        return 2

    work = args.work or tempfile.mkdtemp(prefix="vorkelz-mutants-")
    tree = os.path.join(work, "tree")
    build = os.path.join(work, "build")
    log = os.path.join(work, "run.log")
    print(f"Working in {work}; every command's output in {log}")
    if os.path.exists(tree):
        shutil.rmtree(tree)
    copy_tree(os.path.abspath(args.source), tree)
    configure = ["cmake", "-S", tree, "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DDEMO_OUTPUTS=OFF"]
    if run(configure, log) != 0 or run(["cmake", "--build", build, "-j", str(args.jobs)], log) != 0:
        print(f"Couldn't build the unchanged copy: see {log}", file=sys.stderr)
        return 2
    patterns = sorted({m[4] for m in chosen})
    for pattern in patterns:
        failed = tests_pass(build, pattern, args.layer, args.jobs, log)
        if failed:
            print(f"Couldn't start: the tests {pattern} fail on the unchanged copy ({describe(failed)}): see "
                  f"{log}", file=sys.stderr)
            return 2

    caught = 0
    for name, path, old, new, pattern in chosen:
        started = time.monotonic()
        source = os.path.join(tree, path)
        with open(source) as f:
            text = f.read()
        if text.count(old) != 1:
            print(f"stale    {name}: its passage is in {path} {text.count(old)} times, not once")
            continue
        with open(source, "w") as f:
            f.write(text.replace(old, new))
        try:
            if run(["cmake", "--build", build, "-j", str(args.jobs)], log) != 0:
                print(f"unbuilt  {name}: the mutant does not compile")
                continue
            failed = tests_pass(build, pattern, args.layer, args.jobs, log)
        finally:
            with open(source, "w") as f:
                f.write(text)
        seconds = time.monotonic() - started
        if failed:
            caught += 1
            print(f"caught   {name} ({seconds:.0f} s; {describe(failed)})", flush=True)
        else:
            print(f"MISSED   {name} ({path}; {seconds:.0f} s)", flush=True)
    print(f"{caught} of {len(chosen)} mutants caught")
    if not args.work:
        shutil.rmtree(work)
    return 0 if caught == len(chosen) else 1


if __name__ == "__main__":
    sys.exit(main())
