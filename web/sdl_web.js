// SDL 1.2 video for the web build: real 16-bit 565 surfaces in wasm memory, drawn to the page's canvas on flip.
//
// Emscripten's own SDL emulation keeps every surface as a 32-bit canvas, ignores colour keys and copies the
// whole canvas on every lock. The show needs what SDL 1.2 gives it natively: a 640x480 16-bit screen that
// putpixel writes 2 bytes at a time, images in the file's 565 format, magenta keys, and locks that cost
// nothing. This library replaces just those calls; events, keys, timing and the mixer stay the emulation's.
//
// What the page hands in on the module object:
//   images       { '/name': {width, height, rgba} or {error} }: each image as the browser decoded it
//   onFrame(n)   called after frame n (from 0) is on the canvas
//   holdFrame(n) may return a promise: the wait after frame n begins once it settles (test hook)
//   onShowExit(status)  called when the program exits, with the status it exits with
//   audioContext an AudioContext the page already started, shared by every run of the show
// and it adds Module.tune(), the state of the tune, for the page.

var LibraryWebVideo = {
  $WEB16__deps: ['$SDL', 'malloc', 'free', '$callUserCallback'],
  $WEB16__postset: "Module['tune'] = function() { return WEB16.tune(); };",
  $WEB16: {
    // SDL_SRCCOLORKEY as the emulation's SDL_compat.h defines it for the program.
    srcColorKey: 0x00020000,
    // The screen: its surface pointer, the canvas's 2D context, the image data it is drawn through and that
    // data's pixels as 32-bit RGBA words.
    screen: 0,
    ctx: null,
    image: null,
    words: null,
    // Frames shown so far.
    frames: 0,
    // Colour key of each keyed surface, by surface pointer.
    keys: {},
    // The last error, as a C string for SDL_GetError.
    error: 0,
    // RGBA (little-endian 32-bit) of every 565 pixel value, each channel widened by repeating its top bits.
    rgba: null,

    setError: function(message) {
      if (WEB16.error) {
        _free(WEB16.error);
      }
      WEB16.error = allocateUTF8(message);
    },

    // A software surface of the screen's format: 565, 2 bytes a pixel, rows 2 x width bytes apart.
    makeSurface: function(width, height, flags) {
      var surf = _malloc({{{ C_STRUCTS.SDL_Surface.__size__ }}});
      var format = _malloc({{{ C_STRUCTS.SDL_PixelFormat.__size__ }}});
      var pitch = width * 2;
      var pixels = _malloc(pitch * height);
      HEAPU8.fill(0, surf, surf + {{{ C_STRUCTS.SDL_Surface.__size__ }}});
      HEAPU8.fill(0, format, format + {{{ C_STRUCTS.SDL_PixelFormat.__size__ }}});
      HEAPU8.fill(0, pixels, pixels + pitch * height);
      {{{ makeSetValue('format', C_STRUCTS.SDL_PixelFormat.BitsPerPixel, '16', 'i8') }}};
      {{{ makeSetValue('format', C_STRUCTS.SDL_PixelFormat.BytesPerPixel, '2', 'i8') }}};
      {{{ makeSetValue('format', C_STRUCTS.SDL_PixelFormat.Rmask, '0xf800', 'i32') }}};
      {{{ makeSetValue('format', C_STRUCTS.SDL_PixelFormat.Gmask, '0x07e0', 'i32') }}};
      {{{ makeSetValue('format', C_STRUCTS.SDL_PixelFormat.Bmask, '0x001f', 'i32') }}};
      {{{ makeSetValue('format', C_STRUCTS.SDL_PixelFormat.Rloss, '3', 'i8') }}};
      {{{ makeSetValue('format', C_STRUCTS.SDL_PixelFormat.Gloss, '2', 'i8') }}};
      {{{ makeSetValue('format', C_STRUCTS.SDL_PixelFormat.Bloss, '3', 'i8') }}};
      {{{ makeSetValue('format', C_STRUCTS.SDL_PixelFormat.Aloss, '8', 'i8') }}};
      {{{ makeSetValue('format', C_STRUCTS.SDL_PixelFormat.Rshift, '11', 'i8') }}};
      {{{ makeSetValue('format', C_STRUCTS.SDL_PixelFormat.Gshift, '5', 'i8') }}};
      {{{ makeSetValue('format', C_STRUCTS.SDL_PixelFormat.refcount, '1', 'i32') }}};
      {{{ makeSetValue('surf', C_STRUCTS.SDL_Surface.flags, 'flags', 'i32') }}};
      {{{ makeSetValue('surf', C_STRUCTS.SDL_Surface.format, 'format', 'void*') }}};
      {{{ makeSetValue('surf', C_STRUCTS.SDL_Surface.w, 'width', 'i32') }}};
      {{{ makeSetValue('surf', C_STRUCTS.SDL_Surface.h, 'height', 'i32') }}};
      {{{ makeSetValue('surf', C_STRUCTS.SDL_Surface.pitch, 'pitch', 'i32') }}};
      {{{ makeSetValue('surf', C_STRUCTS.SDL_Surface.pixels, 'pixels', 'void*') }}};
      {{{ makeSetValue('surf', C_STRUCTS.SDL_Surface.clip_rect + C_STRUCTS.SDL_Rect.w, 'width', 'i32') }}};
      {{{ makeSetValue('surf', C_STRUCTS.SDL_Surface.clip_rect + C_STRUCTS.SDL_Rect.h, 'height', 'i32') }}};
      {{{ makeSetValue('surf', C_STRUCTS.SDL_Surface.refcount, '1', 'i32') }}};
      return surf;
    },

    // The fields of a surface that drawing needs; pixels and pitch in 16-bit words.
    view: function(surf) {
      var clip = surf + {{{ C_STRUCTS.SDL_Surface.clip_rect }}};
      return {
        w: {{{ makeGetValue('surf', C_STRUCTS.SDL_Surface.w, 'i32') }}},
        h: {{{ makeGetValue('surf', C_STRUCTS.SDL_Surface.h, 'i32') }}},
        pitch: {{{ makeGetValue('surf', C_STRUCTS.SDL_Surface.pitch, 'i32') }}} >> 1,
        pixels: {{{ makeGetValue('surf', C_STRUCTS.SDL_Surface.pixels, 'void*') }}} >> 1,
        cx: {{{ makeGetValue('clip', C_STRUCTS.SDL_Rect.x, 'i32') }}},
        cy: {{{ makeGetValue('clip', C_STRUCTS.SDL_Rect.y, 'i32') }}},
        cw: {{{ makeGetValue('clip', C_STRUCTS.SDL_Rect.w, 'i32') }}},
        ch: {{{ makeGetValue('clip', C_STRUCTS.SDL_Rect.h, 'i32') }}}
      };
    },

    readRect: function(rect) {
      return {
        x: {{{ makeGetValue('rect', C_STRUCTS.SDL_Rect.x, 'i32') }}},
        y: {{{ makeGetValue('rect', C_STRUCTS.SDL_Rect.y, 'i32') }}},
        w: {{{ makeGetValue('rect', C_STRUCTS.SDL_Rect.w, 'i32') }}},
        h: {{{ makeGetValue('rect', C_STRUCTS.SDL_Rect.h, 'i32') }}}
      };
    },

    // Whether a flipped frame is still to be drawn on the canvas.
    pending: false,
    // Last part of a wait, in ms, spent yielding to the browser's event loop rather than on a timer: in a
    // chain like the frame loop's, Chromium's timers fire one to two milliseconds late, which would add 10 to
    // 20 % to the show's length. The message channel it yields through.
    yieldMs: 4,
    channel: null,

    // The flipped screen, if one waits, converted into the canvas's RGBA: frame number `frames` is shown.
    present: function() {
      if (!WEB16.pending) {
        return;
      }
      WEB16.pending = false;
      var v = WEB16.view(WEB16.screen);
      var out = WEB16.words;
      var rgba = WEB16.rgba;
      for (var y = 0, o = 0; y < v.h; y++) {
        for (var i = v.pixels + y * v.pitch, end = i + v.w; i < end; i++) {
          out[o++] = rgba[HEAPU16[i]];
        }
      }
      WEB16.ctx.putImageData(WEB16.image, 0, 0);
      var frame = WEB16.frames++;
      if (Module['onFrame']) {
        Module['onFrame'](frame);
      }
    },

    // Calls done once performance.now() has reached deadline (ms).
    sleepUntil: function(deadline, done) {
      var left = deadline - performance.now();
      if (left <= 0) {
        callUserCallback(done);
      } else if (left > WEB16.yieldMs) {
        setTimeout(function() { WEB16.sleepUntil(deadline, done); }, left - WEB16.yieldMs);
      } else {
        if (!WEB16.channel) {
          WEB16.channel = new MessageChannel();
        }
        WEB16.channel.port1.onmessage = function() { WEB16.sleepUntil(deadline, done); };
        WEB16.channel.port2.postMessage(0);
      }
    },

    // The tune as the mixer emulation holds it: decoded, looping, sounding, and where in its loop (seconds).
    tune: function() {
      var channels = SDL.channels || [];
      for (var i = 0; i < channels.length; i++) {
        var audio = channels[i].audio;
        var decoded = audio && audio.resource && audio.resource.webAudio &&
                      audio.resource.webAudio.decodedBuffer;
        if (decoded) {
          var context = SDL.audioContext;
          return {
            loaded: true,
            seconds: decoded.duration,
            loop: !!(audio.webAudioNode && audio.webAudioNode.loop),
            playing: !!audio.webAudioNode && context.state == 'running',
            position: (context.currentTime - audio.startTime) % decoded.duration
          };
        }
      }
      return {loaded: false, seconds: 0, loop: false, playing: false, position: 0};
    },

    writeRect: function(rect, r) {
      {{{ makeSetValue('rect', C_STRUCTS.SDL_Rect.x, 'r.x', 'i32') }}};
      {{{ makeSetValue('rect', C_STRUCTS.SDL_Rect.y, 'r.y', 'i32') }}};
      {{{ makeSetValue('rect', C_STRUCTS.SDL_Rect.w, 'r.w', 'i32') }}};
      {{{ makeSetValue('rect', C_STRUCTS.SDL_Rect.h, 'r.h', 'i32') }}};
    }
  },

  SDL_SetVideoMode__deps: ['$WEB16'],
  SDL_SetVideoMode: function(width, height, depth, flags) {
    if (depth != 16) {
      WEB16.setError('Only a 16-bit screen is offered, not ' + depth + '-bit');
      return 0;
    }
    // The canvas gets the mode's pixels; how large it appears is the page's to choose.
    var canvas = Module['canvas'];
    canvas.width = width;
    canvas.height = height;
    WEB16.ctx = canvas.getContext('2d', {alpha: false});
    WEB16.image = WEB16.ctx.createImageData(width, height);
    WEB16.words = new Uint32Array(WEB16.image.data.buffer);
    if (!WEB16.rgba) {
      WEB16.rgba = new Uint32Array(0x10000);
      for (var p = 0; p < 0x10000; p++) {
        var r = p >> 11, g = (p >> 5) & 0x3f, b = p & 0x1f;
        WEB16.rgba[p] = 0xff000000 | ((b << 3 | b >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (r << 3 | r >> 2);
      }
    }
    if (Module['audioContext']) {
      SDL.audioContext = Module['audioContext'];
    }
    WEB16.screen = WEB16.makeSurface(width, height, flags);
    SDL.screen = WEB16.screen;
    return WEB16.screen;
  },

  // The pixels live in wasm memory all along: a lock only counts.
  SDL_LockSurface: function(surf) {
    var locked = surf + {{{ C_STRUCTS.SDL_Surface.locked }}};
    {{{ makeSetValue('locked', 0, makeGetValue('locked', 0, 'i32') + ' + 1', 'i32') }}};
    return 0;
  },

  SDL_UnlockSurface: function(surf) {
    var locked = surf + {{{ C_STRUCTS.SDL_Surface.locked }}};
    var n = {{{ makeGetValue('locked', 0, 'i32') }}};
    if (n > 0) {
      {{{ makeSetValue('locked', 0, 'n - 1', 'i32') }}};
    }
  },

  // The frame reaches the canvas at the start of the wait that follows it (or at the next flip, if none
  // comes between): the browser shows it at its next repaint either way, and so the conversion is part of
  // the wait rather than added to it.
  SDL_Flip__deps: ['$WEB16'],
  SDL_Flip: function(surf) {
    if (surf != WEB16.screen) {
      return -1;
    }
    WEB16.present();
    WEB16.pending = true;
    return 0;
  },

  SDL_MapRGB: function(fmt, r, g, b) {
    return _SDL_MapRGBA(fmt, r, g, b, 255);
  },

  // As SDL 1.2 maps a colour: each channel cut to its bits and shifted into place.
  SDL_MapRGBA: function(fmt, r, g, b, a) {
    function channel(value, loss, shift) {
      return ((value & 0xff) >> {{{ makeGetValue('fmt', 'loss', 'i8', null, 1) }}}) <<
             {{{ makeGetValue('fmt', 'shift', 'i8', null, 1) }}};
    }
    var amask = {{{ makeGetValue('fmt', C_STRUCTS.SDL_PixelFormat.Amask, 'i32') }}};
    return (channel(r, {{{ C_STRUCTS.SDL_PixelFormat.Rloss }}}, {{{ C_STRUCTS.SDL_PixelFormat.Rshift }}}) |
            channel(g, {{{ C_STRUCTS.SDL_PixelFormat.Gloss }}}, {{{ C_STRUCTS.SDL_PixelFormat.Gshift }}}) |
            channel(b, {{{ C_STRUCTS.SDL_PixelFormat.Bloss }}}, {{{ C_STRUCTS.SDL_PixelFormat.Bshift }}}) |
            (channel(a, {{{ C_STRUCTS.SDL_PixelFormat.Aloss }}}, {{{ C_STRUCTS.SDL_PixelFormat.Ashift }}}) & amask)) >>> 0;
  },
  SDL_MapRGB__deps: ['SDL_MapRGBA'],

  SDL_FillRect__deps: ['$WEB16'],
  SDL_FillRect: function(surf, rect, color) {
    var v = WEB16.view(surf);
    var r = rect ? WEB16.readRect(rect) : {x: 0, y: 0, w: v.w, h: v.h};
    var x0 = Math.max(r.x, v.cx), y0 = Math.max(r.y, v.cy);
    var x1 = Math.min(r.x + r.w, v.cx + v.cw), y1 = Math.min(r.y + r.h, v.cy + v.ch);
    for (var y = y0; y < y1; y++) {
      var row = v.pixels + y * v.pitch;
      HEAPU16.fill(color & 0xffff, row + x0, row + x1);
    }
    return 0;
  },

  SDL_SetColorKey__deps: ['$WEB16'],
  SDL_SetColorKey: function(surf, flag, key) {
    var flags = {{{ makeGetValue('surf', C_STRUCTS.SDL_Surface.flags, 'i32') }}};
    if (flag & WEB16.srcColorKey) {
      WEB16.keys[surf] = key & 0xffff;
      flags |= WEB16.srcColorKey;
    } else {
      delete WEB16.keys[surf];
      flags &= ~WEB16.srcColorKey;
    }
    {{{ makeSetValue('surf', C_STRUCTS.SDL_Surface.flags, 'flags', 'i32') }}};
    return 0;
  },

  // SDL 1.2's upper blit: the source rectangle cut to the source, the target to the clip rectangle, and the
  // target rectangle left holding what was drawn. Keyed pixels are skipped.
  SDL_UpperBlit__deps: ['$WEB16'],
  SDL_UpperBlit: function(src, srcrect, dst, dstrect) {
    var s = WEB16.view(src), d = WEB16.view(dst);
    var to = dstrect ? WEB16.readRect(dstrect) : {x: 0, y: 0, w: 0, h: 0};
    var sx = 0, sy = 0, w = s.w, h = s.h;
    if (srcrect) {
      var sr = WEB16.readRect(srcrect);
      sx = sr.x; sy = sr.y; w = sr.w; h = sr.h;
      if (sx < 0) { w += sx; to.x -= sx; sx = 0; }
      if (sy < 0) { h += sy; to.y -= sy; sy = 0; }
      w = Math.min(w, s.w - sx);
      h = Math.min(h, s.h - sy);
    }
    var dx = d.cx - to.x;
    if (dx > 0) { w -= dx; to.x += dx; sx += dx; }
    dx = to.x + w - d.cx - d.cw;
    if (dx > 0) { w -= dx; }
    var dy = d.cy - to.y;
    if (dy > 0) { h -= dy; to.y += dy; sy += dy; }
    dy = to.y + h - d.cy - d.ch;
    if (dy > 0) { h -= dy; }
    to.w = Math.max(w, 0);
    to.h = Math.max(h, 0);
    if (dstrect) {
      WEB16.writeRect(dstrect, to);
    }
    var key = WEB16.keys[src];
    for (var y = 0; y < to.h; y++) {
      var from = s.pixels + (sy + y) * s.pitch + sx;
      var into = d.pixels + (to.y + y) * d.pitch + to.x;
      if (key === undefined) {
        HEAPU16.copyWithin(into, from, from + to.w);
        continue;
      }
      for (var x = 0; x < to.w; x++) {
        var p = HEAPU16[from + x];
        if (p != key) {
          HEAPU16[into + x] = p;
        }
      }
    }
    return 0;
  },

  // An image as the page had the browser decode it, in the screen's 565 format.
  SDL_LoadBMP_RW__deps: ['$WEB16', '$SDL', '$PATH_FS', 'SDL_FreeRW'],
  SDL_LoadBMP_RW: function(rwops, freesrc) {
    var info = SDL.rwops[rwops];
    var name = info ? info.filename : '';
    if (freesrc && info) {
      _SDL_FreeRW(rwops);
    }
    var image = (Module['images'] || {})[PATH_FS.resolve(name)];
    if (!image) {
      WEB16.setError("Couldn't open " + name);
      return 0;
    }
    if (image.error) {
      WEB16.setError(image.error);
      return 0;
    }
    var surf = WEB16.makeSurface(image.width, image.height, 0);
    var v = WEB16.view(surf);
    var rgba = image.rgba;
    for (var y = 0, i = 0; y < v.h; y++) {
      for (var o = v.pixels + y * v.pitch, end = o + v.w; o < end; o++, i += 4) {
        HEAPU16[o] = (rgba[i] >> 3) << 11 | (rgba[i + 1] >> 2) << 5 | rgba[i + 2] >> 3;
      }
    }
    return surf;
  },

  SDL_FreeSurface__deps: ['$WEB16', 'free'],
  SDL_FreeSurface: function(surf) {
    if (!surf) {
      return;
    }
    delete WEB16.keys[surf];
    _free({{{ makeGetValue('surf', C_STRUCTS.SDL_Surface.pixels, 'void*') }}});
    _free({{{ makeGetValue('surf', C_STRUCTS.SDL_Surface.format, 'void*') }}});
    _free(surf);
  },

  SDL_SetError__deps: ['$WEB16', '$formatString'],
  SDL_SetError: function(format, varargs) {
    WEB16.setError(intArrayToString(formatString(format, varargs)));
    return -1;
  },

  SDL_GetError__deps: ['$WEB16'],
  SDL_GetError: function() {
    if (!WEB16.error) {
      WEB16.setError('');
    }
    return WEB16.error;
  },

  // The page keeps its own title; the pointer is hidden over the canvas.
  SDL_WM_SetCaption: function(title, icon) {},

  SDL_ShowCursor: function(toggle) {
    if (toggle == 0 || toggle == 1) {
      Module['canvas'].style.cursor = toggle ? '' : 'none';
    }
    return Module['canvas'].style.cursor == 'none' ? 0 : 1;
  },

  // The emulation's quit, without its console line: the music stops.
  SDL_Quit__deps: ['SDL_AudioQuit'],
  SDL_Quit: function() {
    _SDL_AudioQuit();
  },

  // The program's exit, seen by the page: the status that main returns never reaches it under Asyncify, so
  // the web build's main hands it to exit.
  exit__deps: ['proc_exit'],
  exit: function(status) {
    if (Module['onShowExit']) {
      Module['onShowExit'](status);
    }
    _proc_exit(status);
  },

  // The frame's wait, from the moment the program asks for it: the frame just flipped is drawn on the canvas
  // within it. The page's holdFrame promise for that frame, if any, holds the wait's start until it settles.
  SDL_Delay__deps: ['$WEB16', '$callUserCallback', '$runtimeKeepalivePush', '$runtimeKeepalivePop'],
  SDL_Delay: function(ms) {
    var start = performance.now();
    Asyncify.handleSleep(function(wakeUp) {
      WEB16.present();
      runtimeKeepalivePush();
      var wake = function() {
        runtimeKeepalivePop();
        wakeUp();
      };
      var hold = Module['holdFrame'] && Module['holdFrame'](WEB16.frames - 1);
      if (hold) {
        hold.then(function() { WEB16.sleepUntil(performance.now() + ms, wake); });
      } else {
        WEB16.sleepUntil(start + ms, wake);
      }
    });
  }
};

mergeInto(LibraryManager.library, LibraryWebVideo);
