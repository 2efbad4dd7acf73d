// The page around the emulated PC (intro.js, intro.wasm; see web_main.cpp).
//
// URL parameters: adapter=vga|ega|none (default vga), aspect=4:3|square
// (default 4:3). Every run gets a module instance of its own, made from the one
// compiled module: a freshly powered-on machine.
//
// The picture: each displayed frame is put as it is (640 x 400 for the intro on
// the VGA) into an off-screen canvas, drawn from there into the shown canvas
// scaled by whole numbers (nearest, no smoothing) to at least the size it is
// shown at, and the browser scales that smoothly down to its final size (4:3,
// or square pixels, as large as fits): sharp pixels, none wider than another.
//
// window.intro, for tests and for anyone curious:
//   replay(script, {adapter, frames, snapshots}) runs a key script (the format
//     of `intro --keys`) on the virtual clock, as `intro --display=none` does,
//     and resolves to {outcome, exitCode, message, trace, console, snapshots};
//     trace is the text of `intro --trace`, snapshots maps each displayed frame
//     asked for to readScreen() of it as the page drew it. frames: power off
//     after this displayed frame (default 10000, at most 100000). The live run
//     stops, and the page shows the replay's last frame.
//   run({adapter}) powers on a fresh machine and runs the intro live.
//   readScreen(): the shown canvas's pixels, one per frame pixel (read back
//     before the browser's smooth scaling): {width, height, scaleX, scaleY,
//     blocksUniform, rgb (base64, 3 bytes a pixel)}; scaleX/Y: the whole-number
//     prescale; blocksUniform: every prescaled pixel is one colour.
//   screenText(): the text rows of the newest displayed frame.
//   live: {adapter, trace (lines), console (lines), keys (what reached the
//     emulated keyboard), ended ({outcome, exitCode, message} or null)}.
//   stats: {firstFrame (ms after navigation), framesDrawn, drawTimes (ms of
//     main-thread work of each animation callback that drew a frame, newest last)}.
'use strict';

(function() {
const Adapters = ['vga', 'ega', 'none'];
const Aspects = ['4:3', 'square'];
const DefaultReplayFrames = 10000;
const MaxReplayFrames = 100000;
const KeptDrawTimes = 4096;

const stage = document.getElementById('stage');
const screen = document.getElementById('screen');
const message = document.getElementById('message');
const adapterControl = document.getElementById('adapter');
const aspectControl = document.getElementById('aspect');
const stats = {
  firstFrame: null,
  framesDrawn: 0,
  drawTimes: []
};
let live = null;
let current = null;  // the module instance running live
let compiled = null;
let generation = 0;  // bumped whenever what runs changes
let frameNumber = 0;
let failed = false;

function fail(text) {
  failed = true;
  message.textContent = text;
  message.hidden = false;
}

window.addEventListener('error', function(event) {
  fail('The emulated PC stopped: ' + (event.message || 'an error') + '.');
});
window.addEventListener('unhandledrejection', function(event) {
  fail('The emulated PC stopped: ' + (event.reason && event.reason.message || event.reason) + '.');
});

// --- Options -------------------------------------------------------------

const params = new URLSearchParams(location.search);
let adapter = params.get('adapter') || 'vga';
let aspect = params.get('aspect') || '4:3';

function setParam(name, value, fallback) {
  const url = new URL(location.href);
  if (value === fallback)
    url.searchParams.delete(name);
  else
    url.searchParams.set(name, value);
  history.replaceState(null, '', url);
}

// --- The picture ---------------------------------------------------------

// The frame as it is, in an off-screen canvas.
const frameCanvas = document.createElement('canvas');
const frameContext = frameCanvas.getContext('2d', {alpha: false});
// The shown canvas is drawn into once a frame and read by no one but the
// compositor: "desynchronized" spares the main thread a copy of it each time.
const screenContext = screen.getContext('2d', {alpha: false, desynchronized: true});
let frameWidth = 0, frameHeight = 0;

function layout() {
  const room = stage.getBoundingClientRect();
  if (!frameWidth || room.width <= 0 || room.height <= 0) return;
  const ratio = aspect === 'square' ? frameWidth / frameHeight : 4 / 3;
  const shownWidth = Math.max(1, Math.floor(Math.min(room.width, room.height * ratio)));
  const shownHeight = Math.max(1, Math.floor(shownWidth / ratio));
  screen.style.width = shownWidth + 'px';
  screen.style.height = shownHeight + 'px';
  // The prescale is the smallest whole multiple at least as large as the shown
  // size (the window's scaler takes the largest that fits, and enlarges): a
  // browser enlarging a canvas smooths every edge across a whole source pixel;
  // shrinking it to more than half its size blurs an edge over one output pixel.
  const dpr = window.devicePixelRatio || 1;
  const scaleX = Math.max(1, Math.ceil(shownWidth * dpr / frameWidth - 1e-6));
  const scaleY = Math.max(1, Math.ceil(shownHeight * dpr / frameHeight - 1e-6));
  if (screen.width !== frameWidth * scaleX || screen.height !== frameHeight * scaleY) {
    screen.width = frameWidth * scaleX;
    screen.height = frameHeight * scaleY;
  }
}

function paint() {
  if (!frameWidth) return;
  screenContext.imageSmoothingEnabled = false;
  screenContext.drawImage(frameCanvas, 0, 0, screen.width, screen.height);
}

function relayout() {
  layout();
  paint();
}

// `rgba`: the frame's pixels, 4 bytes each (a view of the module's memory).
function draw(rgba, width, height, frame) {
  if (width !== frameWidth || height !== frameHeight) {
    frameWidth = width;
    frameHeight = height;
    frameCanvas.width = width;
    frameCanvas.height = height;
    layout();
  }
  frameContext.putImageData(new ImageData(rgba, width, height), 0, 0);
  paint();
  frameNumber = frame;
  if (stats.firstFrame === null) stats.firstFrame = performance.now();
}

new ResizeObserver(relayout).observe(stage);

function base64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000)
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

function readScreen() {
  const width = frameWidth, height = frameHeight;
  const scaleX = screen.width / width, scaleY = screen.height / height;
  paint();
  const shown = screenContext.getImageData(0, 0, screen.width, screen.height).data;
  const rgb = new Uint8Array(width * height * 3);
  let blocksUniform = true;
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const at = ((y * scaleY) * screen.width + x * scaleX) * 4;
      const to = (y * width + x) * 3;
      rgb[to] = shown[at];
      rgb[to + 1] = shown[at + 1];
      rgb[to + 2] = shown[at + 2];
      for (let dy = 0; dy < scaleY && blocksUniform; ++dy) {
        for (let dx = 0; dx < scaleX; ++dx) {
          const p = at + (dy * screen.width + dx) * 4;
          if (shown[p] !== shown[at] || shown[p + 1] !== shown[at + 1] ||
              shown[p + 2] !== shown[at + 2]) {
            blocksUniform = false;
            break;
          }
        }
      }
    }
  }
  return {width, height, scaleX, scaleY, blocksUniform, rgb: base64(rgb)};
}

