// The driver's own start-up, reached by the benchmark through its real code.
#ifndef BENCH_STARTUP_H
#define BENCH_STARTUP_H

// Monotonic time now, in nanoseconds.
double now_ns();

// Runs the driver from its first line until its first frame has been drawn and shown, then lets it quit:
// the nanoseconds that took, or a negative value when it stopped before a frame.
double bench_start_to_first_frame();

#endif
