// The browser test's hooks, put into the page before its own scripts (never served with it): the show's
// clock, which the test controls, and holds after chosen frames, with a record of every frame shown.
//
// The clock is what the video driver's wait runs on: performance.now(), setTimeout and message ports. It
// moves only as this script moves it, so the page's pace is the same on a busy machine as on an idle one:
// a timer fires TIMER_LATE_MS after it is due (browsers fire timers late), a message is delivered
// MESSAGE_TURN_MS after it is posted (a turn of the event loop), and drawing on a canvas takes DRAW_MS.
// Between those, time jumps to the next thing due. The sound is left on the real clock (setInterval and
// Web Audio's own), so that it plays on while the show is held.
//
// window.testHooks: frames() (every frame shown: [n, time on the show's clock, run]), draws() (pictures put
// on a canvas), paused() (the frame held after, or null), resume(), idle() (nothing is due on the clock, so
// nothing on it can happen until an event outside it: a click, a key, a download, the sound). Settings come from window.TEST_HOOKS,
// set before this script: {pauses: [frame, ...]}, frames counted from 0 in every run of the show.
'use strict';

(function () {
  // What the modelled browser takes, in ms of the show's clock.
  var TIMER_LATE_MS = 3;
  var MESSAGE_TURN_MS = 0.05;
  var DRAW_MS = 4;

  var settings = window.TEST_HOOKS || {};
  var pauses = settings.pauses || [];

  // The show's clock (ms), what is due on it ({due, order, id, run}), and the order and id counters.
  var now = 0;
  var due = [];
  var order = 0;
  var nextId = 1;
  // The frame the show is held after, or null; the frames shown, the pictures drawn, the runs started.
  var held = null;
  var frames = [];
  var draws = 0;
  var runs = 0;

  // The clock is driven by messages on a real port: one thing due at a time, in order of time.
  var pump = new MessageChannel();
  var pumping = false;
  function wake() {
    if (!pumping && held === null && due.length > 0) {
      pumping = true;
      pump.port2.postMessage(0);
    }
  }
  pump.port1.onmessage = function () {
    pumping = false;
    if (held !== null || due.length === 0) {
      return;
    }
    var first = 0;
    for (var i = 1; i < due.length; i++) {
      if (due[i].due < due[first].due || (due[i].due === due[first].due && due[i].order < due[first].order)) {
        first = i;
      }
    }
    var next = due.splice(first, 1)[0];
    now = Math.max(now, next.due);
    try {
      next.run();
    } finally {
      wake();
    }
  };
  function schedule(at, run) {
    var id = nextId++;
    due.push({due: at, order: order++, id: id, run: run});
    wake();
    return id;
  }

  performance.now = function () {
    return now;
  };
  window.setTimeout = function (callback, ms) {
    var args = Array.prototype.slice.call(arguments, 2);
    return schedule(now + Math.max(Number(ms) || 0, 0) + TIMER_LATE_MS, function () {
      callback.apply(window, args);
    });
  };
  window.clearTimeout = function (id) {
    due = due.filter(function (entry) {
      return entry.id !== id;
    });
  };
  // Two ports, each delivering to the other's onmessage.
  window.MessageChannel = function () {
    function port() {
      return {onmessage: null, closed: false, other: null,
              postMessage: function (data) {
                var to = this.other;
                schedule(now + MESSAGE_TURN_MS, function () {
                  if (!to.closed && to.onmessage) {
                    to.onmessage({data: data});
                  }
                });
              },
              close: function () {
                this.closed = true;
              }};
    }
    this.port1 = port();
    this.port2 = port();
    this.port1.other = this.port2;
    this.port2.other = this.port1;
  };
  var putImageData = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function () {
    draws++;
    now += DRAW_MS;
    return putImageData.apply(this, arguments);
  };

  // Every run of the show: its frames recorded, and held after the frames asked for. The program's script
  // defines createShow as a global; the page calls it with the module's settings.
  function watch(module) {
    var run = runs++;
    var onFrame = module.onFrame;
    module.onFrame = function (n) {
      frames.push([n, now, run]);
      if (pauses.indexOf(n) >= 0) {
        held = n;
      }
      return onFrame.apply(this, arguments);
    };
    return module;
  }
  var createShow = null;
  Object.defineProperty(window, 'createShow', {
    configurable: true,
    get: function () {
      return createShow && function (module) {
        return createShow(watch(module));
      };
    },
    set: function (factory) {
      createShow = factory;
    }
  });

  window.testHooks = {
    frames: function () {
      return frames.slice();
    },
    draws: function () {
      return draws;
    },
    paused: function () {
      return held;
    },
    resume: function () {
      held = null;
      wake();
    },
    idle: function () {
      return due.length === 0 && !pumping;
    },
    settings: {timerLateMs: TIMER_LATE_MS, messageTurnMs: MESSAGE_TURN_MS, drawMs: DRAW_MS}
  };
})();
