// The web page's budgets, measured in Debian's headless chromium and firefox-esr:
//   - everything the page loads (index.html, page.js, intro.js, intro.wasm), as
//     served and gzip-compressed: at most 250 KB and 100 KB;
//   - the time from navigation to the first frame on the canvas (cold loads):
//     at most 0.5 s;
//   - main-thread time per displayed frame, the mean over 10 s, at 1280 x 800
//     and at 1920 x 1080 with 2 device pixels a CSS pixel: at most 1.5 ms in
//     Chromium and 2 ms in Firefox at the first size, twice that at the second.
//     Chromium: all of the renderer's main-thread tasks (its task counter).
//     Firefox, which has no such counter: from the start of each animation frame
//     (a callback that runs before the page's) to the end of its rendering
//     update (a message posted from that callback runs next), the emulation,
//     drawing, style and painting of the frame; served cross-origin isolated for
//     timers finer than its usual whole milliseconds;
//   - the emulated display's rate against the browser's clock;
//   - the JavaScript heap each minute for 10 minutes, from when the page's
//     lists of the newest frames are full (each after a full garbage
//     collection; Chromium only: Firefox shows no heap to a page).
// It prints the table of them in docs/web-page.md.
//
//   cmake --preset web && cmake --build --preset web && (cd tests/web && npm ci)
//   node bench/web_budgets.mjs [--heap-minutes=N] [--browsers=chromium,firefox]
//                              [--presentation=draw|layer]
//
// (--presentation: the one both browsers are to use instead of their own.)
// It leaves a screenshot of the page at 1280 x 800 as each browser drew it in
// build/web-page-BROWSER.png.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

// The harness needs tests/web's packages (npm ci there) and the built page.
const h = await import('../tests/web/harness.mjs').catch(function(error) {
  console.error('web_budgets: ' + error.message);
  process.exit(2);
});

const Loads = 10;
const SteadySeconds = 10;
const args = Object.fromEntries(process.argv.slice(2).map((a) => a.replace(/^--/, '').split('=')));
const heapMinutes = Number(args['heap-minutes'] ?? 10);

// The whole run is bounded: a browser that stops answering (a page closed under
// it, a close that never completes) ends it with a message, not a hang.
const LimitMinutes = heapMinutes + 10;
setTimeout(function() {
  console.error(
      'web_budgets: not done after ' + LimitMinutes + ' minutes: a browser stopped answering');
  process.exit(1);
}, LimitMinutes * 60000).unref();
const within = (promise, ms) => Promise.race([promise.catch(() => {}), h.sleep(ms)]);
const browsers = (args.browsers || 'chromium,firefox').split(',');
const Sizes = [
  {name: '1280 x 800', viewport: {width: 1280, height: 800}, factor: 1},
  {name: '1920 x 1080 x 2', viewport: {width: 1920, height: 1080, deviceScaleFactor: 2}, factor: 2},
];
const Budget = {
  chromium: 1.5,
  firefox: 2
};
const Served = ['index.html', 'page.js', 'intro.js', 'intro.wasm'];

