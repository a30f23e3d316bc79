// The page around the show: loads it and its data, starts it (after a click where the browser wants one),
// scales the canvas, tells the story line to screen readers, and says how the show ended.
//
// State for tests and embedding sites: <body data-state="loading|ready|playing|ended" data-status="N">,
// and window.showPage (see the end of this file). Test hook: ?pause=300,750 holds the show after each
// of those frames (counted from 0) until showPage.resume() is called.
'use strict';

(function () {
  // The show's screen, in pixels, and the story's pace: one line every 50 frames.
  var SCREEN_W = 640;
  var SCREEN_H = 480;
  var FRAMES_PER_LINE = 50;
  // Where the program finds its files, as native it is started from data/.
  var DATA_DIR = '/data';

  var body = document.body;
  var canvas = document.getElementById('screen');
  var notice = document.getElementById('notice');
  var startButton = document.getElementById('start');
  var messages = document.getElementById('messages');
  var story = document.getElementById('story');

  // Fetched once, used by every run: the wasm binary, the data files by name, the decoded images.
  var wasmBinary = null;
  var files = {};
  var images = {};
  // Problems met while loading, shown with the program's own messages.
  var loadErrors = [];
  // The shared audio context, the story's lines, and the running show's key listeners.
  var audio = null;
  var lines = [];
  var keyListeners = {};
  // Frames shown in this run, with the time each one reached the canvas, and when it exited
  // (performance.now(), ms).
  var frameTimes = [];
  var endTime = null;
  // Frames to hold after, and the release of the current hold.
  var pauses = (new URLSearchParams(location.search).get('pause') || '')
    .split(',').filter(Boolean).map(Number);
  var paused = null;
  var release = null;
  // Whether the page or the show failed, so that the button loads the page again.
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

  // Whole multiples of the show's pixels on the device's own pixels; below one, as large as fits.
  function fit() {
    var ratio = window.devicePixelRatio || 1;
    var room = Math.min(window.innerWidth * ratio / SCREEN_W, window.innerHeight * ratio / SCREEN_H);
    var scale = room >= 1 ? Math.floor(room) : room;
    canvas.style.width = (SCREEN_W * scale / ratio) + 'px';
    canvas.style.height = (SCREEN_H * scale / ratio) + 'px';
  }

  function fetchBytes(url) {
    return fetch(url).then(function (response) {
      if (!response.ok) {
        throw new Error(response.status + ' ' + response.statusText);
      }
      return response.arrayBuffer();
    }).then(function (buffer) {
      return new Uint8Array(buffer);
    }, function (error) {
      throw new Error("Couldn't load " + url + ': ' + error.message);
    });
  }

  // The browser's own decoder, without colour conversion, read back as RGBA.
  function decodeImage(name, bytes) {
    var blob = new Blob([bytes], {type: 'image/bmp'});
    return createImageBitmap(blob, {premultiplyAlpha: 'none', colorSpaceConversion: 'none'})
      .then(function (bitmap) {
        var scratch = document.createElement('canvas');
        scratch.width = bitmap.width;
        scratch.height = bitmap.height;
        var ctx = scratch.getContext('2d', {willReadFrequently: true});
        ctx.drawImage(bitmap, 0, 0);
        var rgba = ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
        return {width: bitmap.width, height: bitmap.height, rgba: rgba};
      }, function () {
        return {error: 'The browser could not read ' + name + ' as a BMP image'};
      });
  }

  // Every data file; one that fails is left out, and the program says what it misses, as it does natively.
  function loadData() {
    return fetchBytes('data/files.json').then(function (bytes) {
      var names = JSON.parse(new TextDecoder().decode(bytes));
      return Promise.all(names.map(function (name) {
        return fetchBytes('data/' + name).then(function (data) {
          files[name] = data;
          if (/\.(bmp|bsh)$/.test(name)) {
            return decodeImage(name, data).then(function (image) {
              images[DATA_DIR + '/' + name] = image;
            });
          }
        }, function (error) {
          loadErrors.push(error.message);
        });
      }));
    });
  }

  function loadScript(src) {
    return new Promise(function (resolve, reject) {
      var script = document.createElement('script');
      script.src = src;
      script.onload = resolve;
      script.onerror = function () {
        reject(new Error("Couldn't load " + src));
      };
      document.head.appendChild(script);
    });
  }

  // The program's keys while it runs; the page's own keys otherwise.
  var keySink = {
    addEventListener: function (type, listener) {
      keyListeners[type] = listener;
    }
  };
  ['keydown', 'keyup', 'keypress'].forEach(function (type) {
    document.addEventListener(type, function (event) {
      if (body.dataset.state === 'playing' && keyListeners[type]) {
        keyListeners[type](event);
      }
    });
  });

  function onFrame(n) {
    frameTimes.push(performance.now());
    var line = lines[Math.floor(n / FRAMES_PER_LINE)] || '';
    if (story.textContent !== line) {
      story.textContent = line;
    }
  }

  function holdFrame(n) {
    if (pauses.indexOf(n) < 0) {
      return null;
    }
    paused = n;
    return new Promise(function (resolve) {
      release = resolve;
    });
  }

  // The program's status (0 to 255, or null when it stopped without one) and everything it printed.
  function ended(status, output) {
    endTime = performance.now();
    var code = status === null ? null : status & 0xff;
    keyListeners = {};
    story.textContent = '';
    if (code === 255) {
      say('The show is over.');
    } else if (code === 0) {
      say('You ended the show.');
    } else if (code === null) {
      say('The show could not run.');
    } else {
      say('The show could not run (status ' + code + ').');
    }
    showMessages(loadErrors.concat(output));
    // After a failure the files are fetched afresh: the host may have been mended.
    failed = code !== 0 && code !== 255;
    startButton.textContent = failed ? 'Try again' : 'Watch again';
    startButton.hidden = false;
    setState('ended', code === null ? undefined : code);
    startButton.focus();
  }

  function start() {
    startButton.hidden = true;
    showMessages([]);
    frameTimes = [];
    endTime = null;
    if (audio && audio.state === 'suspended') {
      audio.resume();
    }
    // The program's console lines: a failure is shown at once, as it would be on a terminal.
    var output = [];
    function print(text) {
      output.push(text);
      if (/: /.test(text)) {
        showMessages(loadErrors.concat(output));
      }
    }
    var show = {
      canvas: canvas,
      audioContext: audio,
      images: images,
      wasmBinary: wasmBinary,
      keyboardListeningElement: keySink,
      // The files are in the virtual file system already; the emulation need not look for decoded copies.
      noAudioDecoding: true,
      print: print,
      printErr: print,
      onFrame: onFrame,
      holdFrame: holdFrame,
      preRun: [function (module) {
        module.FS.mkdir(DATA_DIR);
        Object.keys(files).forEach(function (name) {
          module.FS.writeFile(DATA_DIR + '/' + name, files[name]);
        });
        module.FS.chdir(DATA_DIR);
      }],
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
      },
      onShowExit: function (status) {
        ended(status, output);
      },
      onAbort: function (what) {
        output.push('The show stopped: ' + what);
        ended(null, output);
      }
    };
    showPage.tune = function () {
      return show.tune ? show.tune() : null;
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

  // The page's state, for tests and for sites that embed the show.
  var showPage = window.showPage = {
    // Frame the show is held after (?pause=), or null.
    paused: function () {
      return paused;
    },
    resume: function () {
      paused = null;
      if (release) {
        release();
        release = null;
      }
    },
    // The canvas as base64 RGBA, row by row from the top.
    grab: function () {
      var data = canvas.getContext('2d').getImageData(0, 0, SCREEN_W, SCREEN_H).data;
      var text = '';
      for (var i = 0; i < data.length; i += 0x8000) {
        text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
      }
      return btoa(text);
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
    tune: function () {
      return null;
    }
  };

  window.addEventListener('resize', fit);
  fit();

  Promise.all([
    loadScript('show.js'),
    fetchBytes('show.wasm').then(function (bytes) {
      wasmBinary = bytes.buffer;
    }),
    loadData()
  ]).then(function () {
    // A context that runs without a click means the browser lets the show start with its sound at once.
    audio = new AudioContext();
    if (audio.state === 'running') {
      start();
      return;
    }
    say('');
    startButton.hidden = false;
    startButton.focus();
    setState('ready');
  }, function (error) {
    say('The show could not be loaded.');
    showMessages([error.message].concat(loadErrors));
    failed = true;
    startButton.textContent = 'Try again';
    startButton.hidden = false;
    setState('ended');
  });
})();
