// The web page's budgets, measured in Debian's headless chromium:
//   - the script and the WebAssembly as served and gzip-compressed;
//   - the time from navigation to the first frame on the canvas (cold loads);
//   - main-thread time per displayed frame over 10 s: the page's own animation
//     callback (median, from the page's own timings), all of the page's
//     main-thread tasks (mean, from the browser's task counter), and all of them
//     per frame (median, from a trace of the renderer's main thread: the tasks
//     between one animation frame and the next; the tracing itself costs some);
//   - the emulated display's rate against the browser's clock (a straight line
//     through the newest frame's number seen at random moments).
//
//   cmake --preset web && cmake --build --preset web && (cd tests/web && npm ci)
//   node bench/web_budgets.mjs [SCREENSHOT.png]
//
// It leaves a screenshot of the page as headless chromium drew it (900 x 700)
// at SCREENSHOT.png (default build/web-page.png).
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import * as h from '../tests/web/harness.mjs';

const Loads = 10;
const screenshot =
    path.resolve(process.argv[2] || path.join(path.dirname(h.pageDir), 'web-page.png'));
const SteadySeconds = 10;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (values) => {
  const sorted = values.slice().sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const kb = (bytes) => (bytes / 1000).toFixed(1) + ' KB';

function sizes() {
  const rows = [];
  let served = 0, gzipped = 0;
  for (const name of ['intro.js', 'intro.wasm', 'page.js', 'index.html']) {
    const data = fs.readFileSync(path.join(h.pageDir, name));
    const gz = zlib.gzipSync(data, {level: 9}).length;
    rows.push(name.padEnd(11) + kb(data.length).padStart(10) + kb(gz).padStart(10) + ' gzip');
    if (name !== 'index.html') {
      served += data.length;
      gzipped += gz;
    }
  }
  rows.push(
      'script + wasm (intro.js, intro.wasm, page.js): ' + kb(served) + ' as served, ' +
      kb(gzipped) + ' gzip (budget 250 KB, 100 KB)');
  return rows;
}

async function firstFrames(browser, url) {
  const times = [];
  for (let i = 0; i < Loads; ++i) {
    const context = await browser.createBrowserContext();  // no cache
    const page = await context.newPage();
    await page.goto(url, {waitUntil: 'load', timeout: h.WaitLimit});
    await page.waitForFunction(
        () => window.intro && window.intro.stats.firstFrame !== null,
        {timeout: h.WaitLimit, polling: 10});
    times.push(await page.evaluate(() => window.intro.stats.firstFrame));
    await context.close();
  }
  return times;
}

async function steady(browser, url) {
  const page = await browser.newPage();
  const cdp = await page.createCDPSession();
  await cdp.send('Performance.enable');
  await page.goto(url, {waitUntil: 'load', timeout: h.WaitLimit});
  await h.waitForFrames(page, 70);
  const taskDuration = async () => (await cdp.send('Performance.getMetrics'))
                                       .metrics.find((m) => m.name === 'TaskDuration')
                                       .value;
  const sample = () => page.evaluate(() => ({
                                       drawn: window.intro.stats.framesDrawn,
                                       times: window.intro.stats.drawTimes.length,
                                       at: performance.now(),
                                     }));
  // Frame numbers against the browser's clock, at random moments 50-150 ms
  // apart (a fixed period would beat with the browser's and the adapter's).
  await page.evaluate(function() {
    window.rateSamples = [];
    (function next() {
      window.rateTimer = setTimeout(function() {
        const last = window.intro.live.trace.at(-1);
        if (last) window.rateSamples.push([performance.now(), Number(last.split(' ')[0])]);
        next();
      }, 50 + 100 * Math.random());
    })();
  });
  const start = await sample();
  const startTasks = await taskDuration();
  await sleep(SteadySeconds * 1000);
  const end = await sample();
  const endTasks = await taskDuration();
  const times =
      await page.evaluate((from) => window.intro.stats.drawTimes.slice(from), start.times);
  const points = await page.evaluate(() => (clearTimeout(window.rateTimer), window.rateSamples));
  const n = points.length;
  const mt = points.reduce((a, p) => a + p[0], 0) / n,
        mf = points.reduce((a, p) => a + p[1], 0) / n;
  const slope = points.reduce((a, p) => a + (p[0] - mt) * (p[1] - mf), 0) /
      points.reduce((a, p) => a + (p[0] - mt) ** 2, 0);

  // A trace of the same, for the per-frame median of all main-thread work.
  const traced = await tracedFrames(page);
  await page.screenshot({path: screenshot});
  await page.close();
  const seconds = (end.at - start.at) / 1000;
  const drawn = end.drawn - start.drawn;
  return {
    seconds,
    drawn,
    callback: median(times),
    slowest: Math.max(...times),
    tasks: (endTasks - startTasks) * 1000 / drawn,
    traced,
    rate: slope * 1000,
    shown: drawn / seconds,
  };
}

async function tracedFrames(page) {
  const file = path.join(h.tempDir(), 'trace.json');
  await page.tracing.start({path: file, categories: ['toplevel', 'devtools.timeline']});
  await sleep(SteadySeconds * 1000);
  await page.tracing.stop();
  const events = JSON.parse(fs.readFileSync(file, 'utf8')).traceEvents;
  fs.rmSync(path.dirname(file), {recursive: true, force: true});
  const main = new Set(
      events
          .filter(
              (e) => e.ph === 'M' && e.name === 'thread_name' && e.args.name === 'CrRendererMain')
          .map((e) => e.pid + ':' + e.tid));
  const onMain = (e) => e.ph === 'X' && main.has(e.pid + ':' + e.tid);
  const frames = events.filter((e) => onMain(e) && e.name === 'FireAnimationFrame')
                     .map((e) => e.ts)
                     .sort((a, b) => a - b);
  const tasks = events.filter((e) => onMain(e) && e.name === 'ThreadControllerImpl::RunTask')
                    .sort((a, b) => a.ts - b.ts);
  const sums = new Array(frames.length).fill(0);
  let frame = 0;
  for (const task of tasks) {
    if (task.ts < frames[0]) continue;
    while (frame + 1 < frames.length && frames[frame + 1] <= task.ts) ++frame;
    sums[frame] += task.dur / 1000;
  }
  const whole = sums.slice(0, -1);  // the last interval is cut off
  return {frames: whole.length, median: median(whole)};
}

const server = await h.serve(h.pageDir);
const chrome = await h.launch();
try {
  console.log('Sizes (' + h.pageDir + ')');
  for (const row of sizes()) console.log('  ' + row);

  const loads = await firstFrames(chrome.browser, server.url);
  console.log(
      'First frame on the canvas after navigation, ' + Loads + ' cold loads: median ' +
      median(loads).toFixed(0) + ' ms, slowest ' + Math.max(...loads).toFixed(0) +
      ' ms (budget 500 ms)');

  const s = await steady(chrome.browser, server.url);
  console.log(
      'Steady run, ' + s.seconds.toFixed(1) + ' s, ' + s.drawn + ' frames displayed (' +
      s.shown.toFixed(1) + ' a second)');
  console.log(
      '  main-thread time per displayed frame: animation callback median ' + s.callback.toFixed(2) +
      ' ms (slowest ' + s.slowest.toFixed(1) + ' ms); all main-thread tasks ' + s.tasks.toFixed(2) +
      ' ms mean (budget 2 ms)');
  console.log(
      '  traced, ' + s.traced.frames + ' frames: all main-thread tasks per frame median ' +
      s.traced.median.toFixed(2) + ' ms');
  console.log('  emulated display: ' + s.rate.toFixed(3) + ' frames a second (VGA: 70.086)');
  console.log('Screenshot of the page: ' + screenshot);
} finally {
  await chrome.close();
  await server.close();
}
