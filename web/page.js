// The page around the show: loads it with its progress, makes its data files in workers with the
// program's own generators, starts it (after a click where the browser wants one, or where the viewer
// prefers less motion), scales it to the window, passes keys and touches to it, tells the story line to
// screen readers, and says how the show ended, with the whole story.
//
// State for tests and embedding sites: <body data-state="loading|ready|playing|ended" data-status="N">,
// and window.showPage (see the end of this file).
'use strict';

(function () {
  // The show's story pace: one line every 50 frames.
  var FRAMES_PER_LINE = 50;
  // Where the program finds its files, as native it is started from data/.
  var DATA_DIR = '/data';
  // An integer scale is used when it fills at least this share of the room the window gives; below it the
  // picture is scaled up by a whole step past the room and smoothed down into it.
  var CRISP_SHARE = 0.9;
  // DOM key codes of the show's keys, for the touch controls; and the page's own full-screen key.
  var KEYS = {end: 27, slow: 32, fast: 8};
  var FULL_SCREEN_KEY = 'f';
  // The program's name on the page, its argv[0].
  var PROGRAM_NAME = 'show';
  // Workers making the data side by side at most, and the parts the tune is mixed in, so that each worker
  // has several and the progress moves.
  var MAKERS = 8;
  var TUNE_PARTS = 32;

  var body = document.body;
  var screen = document.getElementById('screen');
  var view = document.getElementById('view');
  var notice = document.getElementById('notice');
  var progress = document.getElementById('progress');
  var startButton = document.getElementById('start');
  var fullButton = document.getElementById('full');
  var messages = document.getElementById('messages');
  var story = document.getElementById('story');
  var transcript = document.getElementById('transcript');
  var motion = document.getElementById('motion');

  // Fetched once, used by every run: the program's script, its binary compiled, and the workers' script;
  // and the data files by name, made once.
  var scriptUrl = null;
  var wasmBinary = null;
  var wasmModule = null;
  var makerUrl = null;
  var files = {};
  // The shared audio context, the story's lines, and the running show's key listeners.
  var audio = null;
  var lines = [];
  var keyListeners = {};
  // Frames shown in this run, with the time each one reached the canvas, and when it exited
  // (performance.now(), ms).
  var frameTimes = [];
  var endTime = null;
  // The integer step the picture is drawn at on the view canvas (0: the screen canvas is shown itself), and
  // the canvas size it was worked out for, in pixels.
  var viewStep = 0;
  var fittedSize = [0, 0];
  // Whether loading or the show failed in a way that loading the page afresh can mend.
  var failed = false;

  function setState(state, status) {
    body.dataset.state = state;
    if (status === undefined) {
      delete body.dataset.status;
    } else {
      body.dataset.status = String(status);
    }
  }

  function say(text) {
    notice.textContent = text;
  }

  function showMessages(list) {
    messages.textContent = list.join('\n');
    messages.hidden = list.length === 0;
  }

  function kilobytes(bytes) {
    return Math.round(bytes / 1e3);
  }

  // A stage of making ready with its progress: how much of it is done, and what the page does.
  function progressOf(done, total, text) {
    progress.max = total;
    progress.value = Math.min(done, total);
    progress.hidden = false;
    say(text);
  }

  function makingProgress(done, total) {
    progressOf(done, total, 'Making the tune and the pictures: ' + done + ' of ' + total);
  }

  // The picture as large as the window allows, in device pixels: a whole multiple with hard edges when one
  // fills most of the room; otherwise drawn at the next whole multiple and smoothed down to fit, so that
  // every pixel of the show keeps the same width.
  function fit() {
    var ratio = window.devicePixelRatio || 1;
    var room = Math.min(window.innerWidth * ratio / screen.width, window.innerHeight * ratio / screen.height);
    var whole = Math.floor(room);
    var crisp = whole >= 1 && whole >= room * CRISP_SHARE;
    var scale = crisp ? whole : room;
    var shown = crisp ? screen : view;
    fittedSize = [screen.width, screen.height];
    viewStep = crisp ? 0 : Math.ceil(room);
    screen.hidden = !crisp;
    view.hidden = crisp;
    if (!crisp) {
      view.width = screen.width * viewStep;
      view.height = screen.height * viewStep;
      drawView();
    }
    shown.style.width = (screen.width * scale / ratio) + 'px';
    shown.style.height = (screen.height * scale / ratio) + 'px';
  }

  function drawView() {
    if (viewStep > 0) {
      var ctx = view.getContext('2d');
      ctx.imageSmoothingEnabled = false;
      ctx.drawImage(screen, 0, 0, view.width, view.height);
    }
  }

  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(function () {});
    }
  }

  // Reads a response's body, counting its bytes as they arrive.
  function readCounting(response, onBytes) {
    if (!response.body) {
      return response.arrayBuffer().then(function (buffer) {
        onBytes(buffer.byteLength);
        return new Uint8Array(buffer);
      });
    }
    var reader = response.body.getReader();
    var parts = [];
    var length = 0;
    function next() {
      return reader.read().then(function (chunk) {
        if (chunk.done) {
          var bytes = new Uint8Array(length);
          var at = 0;
          parts.forEach(function (part) {
            bytes.set(part, at);
            at += part.length;
          });
          return bytes;
        }
        parts.push(chunk.value);
        length += chunk.value.length;
        onBytes(chunk.value.length);
        return next();
      });
    }
    return next();
  }

  function fetchBytes(url, onBytes) {
    return fetch(url).then(function (response) {
      if (!response.ok) {
        throw new Error(response.status + ' ' + response.statusText);
      }
      return readCounting(response, onBytes || function () {});
    }).catch(function (error) {
      throw new Error("Couldn't load " + url + ': ' + error.message);
    });
  }

  // Everything the page loads, named with its size by files.json, with the bytes received shown against
  // the total from the first byte on.
  function loadAll() {
    return fetchBytes('files.json').then(function (bytes) {
      var list = JSON.parse(new TextDecoder().decode(bytes));
      var total = 0;
      var received = 0;
      list.forEach(function (file) {
        total += file.bytes;
      });
      function count(n) {
        received += n;
        progressOf(received, total,
                   'Loading the show: ' + kilobytes(received) + ' of ' + kilobytes(total) + ' kB');
      }
      count(0);
      return Promise.all(list.map(function (file) {
        var loaded = fetchBytes(file.name, count);
        if (file.name === 'show.js') {
          return loaded.then(function (data) {
            scriptUrl = URL.createObjectURL(new Blob([data], {type: 'text/javascript'}));
            return loadScript(scriptUrl);
          });
        }
        if (file.name === 'show.wasm') {
          return loaded.then(function (data) {
            wasmBinary = data.buffer;
          });
        }
        return loaded.then(function (data) {
          makerUrl = URL.createObjectURL(new Blob([data], {type: 'text/javascript'}));
        });
      }));
    });
  }

  // The program compiled once, for the workers and every run of the show.
  function compile() {
    return WebAssembly.compile(wasmBinary).then(function (module) {
      wasmModule = module;
      wasmBinary = null;
    }, function (error) {
      var failure = new Error("Couldn't compile show.wasm: " + error);
      failure.notice = 'The show could not run.';
      throw failure;
    });
  }

  // The data files, made by workers that each run the program's generators (web/maker.js): the tune mixed
  // in parts side by side and then written whole, and the pictures one by one, with the parts done shown
  // against all of them. Fills files; fails with the first worker's failure.
  function makeData() {
    var count = Math.max(1, Math.min(navigator.hardwareConcurrency || 1, MAKERS));
    var workers = [];
    var queue = [];
    var jobs = [];
    var parts = [];
    var partsLeft = TUNE_PARTS;
    var done = 0;
    var total = 0;
    var names = null;
    return new Promise(function (resolve, reject) {
      function finish(error) {
        workers.forEach(function (worker) {
          worker.terminate();
        });
        workers = [];
        if (error) {
          var failure = new Error("Couldn't make the show's " + error.what + ': ' + error.message);
          // Out of memory, or a worker's memory not given at all.
          failure.notice = /memory/i.test(error.message) ?
            'The browser has too little memory free for the show: close other pages or apps and try again.' :
            'The show could not be made.';
          reject(failure);
        } else {
          resolve();
        }
      }
      // The jobs, once the first worker has said how long the tune is and what the files are called.
      function plan(ready) {
        names = ready.files;
        for (var p = 0; p < TUNE_PARTS; p++) {
          queue.push({kind: 'mix', part: p, first: Math.floor(ready.frames * p / TUNE_PARTS),
                      last: Math.floor(ready.frames * (p + 1) / TUNE_PARTS), what: 'tune'});
        }
        for (var i = 1; i < names.length; i++) {
          queue.push({kind: 'image', index: i - 1, name: names[i], what: 'pictures'});
        }
        total = queue.length + 1;
        makingProgress(done, total);
      }
      // The whole mix from its parts, in order, for the tune's file.
      function joined(side) {
        var length = parts.reduce(function (sum, part) {
          return sum + part[side].length;
        }, 0);
        var whole = new Float64Array(length);
        var at = 0;
        parts.forEach(function (part) {
          whole.set(part[side], at);
          at += part[side].length;
        });
        return whole;
      }
      function received(job, result) {
        done++;
        makingProgress(done, total);
        if (job.kind === 'mix') {
          parts[job.part] = result;
          if (--partsLeft === 0) {
            queue.unshift({kind: 'tune', left: joined('left'), right: joined('right'), name: names[0],
                           what: 'tune'});
          }
        } else {
          files[job.name] = result.bytes;
        }
        if (done === total) {
          finish();
        }
      }
      function next(worker) {
        var job = queue.shift();
        if (!job) {
          worker.busy = null;
          return;
        }
        worker.busy = job;
        job.id = jobs.length;
        jobs.push(job);
        var message = {kind: job.kind, id: job.id, first: job.first, last: job.last, index: job.index,
                       left: job.left, right: job.right};
        worker.postMessage(message, job.left ? [job.left.buffer, job.right.buffer] : []);
      }
      function idle() {
        workers.forEach(function (worker) {
          if (worker.started && !worker.busy) {
            next(worker);
          }
        });
      }
      for (var w = 0; w < count; w++) {
        var worker = new Worker(makerUrl);
        worker.onmessage = function (event) {
          var reply = event.data;
          var self = event.target;
          if (reply.error !== undefined) {
            var job = reply.job === undefined ? null : jobs[reply.job];
            finish({what: job ? job.what : 'data', message: reply.error});
          } else if (reply.ready) {
            self.started = true;
            if (names === null) {
              plan(reply);
            }
            idle();
          } else {
            received(jobs[reply.job], reply);
            next(self);
            idle();
          }
        };
        worker.onerror = function (event) {
          event.preventDefault();
          finish({what: 'data', message: event.message || 'its worker stopped'});
        };
        worker.postMessage({script: scriptUrl, module: wasmModule});
        workers.push(worker);
      }
    });
  }

  function loadScript(src) {
    return new Promise(function (resolve, reject) {
      var script = document.createElement('script');
      script.src = src;
      script.onload = resolve;
      script.onerror = function () {
        reject(new Error("Couldn't run show.js"));
      };
      document.head.appendChild(script);
    });
  }

  // The program's keys while it runs (its video driver listens here); the page's own keys otherwise.
  var keySink = {
    addEventListener: function (type, listener) {
      keyListeners[type] = listener;
    },
    removeEventListener: function (type) {
      delete keyListeners[type];
    }
  };
  function passKey(event) {
    if (body.dataset.state === 'playing' && keyListeners[event.type]) {
      keyListeners[event.type](event);
    }
  }
  document.addEventListener('keydown', function (event) {
    if (event.key === FULL_SCREEN_KEY && !event.ctrlKey && !event.metaKey && !event.altKey) {
      toggleFullScreen();
    }
    passKey(event);
  });
  document.addEventListener('keyup', passKey);

  // A touch control holds its key while touched, as a finger on the key would.
  function touchKey(type, keyCode) {
    passKey({type: type, keyCode: keyCode, repeat: false, ctrlKey: false, metaKey: false, altKey: false,
             preventDefault: function () {}});
  }
  Array.prototype.forEach.call(document.querySelectorAll('#touch button'), function (button) {
    var keyCode = KEYS[button.dataset.key];
    function press(event) {
      event.preventDefault();
      touchKey('keydown', keyCode);
    }
    function lift(event) {
      event.preventDefault();
      touchKey('keyup', keyCode);
    }
    button.addEventListener('touchstart', press);
    button.addEventListener('touchend', lift);
    button.addEventListener('touchcancel', lift);
    button.addEventListener('mousedown', press);
    button.addEventListener('mouseup', lift);
    button.addEventListener('mouseleave', lift);
  });
  document.addEventListener('touchstart', function () {
    body.classList.add('touch');
  }, {passive: true});

  function onFrame(n) {
    frameTimes.push(performance.now());
    // The program's video mode sets the canvas's size.
    if (screen.width !== fittedSize[0] || screen.height !== fittedSize[1]) {
      fit();
    }
    drawView();
    var line = lines[Math.floor(n / FRAMES_PER_LINE)] || '';
    if (story.textContent !== line) {
      story.textContent = line;
    }
  }

  function showTranscript() {
    transcript.textContent = '';
    lines.forEach(function (line) {
      var item = document.createElement('li');
      item.textContent = line;
      transcript.appendChild(item);
    });
  }

  // A console line that reports a failure: "what: why".
  function reportsFailure(text) {
    return /: /.test(text);
  }

  // The program's status (0 to 255, or null when it stopped without one) and everything it printed.
  function ended(status, output) {
    if (body.dataset.state === 'ended') {
      return;
    }
    endTime = performance.now();
    var code = status === null ? null : status & 0xff;
    keyListeners = {};
    story.textContent = '';
    showTranscript();
    if (code === 255) {
      say('The show is over.');
    } else if (code === 0) {
      say('You ended the show.');
    } else if (code === null) {
      say('The show could not run.');
    } else {
      say('The show could not run (status ' + code + ').');
    }
    showMessages(output.filter(reportsFailure));
    // After a failure the files are fetched afresh: the host may have been mended.
    failed = code !== 0 && code !== 255;
    startButton.textContent = failed ? 'Try again' : 'Watch again';
    startButton.hidden = false;
    setState('ended', code === null ? undefined : code);
    startButton.focus();
  }

  // Runs the program's main with its name as the only argument; returning from it ends the program as
  // exit does. Every exit reaches the module's quit, which throws the runtime's ExitStatus to leave.
  function runMain(show) {
    var argv = show._malloc(2 * 4);
    show.HEAP32[argv >> 2] = show.allocateUTF8(PROGRAM_NAME);
    show.HEAP32[(argv >> 2) + 1] = 0;
    function leave(error) {
      if (!error || error.name !== 'ExitStatus') {
        throw error;
      }
    }
    try {
      show.ccall('main', 'number', ['number', 'number'], [1, argv], {async: true}).then(function (status) {
        try {
          show._exit(status);
        } catch (error) {
          leave(error);
        }
      }, leave);
    } catch (error) {
      leave(error);
    }
  }

  function start() {
    startButton.hidden = true;
    showMessages([]);
    frameTimes = [];
    endTime = null;
    if (audio.state === 'suspended') {
      audio.resume();
    }
    // The program's console lines: a failure is shown at once, as it would be on a terminal.
    var output = [];
    function print(text) {
      output.push(text);
      if (reportsFailure(text)) {
        showMessages(output);
      }
    }
    var show = {
      canvas: screen,
      audioContext: audio,
      instantiateWasm: function (imports, receive) {
        WebAssembly.instantiate(wasmModule, imports).then(receive, function (error) {
          show.onAbort(error);
        });
        return {};
      },
      keyboardListeningElement: keySink,
      print: print,
      printErr: print,
      onFrame: onFrame,
      preRun: [function (module) {
        module.FS.mkdir(DATA_DIR);
        Object.keys(files).forEach(function (name) {
          module.FS.writeFile(DATA_DIR + '/' + name, files[name]);
        });
        module.FS.chdir(DATA_DIR);
      }],
      // The page starts main itself: under Asyncify only a call made this way hears what main returns.
      noInitialRun: true,
      onRuntimeInitialized: function () {
        lines = [];
        for (var n = 0; ; n++) {
          var line = show.UTF8ToString(show._show_line(n));
          if (line === '') {
            break;
          }
          lines.push(line);
        }
        setState('playing');
        runMain(show);
      },
      quit: function (status, toThrow) {
        ended(status, output);
        throw toThrow;
      },
      onAbort: function (what) {
        output.push('The show stopped: ' + what);
        ended(null, output);
      }
    };
    window.createShow(show);
  }

  startButton.addEventListener('click', function () {
    if (failed) {
      location.reload();
      return;
    }
    if (audio === null) {
      audio = new AudioContext();
    }
    start();
  });
  fullButton.addEventListener('click', toggleFullScreen);

  // Bytes as base64, in slices small enough to pass as arguments.
  function base64(bytes) {
    var text = '';
    for (var i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }

  // The page's state, for tests and for sites that embed the show.
  var showPage = window.showPage = {
    // The show's canvas as base64 RGBA, row by row from the top.
    grab: function () {
      return base64(screen.getContext('2d').getImageData(0, 0, screen.width, screen.height).data);
    },
    frameTimes: function () {
      return frameTimes.slice();
    },
    endTime: function () {
      return endTime;
    },
    story: function () {
      return story.textContent;
    },
    // A data file as the page made it, in base64, or null before it is made.
    dataFile: function (name) {
      return files[name] ? base64(files[name]) : null;
    }
  };

  window.addEventListener('resize', fit);
  fit();

  // Browsers fetch nothing for a page opened from a file: it must come from a web server.
  if (location.protocol === 'file:') {
    say('This page must be served by a web server, not opened as a file. In its folder, run ' +
        '"python3 -m http.server --bind 127.0.0.1 8000" and open http://127.0.0.1:8000/ ' +
        '(or run "./setup.sh web" in the source tree).');
    setState('ended');
    return;
  }

  var reduceMotion = window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  loadAll().then(compile).then(makeData).then(function () {
    progress.hidden = true;
    // A context that runs without a click means the browser lets the show start with its sound at once;
    // a viewer who asks for less motion is told what moves and starts it themselves.
    audio = new AudioContext();
    if (audio.state === 'running' && !reduceMotion) {
      start();
      return;
    }
    say('The show is ready.');
    motion.hidden = !reduceMotion;
    startButton.hidden = false;
    startButton.focus();
    setState('ready');
  }, function (error) {
    progress.hidden = true;
    say(error.notice || 'The show could not be loaded.');
    showMessages([error.message]);
    failed = true;
    startButton.textContent = 'Try again';
    startButton.hidden = false;
    setState('ended');
  });
})();
