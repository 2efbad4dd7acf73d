// The page around the emulated PC (intro.js, intro.wasm; see web_main.cpp).
//
// Address: ?adapter=vga|ega|none, aspect=4:3|square, filter=sharp|nearest,
// refresh=adapter|host (the defaults first), embed (the page in another's
// iframe: the picture, Play and a link to the full page); a shared run's link
// carries #keys=KEYS&adapter=..&aspect=.. (KEYS: the key script, deflated,
// base64url, after a "z"; or as it is after a "t"), and may carry
// &frame=N (a moment: the run replayed to displayed frame N and held there)
// and &picture=..&name=.. (your picture's file: see picture.js). A bad value
// is said, and the default used. Every run gets a module instance of its
// own, made from the one compiled module: a freshly powered-on machine.
//
// The picture takes the largest 4:3 (or square-pixel) area of the window; the
// controls go into the margins left where they fit, or fold into a menu button.
// It is the one element that takes keys for the PC, and only the PC's: never
// the browser's own shortcuts (reload, find, zoom, address bar, history, tabs,
// full screen, developer tools), nor Tab, which moves on.
//
// Presentation: the module hands over the virtual screen (the whole 240-column
// picture while it scrolls) when it changes, which the page keeps in an
// off-screen canvas, and, each frame, where the frame lies in it. Shown sharp,
// it is scaled by whole numbers (nearest) to at least the size shown and the
// browser scales that smoothly down; shown nearest, by the largest whole
// numbers that fit, letterboxed. Where the browser has desynchronized canvases
// (Chromium), each frame is drawn from there into the shown canvas; elsewhere
// (Firefox, whose scaled drawing costs it a millisecond a frame) the whole
// virtual screen is kept scaled in the shown canvas and each frame only
// scrolls it.
//
// window.intro, for tests and for anyone curious:
//   replay(script, {adapter, frames, snapshots}) runs a key script (the format
//     of `intro --keys`) on the virtual clock, as `intro --display=none` does,
//     and resolves to {outcome, exitCode, errors, message, trace, console,
//     snapshots}: exitCode and errors (lines) are what `intro` exits with and
//     writes to standard error; trace is the text of `intro --trace`; snapshots
//     maps each displayed frame asked for to readScreen() of it as the page
//     drew it. frames: power off after this displayed frame (default 10000, at
//     most 100000). A script or snapshot that `intro` refuses is refused (an
//     Error with its message and exitCode) and the live run goes on; otherwise
//     the live run stops and the page shows the replay's last frame.
//   run({adapter, keys}) powers on a fresh machine and runs the intro live,
//     with the key script `keys` if given (as a shared run's link does).
//   readScreen(): the shown canvas's pixels, one per frame pixel (read back
//     before the browser's smooth scaling): {width, height, scaleX, scaleY,
//     blocksUniform, rgb (base64, 3 bytes a pixel)}; scaleX/Y: the whole-number
//     prescale; blocksUniform: every prescaled pixel is one colour.
//   screenText(): the text rows of the newest displayed frame.
//   recordedKeys(): what reached the emulated keyboard, as `--record-keys`
//     writes it. shareLink(): a promise of the link that replays the run.
//   live: {adapter, trace (lines: kept only where asked for), console (lines),
//     keys (what reached the emulated keyboard), ended ({outcome, exitCode,
//     message, frame} or null), script (a shared run's key script or null)}.
//   stats: {firstFrame (ms after navigation), framesDrawn, drawTimes (ms of
//     main-thread work of each animation callback that drew a frame), shown
//     (the frame numbers drawn), newest last, presentation ('draw' or
//     'layer')}.
// Before the page's script runs, window.introOptions = {trace: true} makes live
// runs keep their trace (a line a frame: for tests, not for long runs), and
// {presentation: 'draw'|'layer'} chooses the presentation.
'use strict';