const median = (values) => {
  const sorted = values.slice().sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const kb = (bytes) => (bytes / 1000).toFixed(1);

function sizes() {
  const files = Served.map(function(name) {
    const data = fs.readFileSync(path.join(h.pageDir, name));
    return {name, served: data.length, gzip: zlib.gzipSync(data, {level: 9}).length};
  });
  const total = (key) => files.reduce((a, f) => a + f[key], 0);
  return {files, served: total('served'), gzip: total('gzip')};
}

// The first animation callback of every frame measures the frame's main-thread
// work: from its start to the message it posts, which runs once the frame's
// rendering update is done.
function frameMeter() {
  window.benchFrames = {busy: 0, frames: 0, on: false};
  const channel = new MessageChannel();
  let start = 0;
  channel.port1.onmessage = function() {
    if (window.benchFrames.on) {
      window.benchFrames.busy += performance.now() - start;
      ++window.benchFrames.frames;
    }
  };
  (function next() {
    requestAnimationFrame(function() {
      start = performance.now();
      channel.port2.postMessage(0);
      next();
    });
  })();
}

async function firstFrames(browser, url) {
  const times = [];
  for (let i = 0; i < Loads; ++i) {
    const context = await browser.createBrowserContext();  // no cache
    const page = await context.newPage();
    await page.goto(url, {waitUntil: 'load', timeout: h.WaitLimit});
    await h.waitFor(page, () => window.intro && window.intro.stats.firstFrame !== null);
    times.push(await page.evaluate(() => window.intro.stats.firstFrame));
    await context.close();
  }
  return times;
}

async function steady(chrome, url, size, screenshot) {
  const page = await chrome.browser.newPage();
  await page.setViewport(size.viewport);
  await page.evaluateOnNewDocument(frameMeter);
  if (args.presentation)
    await page.evaluateOnNewDocument(function(presentation) {
      window.introOptions = {presentation};
    }, args.presentation);
  const cdp = chrome.name === 'chromium' ? await page.createCDPSession() : null;
  if (cdp) await cdp.send('Performance.enable');
  await page.goto(url, {waitUntil: 'load', timeout: h.WaitLimit});
  await h.waitForFrames(page, 70);
  const taskDuration = async () => cdp ? (await cdp.send('Performance.getMetrics'))
                                             .metrics.find((m) => m.name === 'TaskDuration')
                                             .value :
                                         0;
  const sample = () => page.evaluate(() => ({
                                       drawn: window.intro.stats.framesDrawn,
                                       shown: window.intro.stats.shown.at(-1),
                                       at: performance.now(),
                                       busy: window.benchFrames.busy,
                                       frames: window.benchFrames.frames,
                                     }));
  await page.evaluate(() => {
    window.benchFrames.on = true;
  });
  const start = await sample();
  const startTasks = await taskDuration();
  await h.sleep(SteadySeconds * 1000);
  const end = await sample();
  const endTasks = await taskDuration();
  const info = await page.evaluate(
      () => ({
        presentation: window.intro.stats.presentation,
        isolated: window.crossOriginIsolated,
        canvas: [document.getElementById('screen').width, document.getElementById('screen').height],
      }));
  if (screenshot) await page.screenshot({path: screenshot});
  await page.close();
  const seconds = (end.at - start.at) / 1000;
  const drawn = end.drawn - start.drawn;
  return {
    seconds,
    drawn,
    perFrame: chrome.name === 'chromium' ? (endTasks - startTasks) * 1000 / drawn :
                                           (end.busy - start.busy) / drawn,
    metered: (end.busy - start.busy) / drawn,
    rate: (end.shown - start.shown) / seconds,
    shownRate: drawn / seconds,
    ...info,
  };
}

// The heap each minute, from when the page's lists of the newest frames are
// full (4096 frames).
async function heap(chrome, url, minutes) {
  const page = await chrome.browser.newPage();
  const cdp = await page.createCDPSession();
  await page.goto(url, {waitUntil: 'load', timeout: h.WaitLimit});
  while (await page.evaluate(() => window.intro.stats.framesDrawn) <= 4200) await h.sleep(1000);
  const used = async function() {
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize;
  };
  const samples = [await used()];
  for (let minute = 1; minute <= minutes; ++minute) {
    await h.sleep(60000);
    samples.push(await used());
  }
  const frames = await page.evaluate(() => window.intro.stats.framesDrawn);
  await page.close();
  return {before: samples[0], after: samples.at(-1), samples, frames};
}

const size = sizes();
console.log('Sizes (' + h.pageDir + ')');
for (const f of size.files)
  console.log(
      '  ' + f.name.padEnd(11) + (kb(f.served) + ' KB').padStart(10) +
      (kb(f.gzip) + ' KB').padStart(10) + ' gzip');
console.log(
    '  all the page loads: ' + kb(size.served) + ' KB as served, ' + kb(size.gzip) +
    ' KB gzip (budget 250 KB, 100 KB)');

const results = {};
try {
  for (const name of browsers) {
    const isolated = await h.serve(h.pageDir, {
      'Cross-Origin-Opener-Policy': 'same-origin',
      'Cross-Origin-Embedder-Policy': 'require-corp',
    });
    const plain = await h.serve(h.pageDir);
    const chrome = await h.launch(name);
    try {
      const r = results[name] = {steady: []};
      const loads = await firstFrames(chrome.browser, plain.url);
      r.firstMedian = median(loads);
      r.firstSlowest = Math.max(...loads);
      console.log(
          name + ': first frame on the canvas after navigation, ' + Loads + ' cold loads: median ' +
          r.firstMedian.toFixed(0) + ' ms, slowest ' + r.firstSlowest.toFixed(0) +
          ' ms (budget 500 ms)');
      for (const s of Sizes) {
        const shot =
            s.factor === 1 ? path.join(path.dirname(h.pageDir), 'web-page-' + name + '.png') : null;
        const m = await steady(chrome, (name === 'firefox' ? isolated : plain).url, s, shot);
        r.steady.push(m);
        console.log(
            '  ' + s.name + ' (' + m.presentation + ', canvas ' + m.canvas.join(' x ') +
            '): ' + m.drawn + ' frames displayed in ' + m.seconds.toFixed(1) + ' s (' +
            m.shownRate.toFixed(1) + ' a second), main-thread time per displayed frame ' +
            m.perFrame.toFixed(2) + ' ms mean (budget ' + (Budget[name] * s.factor) + ' ms)' +
            (name === 'chromium' ? ', frame meter ' + m.metered.toFixed(2) + ' ms' :
                 m.isolated      ? '' :
                                   ' (timers not isolated!)') +
            '; emulated display ' + m.rate.toFixed(3) + ' frames a second');
        if (shot) console.log('  screenshot: ' + shot);
      }
      if (name === 'chromium' && heapMinutes > 0) {
        const m = await heap(chrome, plain.url, heapMinutes);
        r.heap = m;
        console.log(
            '  JavaScript heap over ' + heapMinutes + ' minutes (' + m.frames +
            ' frames), each minute: ' + m.samples.map(kb).join(', ') + ' KB (' +
            (m.after >= m.before ? '+' : '') + kb(m.after - m.before) + ' KB)');
      }
    } finally {
      await within(chrome.close(), 10000);
      await within(isolated.close(), 5000);
      await within(plain.close(), 5000);
    }
  }
} catch (error) {
  console.error(
      'web_budgets: ' + error.message +
      (error.name === 'TargetCloseError' || /Target closed/.test(error.message) ?
           ' (the browser closed the page: short of memory or processors, as beside a ' +
               'parallel ctest? Measure on an idle machine)' :
           ''));
  process.exit(1);
}

// The table of docs/web-page.md.
const c = results.chromium, f = results.firefox;
const perFrame = (r, i) => r ? r.steady[i].perFrame.toFixed(2) + ' ms' : 'not measured';
console.log('\n| budget | measured here |\n|---|---|');
console.log(
    '| everything the page loads (`index.html`, `page.js`, `intro.js`, `intro.wasm`), at most ' +
    '250 KB as served, 100 KB gzip | ' + kb(size.served) + ' KB as served (' +
    size.files.map((x) => x.name + ' ' + kb(x.served)).join(', ') + '), ' + kb(size.gzip) +
    ' KB gzip |');
console.log(
    '| first frame on the canvas, at most 0.5 s after navigation (median, slowest of ' + Loads +
    ' cold loads) | Chromium ' +
    (c ? c.firstMedian.toFixed(0) + ', ' + c.firstSlowest.toFixed(0) + ' ms' : '-') + '; Firefox ' +
    (f ? f.firstMedian.toFixed(0) + ', ' + f.firstSlowest.toFixed(0) + ' ms' : '-') + ' |');
console.log(
    '| main-thread time per displayed frame, mean over 10 s at 1280 × 800: at most 1.5 ms ' +
    '(Chromium), 2 ms (Firefox) | Chromium ' + perFrame(c, 0) + ', Firefox ' + perFrame(f, 0) +
    ' |');
console.log(
    '| the same at 1920 × 1080 × 2: at most 3 ms, 4 ms | Chromium ' + perFrame(c, 1) +
    ', Firefox ' + perFrame(f, 1) + ' |');
if (c && c.heap)
  console.log(
      '| no growth of the JavaScript heap over ' + heapMinutes + ' minutes (Chromium, after ' +
      'garbage collection, each minute) | ' + kb(Math.min(...c.heap.samples)) + ' to ' +
      kb(Math.max(...c.heap.samples)) + ' KB; ' + kb(c.heap.before) + ' KB at the start, ' +
      kb(c.heap.after) + ' KB at the end |');