function screenshot() {
  if (!frameWidth) return;
  const name = 'intro-frame-' + frameNumber + '.png';
  frameCanvas.toBlob(function(blob) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    link.click();
    setTimeout(function() {
      URL.revokeObjectURL(link.href);
    }, 1000);
  });
}

function toggleFullscreen() {
  if (document.fullscreenElement) {
    document.exitFullscreen();
  } else if (document.body.requestFullscreen) {
    document.body.requestFullscreen().catch(function(error) {
      console.warn('full screen refused: ' + error.message);
    });
  }
}

// --- Instances -----------------------------------------------------------

function loadScript(src) {
  return new Promise(function(resolve, reject) {
    const script = document.createElement('script');
    script.src = src;
    script.onload = resolve;
    script.onerror = function() {
      reject(new Error('could not load ' + src));
    };
    document.head.appendChild(script);
  });
}

async function compile() {
  const response = await fetch('intro.wasm');
  if (!response.ok) throw new Error('could not load intro.wasm (' + response.status + ')');
  if (WebAssembly.compileStreaming &&
      (response.headers.get('Content-Type') || '').startsWith('application/wasm'))
    return WebAssembly.compileStreaming(response);
  return WebAssembly.compile(await response.arrayBuffer());
}

function makeInstance(hooks) {
  return createIntro(Object.assign(
      {
        instantiateWasm: function(imports, receive) {
          WebAssembly.instantiate(compiled, imports)
              .then(
                  function(instance) {
                    receive(instance, compiled);
                  },
                  function(error) {
                    fail('The emulated PC could not start: ' + error.message + '.');
                  });
          return {};
        },
        print: function(text) {
          console.log(text);
        },
        printErr: function(text) {
          console.warn(text);
        },
        introDraw: draw,
        introSnapshot: function() {},
        introTrace: function() {},
        introConsole: function() {},
        introKey: function() {},
        introHotkey: function() {},
        introEnded: function() {},
      },
      hooks));
}

function stopLive() {
  ++generation;
  if (current) current._intro_detach();
  current = null;
}

async function run(options) {
  const chosen = (options && options.adapter) || adapter;
  if (!Adapters.includes(chosen))
    throw new Error('unknown adapter \'' + chosen + '\': one of ' + Adapters.join(', '));
  stopLive();
  const mine = generation;
  adapter = chosen;
  adapterControl.value = adapter;
  const state = {adapter, trace: [], console: [], keys: [], ended: null};
  const module = await makeInstance({
    introTrace: function(line) {
      state.trace.push(line);
    },
    introConsole: function(line) {
      state.console.push(line);
    },
    introKey: function(action) {
      state.keys.push(action);
    },
    introHotkey: function(hotkey) {
      if (hotkey === 1)
        toggleFullscreen();
      else if (hotkey === 2)
        screenshot();
    },
    introEnded: function(outcome, exitCode, text) {
      state.ended = {outcome, exitCode, message: text};
    },
  });
  if (mine !== generation) return;  // overtaken while it was being made
  live = state;
  current = module;
  module._intro_power_on(Adapters.indexOf(adapter));
}