(function() {
const Choices = {
  adapter: ['vga', 'ega', 'none'],
  aspect: ['4:3', 'square'],
  filter: ['sharp', 'nearest'],
  refresh: ['adapter', 'host'],
};
const Adapters = Choices.adapter;
const DefaultReplayFrames = 10000;
const MaxReplayFrames = 100000;
const Kept = 4096;  // the newest draw times and shown frames kept
const MaxCanvasPixels = 16 << 20;
const MaxCanvasSide = 8192;
const MaxLink = 8000;       // characters of a shared run's keys
const MaxScript = 1 << 20;  // bytes of a key script the page takes (the machine's
                            // memory is fixed; `intro` takes 16 MiB)
const MaxSnapshots = 1000;
const MaxVideoBytes = 512 << 20;  // of a video kept until it is saved
const Hotkeys = {
  fullscreen: 1,
  png: 2,
  video: 3,
  pause: 4,
  step: 5,
  slower: 6,
  faster: 7
};
const settings = window.introOptions || {};

const $ = (id) => document.getElementById(id);
const picture = $('picture');
const screen = $('screen');
const bar = $('bar');
const menu = $('menu');
const legend = $('legend');
const touch = $('touch');
const statusLine = $('status');
const ended = $('ended');
const message = $('message');

const stats = {
  firstFrame: null,
  framesDrawn: 0,
  drawTimes: [],
  shown: [],
  presentation: null
};
let live = null;
let current = null;  // the module instance running live
let compiled = null;
let runs = 0;  // bumped whenever a run or replay is asked for
let fatal = false;

// --- Messages ------------------------------------------------------------

// `parts`: text, and [text] for a command to show as code.
function say(parts, isFatal) {
  message.textContent = '';
  for (const part of [].concat(parts)) {
    if (Array.isArray(part)) {
      const code = document.createElement('code');
      code.textContent = part[0];
      message.appendChild(code);
    } else {
      message.appendChild(document.createTextNode(part));
    }
  }
  if (!isFatal) {
    const close = document.createElement('button');
    close.textContent = 'Close';
    close.onclick = closeMessage;
    message.append(' ', close);
  }
  message.hidden = false;
  if (isFatal) fatal = true;
}
function closeMessage() {
  unsay();
  picture.focus();
}
message.addEventListener('keydown', function(event) {
  if (event.code === 'Escape') closeMessage();
});
function unsay() {
  if (!fatal) message.hidden = true;
}

// Whatever goes wrong while the page runs (the emulated PC's module aborted):
// the live run stops, as the message says, and the next run is a fresh one
// (the controls, window.intro.run()).
function stopped(what) {
  current = null;
  say('The emulated PC stopped: ' + (what || 'an error') + '. Run it again with the controls.');
}
window.addEventListener('error', function(event) {
  stopped(event.message);
});
window.addEventListener('unhandledrejection', function(event) {
  stopped(event.reason && event.reason.message || event.reason);
});

// --- The address ---------------------------------------------------------

const query = new URLSearchParams(location.search);
const fragment = new URLSearchParams(location.hash.slice(1));
const options = {
  adapter: 'vga',
  aspect: '4:3',
  filter: 'sharp',
  refresh: 'adapter'
};
const wrong = [];
// ?embed: the page in another's (an iframe): the picture, Play and a link to the
// full page; it opens paused and takes no focus until it is clicked.
const embed = query.has('embed');
const framed = embed || window.top !== window;
document.documentElement.classList.toggle('embed', embed);
for (const name in Choices) {
  const value = (name === 'adapter' || name === 'aspect') && fragment.has('keys') ?
      fragment.get(name) ?? query.get(name) :
      query.get(name);
  if (value === null) continue;
  if (Choices[name].includes(value))
    options[name] = value;
  else
    wrong.push(
        'Unknown ' + name + ' \'' + value + '\' in the address (' + name + '= takes ' +
        Choices[name].join(', ') + '): the intro runs with ' + options[name] + '.');
}

// The address as the controls stand (the defaults left out); `keepRun`: keep a
// shared run's fragment.
function writeAddress(keepRun) {
  const url = new URL(location.href);
  url.search = embed ? '?embed' : '';
  for (const name in Choices)
    if (options[name] !== Choices[name][0]) url.searchParams.set(name, options[name]);
  if (!keepRun) url.hash = '';
  history.replaceState(null, '', url);
}

// --- The picture ---------------------------------------------------------

// The virtual screen as the module hands it over.
const source = document.createElement('canvas');
const sourceContext = source.getContext('2d', {alpha: false});
// The shown canvas. "desynchronized" spares Chromium's main thread a copy of it
// each frame; a browser that does not have it gets the layer presentation.
const screenContext = screen.getContext('2d', {alpha: false, desynchronized: true});
const presentation = settings.presentation ||
    (screenContext.getContextAttributes && screenContext.getContextAttributes().desynchronized ?
         'draw' :
         'layer');
stats.presentation = presentation;
let view = null;   // {x, y, width, height, frame, time}: where the frame lies
let dirty = null;  // [first, last): source rows not yet in the shown canvas
let box = {x: 0, y: 0, width: 0, height: 0};  // the picture, CSS pixels
let scaleX = 1, scaleY = 1;                   // the prescale: shown canvas pixels per frame pixel
let nearest = false;
let laidOut = [0, 0];  // the source's size at the last layout

function onSource(rgba, width, height, first, last) {
  if (source.width !== width || source.height !== height) {
    source.width = width;
    source.height = height;
    dirty = [0, height];
  } else {
    dirty = dirty ? [Math.min(dirty[0], first), Math.max(dirty[1], last)] : [first, last];
  }
  sourceContext.putImageData(new ImageData(rgba, width, last - first), 0, first);
}

function onView(x, y, width, height, frame, time) {
  // A frame or a virtual screen of another size is laid out anew.
  const resized = !view || view.width !== width || view.height !== height ||
      laidOut[0] !== source.width || laidOut[1] !== source.height;
  view = {x, y, width, height, frame, time};
  if (resized) layout();
}

// The largest whole multiples that fit mx x my, as near the shape as whole
// numbers allow (within a fifth), or null where not even 1 x 1 fits.
function wholeMultiples(sx, sy) {
  const shape = sy / sx;
  for (let mx = Math.floor(sx); mx >= 1; --mx) {
    const my = Math.min(Math.floor(sy), Math.max(1, Math.round(mx * shape)));
    if (Math.abs(my / mx / shape - 1) <= 0.2) return [mx, my];
  }
  return null;
}

// Where the picture goes in `room` (CSS pixels) and how it is prescaled.
function placePicture(room) {
  const width = view ? view.width : 640, height = view ? view.height : 400;
  const ratio = options.aspect === 'square' ? width / height : 4 / 3;
  let w = Math.max(1, Math.floor(Math.min(room.width, room.height * ratio)));
  let h = Math.max(1, Math.floor(Math.min(room.height, w / ratio)));
  const dpr = window.devicePixelRatio || 1;
  const whole = options.filter === 'nearest' && wholeMultiples(w * dpr / width, h * dpr / height);
  nearest = !!whole;
  let kx, ky;
  if (whole) {
    [kx, ky] = whole;
    w = kx * width / dpr;
    h = ky * height / dpr;
  } else {
    // The smallest whole multiples at least as large as the size shown: a
    // browser enlarging a canvas smooths every edge across a whole source
    // pixel; shrinking it to more than half its size blurs an edge over one
    // output pixel.
    kx = Math.max(1, Math.ceil(w * dpr / width - 1e-6));
    ky = Math.max(1, Math.ceil(h * dpr / height - 1e-6));
    const full =
        presentation === 'layer' && source.width ? [source.width, source.height] : [width, height];
    while ((kx > 1 || ky > 1) &&
           (full[0] * kx * full[1] * ky > MaxCanvasPixels || full[0] * kx > MaxCanvasSide ||
            full[1] * ky > MaxCanvasSide)) {
      if (kx >= ky)
        --kx;
      else
        --ky;
    }
  }
  scaleX = kx;
  scaleY = ky;
  box = {
    x: Math.round(room.x + (room.width - w) / 2),
    y: Math.round(room.y + (room.height - h) / 2),
    width: w,
    height: h
  };
}

function shownCanvasSize() {
  if (!view) return [screen.width, screen.height];
  return presentation === 'draw' ? [view.width * scaleX, view.height * scaleY] :
                                   [source.width * scaleX, source.height * scaleY];
}

// Brings the shown canvas up to date with the source and the view.
function paint() {
  if (!view || !source.width) return;
  const [width, height] = shownCanvasSize();
  if (screen.width !== width || screen.height !== height) {
    screen.width = width;
    screen.height = height;
    dirty = [0, source.height];
  }
  screenContext.imageSmoothingEnabled = false;
  if (presentation === 'draw') {
    screenContext.drawImage(source, view.x, view.y, view.width, view.height, 0, 0, width, height);
    dirty = null;
    return;
  }
  if (dirty) {
    const [first, last] = dirty;
    screenContext.drawImage(
        source, 0, first, source.width, last - first, 0, first * scaleY, width,
        (last - first) * scaleY);
    dirty = null;
  }
  // Scrolled (which costs Firefox less than a transform) in whole device
  // pixels, as the window's view cache moves its view.
  const dpr = window.devicePixelRatio || 1;
  const sx = box.width / view.width, sy = box.height / view.height;
  picture.scrollLeft = Math.round(view.x * sx * dpr) / dpr;
  picture.scrollTop = Math.round(view.y * sy * dpr) / dpr;
}

function placeScreen() {
  laidOut = [source.width, source.height];
  screen.classList.toggle('nearest', nearest);
  if (!view) return;
  const sx = box.width / view.width, sy = box.height / view.height;
  const [width, height] =
      presentation === 'draw' ? [view.width, view.height] : [source.width, source.height];
  screen.style.width = width * sx + 'px';
  screen.style.height = height * sy + 'px';
}

// A canvas of the frame shown at its own size (from the source, unscaled).
function frameCanvas(into) {
  const canvas = into || document.createElement('canvas');
  if (!into) {
    canvas.width = view.width;
    canvas.height = view.height;
  }
  const context = canvas.getContext('2d', {alpha: false});
  context.imageSmoothingEnabled = canvas.width !== view.width || canvas.height !== view.height;
  context.drawImage(
      source, view.x, view.y, view.width, view.height, 0, 0, canvas.width, canvas.height);
  return canvas;
}

function base64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000)
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

// Read back through a canvas made for it, not the shown one.
const scratch = document.createElement('canvas');
const scratchContext = scratch.getContext('2d', {alpha: false, willReadFrequently: true});

function readScreen() {
  if (!view) return null;
  paint();
  const width = view.width, height = view.height;
  const sw = width * scaleX, sh = height * scaleY;
  scratch.width = sw;
  scratch.height = sh;
  const [ox, oy] = presentation === 'draw' ? [0, 0] : [view.x * scaleX, view.y * scaleY];
  scratchContext.drawImage(screen, ox, oy, sw, sh, 0, 0, sw, sh);
  const shown = scratchContext.getImageData(0, 0, sw, sh).data;
  const rgb = new Uint8Array(width * height * 3);
  let blocksUniform = true;
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const at = ((y * scaleY) * sw + x * scaleX) * 4;
      const to = (y * width + x) * 3;
      rgb[to] = shown[at];
      rgb[to + 1] = shown[at + 1];
      rgb[to + 2] = shown[at + 2];
      for (let dy = 0; dy < scaleY && blocksUniform; ++dy) {
        for (let dx = 0; dx < scaleX; ++dx) {
          const p = at + (dy * sw + dx) * 4;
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

function download(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(function() {
    URL.revokeObjectURL(link.href);
  }, 60000);
}

function savePicture() {
  if (!view) return;
  const name = 'intro-frame-' + view.frame + '.png';
  frameCanvas().toBlob(function(blob) {
    download(blob, name);
  });
}

// --- Layout --------------------------------------------------------------

const coarse = matchMedia('(any-pointer: coarse)');
const touchButtons = Array.from(touch.querySelectorAll('button'));
let menuOpen = false;
let hintTimer = 0;

function place(element, x, y, width, height) {
  element.style.left = x + 'px';
  element.style.top = y + 'px';
  if (width !== undefined) element.style.width = width + 'px';
  if (height !== undefined) element.style.height = height + 'px';
}

// The bar's height laid out as rows `width` wide.
function barHeight(width) {
  bar.className = '';
  bar.hidden = false;
  bar.style.width = width + 'px';
  bar.style.height = '';
  return bar.offsetHeight;
}

function layout() {
  const width = document.documentElement.clientWidth,
        height = document.documentElement.clientHeight;
  const full = !!document.fullscreenElement;
  const touching = coarse.matches;
  const button = touching ? Math.max(44, Math.min(72, Math.round(Math.min(width, height) / 6))) : 0;
  placePicture({x: 0, y: 0, width, height});
  const free = {width: width - box.width, height: height - box.height};
  let arrangement = 'collapsed';
  let top = 0;
  legend.hidden = touching;
  // Measured with the key legend in the bar, where it goes if there is room.
  const wasHint = legend.parentNode === document.body;
  if (wasHint) bar.insertBefore(legend, bar.children[1]);
  let legendOut = false;
  if (!full && !embed) {
    const rows = barHeight(width);
    if (free.height >= rows + button) {
      arrangement = 'top';
      top = rows;
    } else if (!touching && free.width >= 170) {
      arrangement = 'side';
    }
  }
  if (arrangement === 'side') {
    // Only where the whole column fits.
    bar.className = 'side';
    bar.style.width = Math.min(360, free.width) + 'px';
    bar.style.height = '';
    if (bar.scrollHeight > height && !touching) {
      // Without the legend, which then shows over the picture.
      legend.hidden = legendOut = true;
    }
    if (bar.scrollHeight > height) arrangement = 'collapsed';
    legend.hidden = touching;
  }
  if (arrangement === 'top') {
    placePicture({x: 0, y: top, width, height: height - top - button});
    bar.className = '';
    place(bar, 0, 0, width);
    bar.style.height = top + 'px';
  } else if (arrangement === 'side') {
    const side = Math.min(360, free.width);
    placePicture({x: side, y: 0, width: width - side, height});
    bar.className = 'side';
    place(bar, 0, 0, side, height);
  } else {
    bar.className = 'panel';
    bar.hidden = !menuOpen;
    place(bar, 0, 0, Math.min(width, 360));
    bar.style.height = '';
    bar.style.maxHeight = height + 'px';
  }
  bar.style.maxHeight = arrangement === 'collapsed' ? height + 'px' : '';
  menu.hidden = arrangement !== 'collapsed';
  menu.setAttribute('aria-expanded', String(menuOpen && arrangement === 'collapsed'));
  // Beside the open menu where there is room, else over its top right corner.
  const panel = Math.min(width, 360);
  if (!menu.hidden)
    place(menu, !menuOpen ? 4 : panel + 48 <= width ? panel + 4 : panel - menu.offsetWidth - 4, 4);

  place(picture, box.x, box.y, box.width, box.height);
  place($('ring'), box.x, box.y, box.width, box.height);
  placeScreen();

  // The key legend (for keyboards): in the bar, or over the picture for a while.
  legend.hidden = touching;
  const hint = (arrangement === 'collapsed' || legendOut) && !touching;
  if (hint) {
    document.body.insertBefore(legend, bar);
    if (!wasHint) {
      legend.className = 'hint';
      showHint();
    }
  } else {
    legend.className = '';
  }
  if (hint) {
    legend.style.maxWidth = Math.max(0, box.width - 16) + 'px';
    place(legend, box.x + 8, box.y + box.height - legend.offsetHeight - 8);
  }

  // The touch keys: Left in the left margin and Esc and Right in the right one,
  // or a row below the picture, or over the picture's edges.
  touch.style.display = touching ? 'block' : 'none';
  if (touching) {
    const [left, esc, right] = touchButtons;
    for (const b of touchButtons) place(b, 0, 0, button, button);
    const below = height - box.y - box.height;
    if (box.x >= button + 8 && width - box.x - box.width >= button + 8) {
      const middle = box.y + box.height / 2 - button / 2;
      place(left, (box.x - button) / 2, middle);
      place(right, box.x + box.width + (width - box.x - box.width - button) / 2, middle);
      place(esc, box.x + box.width + (width - box.x - box.width - button) / 2, box.y + 8);
    } else {
      const y = below >= button + 8 ? box.y + box.height + (below - button) / 2 :
                                      box.y + box.height - button - 8;
      place(left, box.x + 8, y);
      place(esc, box.x + (box.width - button) / 2, y);
      place(right, box.x + box.width - button - 8, y);
    }
  }

  place(statusLine, box.x + 8, box.y + 8);
  statusLine.style.maxWidth = Math.max(0, box.width - 16) + 'px';
  place(ended, box.x, box.y + box.height * 0.7, box.width);
  place($('still'), box.x, box.y + box.height * 0.4, box.width);
  place($('full'), box.x + box.width - $('full').offsetWidth - 8, box.y + 8);
  paint();
}

function showHint() {
  legend.classList.remove('faded');
  clearTimeout(hintTimer);
  hintTimer = setTimeout(function() {
    legend.classList.add('faded');
  }, 6000);
}

function toggleMenu(open) {
  menuOpen = open === undefined ? !menuOpen : open;
  layout();
  if (menuOpen) $('again').focus();
}

new ResizeObserver(layout).observe(document.documentElement);
coarse.addEventListener('change', layout);
document.addEventListener('fullscreenchange', layout);
window.addEventListener('resize', layout);

function toggleFullscreen() {
  if (document.fullscreenElement) {
    document.exitFullscreen();
  } else if (document.documentElement.requestFullscreen) {
    document.documentElement.requestFullscreen().catch(function(error) {
      console.warn('full screen refused: ' + error.message);
    });
  }
  picture.focus();
}

// --- What is in effect ---------------------------------------------------

let paused = false, speed = 1, recording = null;
let replaying = false;  // a shared run's keys are not through yet
let still = false;      // paused from the start for reduced motion
let moment = null;      // {frame, keys}: a link's moment shown, till Play
let note = '', noteTimer = 0;

// A line over the picture for a few seconds (what a control has done).
function notice(text) {
  note = text;
  clearTimeout(noteTimer);
  noteTimer = setTimeout(function() {
    note = '';
    showStatus();
  }, 5000);
  showStatus();
}

function showStatus() {
  const parts = [];
  if (note) parts.push(note);
  if (paused)
    parts.push(still ? still : 
                       'Paused: Pause goes on, Ctrl+F10 shows one frame');
  if (speed !== 1) parts.push('Speed ' + speed + '\u00d7');
  if (replaying) parts.push('Replaying a shared run: its keys until frame ' + live.scriptEnd);
  if (recording) parts.push('\u25cf Recording');
  if (moment) parts.push('Frame ' + moment.frame + ' of a shared run: Play plays it from the start');
  const text = parts.join(' \u00b7 ');
  if (statusLine.textContent !== text) statusLine.textContent = text;
  statusLine.hidden = text === '';
  if (!paused) still = false;
  $('still').hidden = !still && !moment;
  const pause = $('pause');
  pause.textContent = paused ? 'Go on' : 'Pause';
  pause.setAttribute('aria-pressed', String(paused));
  const video = $('video');
  video.textContent = recording ? 'Stop recording' : 'Record video';
  video.setAttribute('aria-pressed', String(!!recording));
}

function onHotkey(hotkey) {
  if (hotkey === Hotkeys.fullscreen) {
    toggleFullscreen();
  } else if (hotkey === Hotkeys.png) {
    savePicture();
  } else if (hotkey === Hotkeys.video) {
    toggleVideo();
  } else if (current) {
    paused = !!current._intro_paused();
    speed = current._intro_speed();
  }
  showStatus();
}

function runControl(hotkey) {
  if (current) current._intro_run_control(hotkey);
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
  if (!compiled) throw new Error('the emulated PC is not loaded');
  return createIntro(Object.assign(
      {
        instantiateWasm: function(imports, receive) {
          WebAssembly.instantiate(compiled, imports)
              .then(
                  function(instance) {
                    receive(instance, compiled);
                  },
                  function(error) {
                    say('The emulated PC could not start: ' + error.message + '.', true);
                  });
          return {};
        },
        print: function(text) {
          console.log(text);
        },
        printErr: function(text) {
          console.warn(text);
        },
        introSource: onSource,
        introView: onView,
        introSnapshot: function() {},
        introTrace: function() {},
        introConsole: function() {},
        introKey: function() {},
        introHotkey: function() {},
        introEnded: function() {},
      },
      hooks));
}

// Copies `text` (UTF-8) into the module's memory; returns [address, bytes].
function copyIn(module, text) {
  const bytes = new TextEncoder().encode(text);
  const at = module._malloc(bytes.length + 1);
  if (!at) throw new Error('no room in the emulated PC\'s memory for ' + bytes.length + ' bytes');
  module.HEAPU8.set(bytes, at);
  module.HEAPU8[at + bytes.length] = 0;
  return [at, bytes.length];
}

// A key script and snapshots as `intro` checks them: {events, last} or a
// refusal (an Error with exitCode).
function check(module, script, frames, snapshots) {
  if (new Blob([script]).size > MaxScript)
    throw Object.assign(
        new Error(
            'the key script is longer than ' + (MaxScript >> 20) + ' MiB, the most the page ' +
            'takes'),
        {exitCode: 2});
  const [at, length] = copyIn(module, script);
  const framesAt = module._malloc(8 * Math.max(1, snapshots.length));
  module.HEAPF64.set(snapshots, framesAt / 8);
  const result = JSON.parse(
      module.UTF8ToString(module._intro_check(at, length, frames, framesAt, snapshots.length)));
  module._free(framesAt);
  module._free(at);
  if (result.error) throw Object.assign(new Error(result.error), {exitCode: result.exitCode});
  return result;
}

function stopLive() {
  if (current) current._intro_release_keys();
  current = null;
  paused = false;
  still = false;
  moment = null;
  speed = 1;
  replaying = false;
  if (recording) whenDone(stopVideo());
  ended.hidden = true;
}

// The browser's frame period (ms), from its animation callbacks so far.
const intervals = [];
function framePeriod() {
  if (intervals.length < 10) return 1000 / 60;
  const sorted = intervals.slice().sort((a, b) => a - b);
  return sorted[sorted.length >> 1];
}

async function run(opts) {
  opts = opts || {};
  const chosen = opts.adapter || options.adapter;
  if (!Adapters.includes(chosen))
    throw new Error('unknown adapter \'' + chosen + '\': one of ' + Adapters.join(', '));
  const keys = opts.keys || '';
  const mine = ++runs;
  const state = {
    adapter: chosen,
    trace: settings.trace ? [] : null,
    console: [],
    keys: [],
    ended: null,
    script: keys || null,
    scriptEnd: 0
  };
  let module = null;
  module = await makeInstance({
    introTrace: function(line) {
      if (state.trace) state.trace.push(line);
    },
    introConsole: function(line) {
      state.console.push(line);
    },
    introKey: function(action) {
      state.keys.push(action);
    },
    introHotkey: onHotkey,
    introEnded: function(outcome, exitCode, text, frame) {
      state.ended = {outcome, exitCode, message: text, frame};
      if (current === module) showEnd();
    },
  });
  if (mine !== runs) return;                                    // overtaken while it was being made
  if (keys) state.scriptEnd = check(module, keys, 0, []).last;  // a refusal leaves the live run
  stopLive();
  options.adapter = chosen;
  $('adapter').value = chosen;
  live = state;
  current = module;
  replaying = !!keys;
  unsay();
  showStatus();
  const [at, length] = keys ? copyIn(module, keys) : [0, 0];
  const [adapter] = copyIn(module, chosen);  // read at once: freed when the call returns
  module._intro_power_on(
      adapter, at, length, settings.trace ? 1 : 0,
      options.refresh === 'host' ? framePeriod() : 0, putPicture ? putPicture(module) : 0);
  module._free(adapter);
  // The script is read by then (the call returns at the run's first sleep).
  if (at) module._free(at);
}

function showEnd() {
  ended.hidden = false;
  showStatus();
  $('again-end').focus();
}

async function replay(script, opts) {
  opts = opts || {};
  if (typeof script !== 'string') throw new Error('replay: the key script must be a string');
  const chosen = opts.adapter === undefined ? 'vga' : opts.adapter;
  if (!Adapters.includes(chosen))
    throw new Error('replay: unknown adapter \'' + chosen + '\': one of ' + Adapters.join(', '));
  const frames = opts.frames === undefined ? DefaultReplayFrames : opts.frames;
  if (!Number.isInteger(frames) || frames < 1 || frames > MaxReplayFrames)
    throw new Error('replay: frames must be a whole number from 1 to ' + MaxReplayFrames);
  const wanted = opts.snapshots || [];
  if (!Array.isArray(wanted) || !wanted.every(function(n) {
        return Number.isInteger(n) && n >= 1 && n <= MaxReplayFrames;
      }))
    throw new Error('replay: snapshots must be a list of displayed frame numbers (from 1)');
  if (wanted.length > MaxSnapshots)
    throw new Error('replay: at most ' + MaxSnapshots + ' snapshots');
  const snapshots = {};
  const mine = ++runs;
  const module = await makeInstance({
    introSnapshot: function(frame) {
      snapshots[frame] = readScreen();
    },
  });
  check(module, script, frames, wanted);  // a refusal leaves the live run alone
  if (mine !== runs) throw new Error('replay: overtaken by another run');
  stopLive();
  live = null;
  const [at, length] = copyIn(module, script);
  const [adapter] = copyIn(module, chosen);
  const framesAt = module._malloc(8 * Math.max(1, wanted.length));
  module.HEAPF64.set(wanted, framesAt / 8);
  const result = JSON.parse(module.UTF8ToString(module._intro_replay(
      at, length, adapter, frames, framesAt, wanted.length,
      putPicture ? putPicture(module) : 0)));
  if (result.error) throw Object.assign(new Error(result.error), {exitCode: result.exitCode});
  result.snapshots = snapshots;
  paint();
  return result;
}

function screenText() {
  return current ? current.UTF8ToString(current._intro_screen_text()) : '';
}

function recordedKeys() {
  return current ? current.UTF8ToString(current._intro_recorded_keys()) : '';
}

// --- Shared runs ---------------------------------------------------------

function base64url(bytes) {
  return base64(bytes).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fromBase64url(text) {
  const bytes = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  return Uint8Array.from(bytes, (c) => c.charCodeAt(0));
}

async function through(stream, bytes, limit) {
  const reader = new Blob([bytes]).stream().pipeThrough(stream).getReader();
  const parts = [];
  let length = 0;
  for (;;) {
    const {done, value} = await reader.read();
    if (done) break;
    length += value.length;
    if (length > limit) {
      reader.cancel();
      throw new Error('its key script is longer than ' + limit + ' bytes');
    }
    parts.push(value);
  }
  return new Uint8Array(await new Blob(parts).arrayBuffer());
}

// The key script, its comments left out, packed for a link.
async function packKeys(script) {
  const text = script.split('\n').filter((line) => !line.startsWith('#')).join('\n');
  const bytes = new TextEncoder().encode(text);
  if (typeof CompressionStream === 'function')
    return 'z' + base64url(await through(new CompressionStream('deflate-raw'), bytes, Infinity));
  return 't' + base64url(bytes);
}

async function unpackKeys(packed) {
  let bytes;
  try {
    bytes = fromBase64url(packed.slice(1));
  } catch (error) {
    throw new Error('its keys are not base64url');
  }
  if (packed[0] === 'z') {
    if (typeof DecompressionStream !== 'function')
      throw new Error('this browser cannot unpack its keys');
    try {
      bytes = await through(new DecompressionStream('deflate-raw'), bytes, MaxScript);
    } catch (error) {
      throw new Error(error.message.startsWith('its') ? error.message : 'its keys are damaged');
    }
  } else if (packed[0] !== 't' || bytes.length > MaxScript) {
    throw new Error('its keys are in no form this page knows');
  }
  return new TextDecoder().decode(bytes);
}

// Key events a link's script may hold: as many as the page replays from one
// (web_main.cpp's MaxPageKeyEvents), so that no link is offered that the page
// would refuse.
const MaxLinkEvents = 30000;

async function shareLink() {
  if (!live) throw new Error('nothing runs to share');
  const script = recordedKeys();
  let events = 0;
  for (const line of script.split('\n')) {
    const words = line.replace(/#.*/, '').trim().split(/\s+/);
    if (words[0]) events += words[words.length - 1] === 'tap' ? 2 : 1;
  }
  if (events > MaxLinkEvents)
    throw new Error(
        'this run has too many key events for a link (' + events.toLocaleString('en') +
        ', at most ' + MaxLinkEvents.toLocaleString('en') + ', as many as a link replays)');
  const keys = await packKeys(script);
  if (keys.length > MaxLink)
    throw new Error(
        'this run has too many key events for a link (' + keys.length +
        ' characters packed, at most ' + MaxLink + ')');
  const url = new URL(location.href);
  url.searchParams.delete('adapter');
  url.searchParams.delete('aspect');
  const fields = {keys, adapter: live.adapter, aspect: options.aspect};
  if (paused && view) fields.frame = view.frame;  // a link to the moment shown
  url.hash = new URLSearchParams(fields).toString();
  // Your picture travels in it where the link stays within what browsers and
  // chat apps take; else the link says nothing of it, and share() says so.
  shareLink.without = 0;
  if (putPicture) {
    const withPicture = new URL(url);
    withPicture.hash = new URLSearchParams(Object.assign(fields, await introPicture.linkPart()));
    if (withPicture.href.length <= MaxShareLink) return withPicture.href;
    shareLink.without = withPicture.href.length;
  }
  return url.href;
}
const MaxShareLink = 32000;

async function share() {
  const field = $('share-link');
  try {
    field.value = await shareLink();
    if (shareLink.without)
      say('Your picture cannot travel in this link: with it the link would be ' +
          shareLink.without.toLocaleString('en') + ' characters, more than ' +
          MaxShareLink.toLocaleString('en') + ', the most this page puts in one. The link ' +
          'replays the run with the intro\'s own picture.');
    field.hidden = false;
    layout();
    field.select();
    if (navigator.share && coarse.matches) {
      try {
        await navigator.share({url: field.value, title: document.title});
        return;
      } catch (error) {
        if (error.name === 'AbortError') return;
      }
    }
    const copied = navigator.clipboard &&
        await navigator.clipboard.writeText(field.value).then(() => true, () => false);
    notice(copied ? 'Link copied' : 'The link is in the field under Share: copy it from there');
  } catch (error) {
    say('No link: ' + error.message + '.');
  }
}

// --- Video ---------------------------------------------------------------

// The recorder (video.js) loads when the first video is asked for.
async function startVideo() {
  if (!view || !live) return;
  if (!window.introVideo) await loadScript('video.js');
  const rec = await introVideo.start(view, options.aspect === 'square', say);
  if (!rec) return;
  recording = rec;
  showStatus();
}

// A recording that has grown too large ends.
function videoFrame() {
  introVideo.frame(recording, view, frameCanvas);
  if (recording.bytes > MaxVideoBytes) {
    say('The video was stopped at ' + (MaxVideoBytes >> 20) + ' MiB, the most the page keeps.');
    toggleVideo();
  }
}

async function stopVideo() {
  const rec = recording;
  recording = null;
  showStatus();
  if (!rec) return;
  download(
      await introVideo.stop(rec), 'intro-frames-' + rec.firstFrame + '-' + rec.lastFrame + '.webm');
  if (rec.dropped)
    say(rec.dropped + ' of ' + (rec.dropped + rec.count) + ' frames were left out of the video ' +
        '(the encoder could not keep up).');
}

let videoStarting = false;
function toggleVideo() {
  if (videoStarting) return;
  if (recording) {
    whenDone(stopVideo());
    return;
  }
  videoStarting = true;
  whenDone(startVideo().finally(function() {
    videoStarting = false;
  }));
}

// --- The animation callback ----------------------------------------------

let lastTick = 0;
function tick(timestamp) {
  requestAnimationFrame(tick);
  if (lastTick) {
    intervals.push(timestamp - lastTick);
    if (intervals.length > 60) intervals.shift();
  }
  lastTick = timestamp;
  const module = current;
  if (!module || fatal) return;
  const start = performance.now();
  const wake = module.introWake;
  if (wake && start >= wake.when) {
    module.introWake = null;
    wake.wakeUp();
  }
  if (module._intro_present(timestamp) && view) {
    paint();
    if (recording) videoFrame();
    ++stats.framesDrawn;
    stats.drawTimes.push(performance.now() - start);
    stats.shown.push(view.frame);
    if (stats.drawTimes.length > Kept) {
      stats.drawTimes.shift();
      stats.shown.shift();
    }
    if (stats.firstFrame === null) stats.firstFrame = performance.now();
    if (replaying && view.frame > live.scriptEnd) {
      replaying = false;
      showStatus();
    }
  }
}

// --- Keys ----------------------------------------------------------------

// The browser's own shortcuts, which stay the browser's, unless the PC needs
// the key: the intro takes the arrows and Esc, the DOS prompt after it letters,
// Enter, Backspace and Ctrl+C; the window's hotkeys are Ctrl+F5 to Ctrl+F12,
// Alt+Enter and Pause.
function browserKey(e) {
  const c = e.code, ctrl = e.ctrlKey, alt = e.altKey;
  if (e.metaKey || /^(Tab|F1|F3|F7)$/.test(c) || /^F(6|10|11)$/.test(c) && !ctrl) return true;
  if (c === 'F12') return !ctrl;               // developer tools
  if (c === 'F5') return !ctrl || e.shiftKey;  // reload
  if (alt && !ctrl && /^(ArrowLeft|ArrowRight|Home|Key[A-Z]|F4)$/.test(c)) return true;
  if (ctrl && !alt) {
    if (/^(Key[ABDEFGHJKLNOPQRSTUW]|Digit[0-9]|Equal|Minus|Numpad(Add|Subtract|0)|Page(Up|Down)|F4)$/.test(c))
      return true;
    if (e.shiftKey && /^Key[IJCKP]$/.test(c)) return true;
  }
  return false;
}

function onKey(event) {
  if (!current || browserKey(event)) return;
  if (key(current, event.code, event.type === 'keydown', event.repeat)) event.preventDefault();
}

// Hands a key to the module; returns whether it is the PC's.
function key(module, code, down, repeat) {
  const [at] = copyIn(module, code);
  const taken = module._intro_key(at, down ? 1 : 0, repeat ? 1 : 0);
  module._free(at);
  return taken !== 0;
}

function releaseKeys() {
  if (current) current._intro_release_keys();
}

picture.addEventListener('keydown', onKey);
picture.addEventListener('keyup', onKey);
picture.addEventListener('blur', releaseKeys);
picture.addEventListener('pointerdown', function() {
  picture.focus();
});
picture.addEventListener('focus', function() {
  if (legend.classList.contains('hint')) showHint();
});
window.addEventListener('blur', releaseKeys);
document.addEventListener('visibilitychange', function() {
  if (document.hidden) releaseKeys();
});

// On-screen keys: pressed while a finger (or the mouse) holds them.
for (const button of touchButtons) {
  const code = button.dataset.code;
  let held = false;
  const press = function(down) {
    if (current) key(current, code, down, false);
  };
  const up = function() {
    if (!held) return;
    held = false;
    button.classList.remove('held');
    press(false);
  };
  button.addEventListener('pointerdown', function(event) {
    event.preventDefault();
    button.setPointerCapture(event.pointerId);
    if (held) return;
    held = true;
    button.classList.add('held');
    press(true);
  });
  button.addEventListener('pointerup', up);
  button.addEventListener('pointercancel', up);
  button.addEventListener('lostpointercapture', up);
  button.addEventListener('contextmenu', function(event) {
    event.preventDefault();
  });
}

// --- Controls ------------------------------------------------------------

function whenDone(promise) {
  promise.catch(function(error) {
    say(error.message);
  });
}

// A fresh run from a control: the address says what the controls say.
function runAgain() {
  writeAddress(false);
  picture.focus();
  whenDone(run({adapter: options.adapter}));
}

for (const name of ['aspect', 'filter', 'refresh', 'adapter']) {
  const control = $(name);
  control.value = options[name];
  control.addEventListener('change', function() {
    options[name] = control.value;
    if (name === 'adapter' || name === 'refresh') {
      if (menuOpen) toggleMenu(false);
      runAgain();
    } else {
      writeAddress(true);
      layout();
    }
  });
}
const clicks = {
  'again': runAgain,
  'again-end': runAgain,
  'play': () => {
    if (moment)
      whenDone(run({keys: moment.keys}));
    else
      runControl(Hotkeys.pause);
    picture.focus();
  },
  'pause': () => runControl(Hotkeys.pause),
  'step': () => runControl(Hotkeys.step),
  'slower': () => runControl(Hotkeys.slower),
  'faster': () => runControl(Hotkeys.faster),
  'fullscreen': toggleFullscreen,
  'png': savePicture,
  'video': toggleVideo,
  'share': () => whenDone(share()),
  'menu': () => toggleMenu(),
};
for (const id in clicks) $(id).addEventListener('click', clicks[id]);
// The menu folds away once a control has done what it is for (those that step
// or change the speed may be used again at once).
for (const id of ['again', 'fullscreen', 'png', 'video']) {
  $(id).addEventListener('click', function() {
    if (menuOpen) toggleMenu(false);
  });
}
document.addEventListener('pointerdown', function(event) {
  if (menuOpen && !bar.contains(event.target) && !menu.contains(event.target)) toggleMenu(false);
});
bar.addEventListener('keydown', function(event) {
  if (event.code === 'Escape' && menuOpen) {
    toggleMenu(false);
    menu.focus();
  }
});

// A picture of the user's, dropped on the page or chosen with its control:
// picture.js (loaded then) reads it and packs the downloads with it; every run
// from then on shows it (putPicture puts it into a fresh instance).
let putPicture = null;
function takePicture(file) {
  if (file)
    whenDone((window.introPicture ? Promise.resolve() : loadScript('picture.js'))
                 .then(() => introPicture.take(file, {say, download, use: (put) => {
                                                   putPicture = put;
                                                   runAgain();
                                                 }})));
}
ondragover = (event) => event.preventDefault();
ondrop = (event) => {
  event.preventDefault();
  takePicture(event.dataTransfer.files[0]);
};
$('own-picture').onchange = (event) => takePicture(event.target.files[0]);

// --- Start ---------------------------------------------------------------

window.intro = {
  replay,
  run,
  readScreen,
  screenText,
  recordedKeys,
  shareLink,
  stats,
  get live() {
    return live;
  },
};

layout();
if (!framed) picture.focus();
if (embed) {
  const full = new URL(location.href);
  full.searchParams.delete('embed');
  $('full').href = full.href;
}
requestAnimationFrame(tick);

if (location.protocol === 'file:') {
  say(
      [
        'This page is opened from a file, and a browser loads no WebAssembly from there: serve its ' +
            'folder over http, for instance with ',
        ['python3 -m http.server -d ' +
         decodeURIComponent(location.pathname.replace(/[^/]*$/, ''))],
        ', and open ', ['http://localhost:8000/'], '.'
      ],
      true);
  return;
}
if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
  say('This browser cannot run WebAssembly, which the emulated PC is made of: ' +
          'open the page in a browser that can.',
      true);
  return;
}

Promise.all([loadScript('intro.js'), compile()])
    .then(async function(loaded) {
      compiled = loaded[1];
      // A shared run's link: its keys, or the intro as it is, and why.
      let keys = '', problem = null;
      // Its picture, if it carries one.
      if (fragment.has('picture')) {
        const why = (text) => wrong.push(
            'The link\'s picture cannot be shown: ' + text + '. The intro shows its own.');
        await (window.introPicture ? null : loadScript('picture.js'));
        await introPicture
            .fromLink(fragment.get('picture'), fragment.get('name'), {
              say: why,
              download,
              use: (put) => {
                putPicture = put;
              }
            })
            .catch((error) => why(error.message));
      }
      if (fragment.has('keys')) {
        try {
          keys = await unpackKeys(fragment.get('keys'));
        } catch (error) {
          problem = error.message;
        }
      }
      // A link to a moment: the run replayed to that frame and held there.
      const frame = fragment.get('frame');
      if (frame !== null && !(/^\d+$/.test(frame) && frame >= 1 && frame <= MaxReplayFrames)) {
        wrong.push(
            'Unknown frame \'' + frame + '\' in the address (frame= takes a displayed frame ' +
            'from 1 to ' + MaxReplayFrames + '): the run plays from the start.');
      }
      try {
        if (frame !== null && !wrong.length) {
          await replay(keys, {adapter: options.adapter, frames: +frame});
          moment = {frame: view ? view.frame : frame, keys};  // earlier where the run ended
          showStatus();
        } else {
          await run({keys});
        }
      } catch (error) {
        problem = error.message;
        await run();
      }
      // In plain words: the key script's line, not the program's option.
      if (problem)
        wrong.push(
            'The link\'s run cannot be replayed: ' +
            problem.replace(/^silkscroll: --keys: script:(\d+): (.*?)\.?$/, 'line $1 of its keys: $2') +
            '. The intro runs as it is.');
      if (wrong.length) say(wrong.join(' '));
      // Reduced motion: the intro waits, paused at its first frame, for Play.
      const reduced = matchMedia('(prefers-reduced-motion: reduce)').matches;
      if ((reduced || embed) && !moment) {
        still = (reduced ? 'Paused: your system asks for reduced motion; ' : 'Paused: ') +
            'Play (or Pause) plays it';
        runControl(Hotkeys.pause);
      }
    })
    .catch(function(error) {
      say('The emulated PC could not be loaded: ' + error.message + '.', true);
    });
})();
