// A worker of the page: makes the show's data files with the program's own generators, in its own copy of
// the program's module, one job at a time.
//
// The first message is {script, module}: the program's script (a URL) and its compiled module; the worker
// answers {ready: true, frames, files}: the frames in the tune's loop, and the data files' names (the tune,
// then the images in load order). Each later message is a job, answered by {job, ...} with what it made:
//   {kind: 'mix', first, last}   frames first to last - 1 of the tune's mix: {left, right} (Float64Array)
//   {kind: 'tune', left, right}  the tune's file from its whole mix: {bytes}
//   {kind: 'image', index}       the file of image index in the show's load order: {bytes}
// A failure is answered by {job, error} (or {error} while starting), its message.
'use strict';

var show = null;

function fail(job, error) {
  postMessage({job: job, error: error && error.message ? error.message : String(error)});
}

// Memory for n values of the kind held by heap (a heap view), or an error when the browser has none left.
function reserve(heap, n) {
  var at = show._malloc(n * heap.BYTES_PER_ELEMENT);
  if (at === 0) {
    throw new RangeError('out of memory');
  }
  return at;
}

function made(size) {
  var at = show._data_made();
  return show.HEAPU8.slice(at, at + size);
}

function mix(first, last) {
  var n = last - first;
  var left = reserve(show.HEAPF64, n);
  var right = reserve(show.HEAPF64, n);
  try {
    if (!show._data_mix(first, last, left, right)) {
      throw new Error('the tune is not written right');
    }
    // Views of the heap are taken after the mix: it may have grown the memory.
    return {left: show.HEAPF64.slice(left >> 3, (left >> 3) + n),
            right: show.HEAPF64.slice(right >> 3, (right >> 3) + n)};
  } finally {
    show._free(left);
    show._free(right);
  }
}

function tune(leftMix, rightMix) {
  var left = reserve(show.HEAPF64, leftMix.length);
  var right = reserve(show.HEAPF64, rightMix.length);
  try {
    show.HEAPF64.set(leftMix, left >> 3);
    show.HEAPF64.set(rightMix, right >> 3);
    return {bytes: made(show._data_tune(left, right))};
  } finally {
    show._free(left);
    show._free(right);
  }
}

function run(job) {
  if (job.kind === 'mix') {
    return mix(job.first, job.last);
  }
  if (job.kind === 'tune') {
    return tune(job.left, job.right);
  }
  return {bytes: made(show._data_image(job.index))};
}

onmessage = function (event) {
  var message = event.data;
  if (show === null) {
    try {
      importScripts(message.script);
    } catch (error) {
      fail(undefined, error);
      return;
    }
    createShow({
      noInitialRun: true,
      print: function () {},
      printErr: function () {},
      instantiateWasm: function (imports, receive) {
        WebAssembly.instantiate(message.module, imports).then(receive, function (error) {
          fail(undefined, error);
        });
        return {};
      },
      onAbort: function (what) {
        fail(undefined, what);
      }
    }).then(function (module) {
      show = module;
      var names = [];
      for (var n = 0; show._data_file(n) && show.HEAPU8[show._data_file(n)]; n++) {
        names.push(show.UTF8ToString(show._data_file(n)));
      }
      postMessage({ready: true, frames: show._data_tune_frames(), files: names});
    });
    return;
  }
  try {
    var result = run(message);
    result.job = message.id;
    var transfer = [];
    ['left', 'right', 'bytes'].forEach(function (name) {
      if (result[name]) {
        transfer.push(result[name].buffer);
      }
    });
    postMessage(result, transfer);
  } catch (error) {
    fail(message.id, error);
  }
};