async function replay(script, options) {
  options = options || {};
  if (typeof script !== 'string') throw new Error('replay: the key script must be a string');
  const chosen = options.adapter === undefined ? 'vga' : options.adapter;
  if (!Adapters.includes(chosen))
    throw new Error('replay: unknown adapter \'' + chosen + '\': one of ' + Adapters.join(', '));
  const frames = options.frames === undefined ? DefaultReplayFrames : options.frames;
  if (!Number.isInteger(frames) || frames < 1 || frames > MaxReplayFrames)
    throw new Error('replay: frames must be a whole number from 1 to ' + MaxReplayFrames);
  const wanted = options.snapshots || [];
  if (!Array.isArray(wanted) || !wanted.every(function(n) {
        return Number.isInteger(n) && n >= 1 && n <= MaxReplayFrames;
      }))
    throw new Error('replay: snapshots must be a list of displayed frame numbers (from 1)');
  stopLive();
  live = null;
  const snapshots = {};
  const module = await makeInstance({
    introSnapshot: function(frame) {
      snapshots[frame] = readScreen();
    },
  });
  const scriptBytes = module.lengthBytesUTF8(script) + 1;
  const scriptAt = module._malloc(scriptBytes);
  module.stringToUTF8(script, scriptAt, scriptBytes);
  const framesAt = module._malloc(8 * Math.max(1, wanted.length));
  module.HEAPF64.set(wanted, framesAt / 8);
  const result = JSON.parse(module.UTF8ToString(
      module._intro_replay(scriptAt, Adapters.indexOf(chosen), frames, framesAt, wanted.length)));
  if (result.error) throw new Error('replay: ' + result.error);
  result.snapshots = snapshots;
  return result;
}

function screenText() {
  return current ? current.UTF8ToString(current._intro_screen_text()) : '';
}

// --- The animation callback ----------------------------------------------

function tick() {
  requestAnimationFrame(tick);
  const module = current;
  if (!module || failed) return;
  const start = performance.now();
  const wake = module.introWake;
  if (wake && start >= wake.when) {
    module.introWake = null;
    wake.wakeUp();
  }
  if (module._intro_present()) {
    ++stats.framesDrawn;
    stats.drawTimes.push(performance.now() - start);
    if (stats.drawTimes.length > KeptDrawTimes) stats.drawTimes.splice(0, KeptDrawTimes / 2);
  }
}

// --- Controls ------------------------------------------------------------

function whenDone(promise) {
  promise.catch(function(error) {
    fail(error.message);
  });
}

adapterControl.addEventListener('change', function() {
  setParam('adapter', adapterControl.value, 'vga');
  adapterControl.blur();
  whenDone(run({adapter: adapterControl.value}));
});
aspectControl.addEventListener('change', function() {
  aspect = aspectControl.value;
  setParam('aspect', aspect, '4:3');
  aspectControl.blur();
  relayout();
});
document.getElementById('again').addEventListener('click', function(event) {
  event.currentTarget.blur();
  whenDone(run());
});
document.getElementById('fullscreen').addEventListener('click', function(event) {
  event.currentTarget.blur();
  toggleFullscreen();
});
document.addEventListener('fullscreenchange', relayout);

// On-screen keys: pressed while a finger (or the mouse) holds them.
document.querySelectorAll('#touch button').forEach(function(button) {
  const code = button.dataset.code;
  let held = false;
  function up() {
    if (!held) return;
    held = false;
    button.classList.remove('held');
    if (current) current.ccall('intro_touch_key', null, ['string', 'number'], [code, 0]);
  }
  button.addEventListener('pointerdown', function(event) {
    event.preventDefault();
    button.setPointerCapture(event.pointerId);
    if (held) return;
    held = true;
    button.classList.add('held');
    if (current) current.ccall('intro_touch_key', null, ['string', 'number'], [code, 1]);
  });
  button.addEventListener('pointerup', up);
  button.addEventListener('pointercancel', up);
  button.addEventListener('lostpointercapture', up);
  button.addEventListener('contextmenu', function(event) {
    event.preventDefault();
  });
});

// --- Start ---------------------------------------------------------------

window.intro = {
  replay,
  run,
  readScreen,
  screenText,
  stats,
  get live() {
    return live;
  },
};

if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
  fail(
      'This browser cannot run WebAssembly, which the emulated PC is made of: ' +
      'open the page in a browser that can.');
  return;
}
if (!Adapters.includes(adapter)) {
  fail(
      'Unknown adapter \'' + adapter + '\' in the address: adapter= takes ' + Adapters.join(', ') +
      '.');
  return;
}
if (!Aspects.includes(aspect)) {
  fail(
      'Unknown aspect \'' + aspect + '\' in the address: aspect= takes ' + Aspects.join(', ') +
      '.');
  return;
}
adapterControl.value = adapter;
aspectControl.value = aspect;

Promise.all([loadScript('intro.js'), compile()])
    .then(function(loaded) {
      compiled = loaded[1];
      requestAnimationFrame(tick);
      return run();
    })
    .catch(function(error) {
      fail('The emulated PC could not be loaded: ' + error.message + '.');
    });
})();
