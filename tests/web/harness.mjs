// What the browser tests share: the page's files served on 127.0.0.1 by a
// static server of the test's own, Debian's chromium or firefox-esr (headless)
// driven by puppeteer-core (over the DevTools protocol and WebDriver BiDi), the
// Linux program for reference, and a PNG reader.
//
// Environment: INTRO_BROWSER (chromium or firefox, default chromium),
// INTRO_WEB_PAGE (the page's folder, default build/web), INTRO_HOST_PROGRAM
// (default build/host/silkscroll), INTRO_CHROMIUM (default /usr/bin/chromium),
// INTRO_FIREFOX (default /usr/bin/firefox-esr), INTRO_WEB_WORK (where browser
// profiles and work files go, each in a folder of its own that is removed after;
// default the system's temporary folder).
import {execFile} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import zlib from 'node:zlib';

const here = path.dirname(fileURLToPath(import.meta.url));
const source = path.resolve(here, '..', '..');
export const pageDir = path.resolve(process.env.INTRO_WEB_PAGE || path.join(source, 'build/web'));
export const hostProgram =
    path.resolve(process.env.INTRO_HOST_PROGRAM || path.join(source, 'build/host/silkscroll'));
export const browserName = process.env.INTRO_BROWSER || 'chromium';
export const chromium = process.env.INTRO_CHROMIUM || '/usr/bin/chromium';
export const firefox = process.env.INTRO_FIREFOX || '/usr/bin/firefox-esr';
if (browserName !== 'chromium' && browserName !== 'firefox')
  throw new Error('INTRO_BROWSER=' + browserName + ': chromium or firefox');
const workRoot = process.env.INTRO_WEB_WORK || os.tmpdir();

// How long any one wait may take.
export const WaitLimit = 20000;

let puppeteer;
try {
  puppeteer = (await import('puppeteer-core')).default;
} catch (error) {
  throw new Error(
      'puppeteer-core is not installed: run `npm ci` in tests/web (' + error.message + ')');
}

const Types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.com': 'application/octet-stream',
  '.mp4': 'video/mp4',
  '.webm': 'video/webm',
};

// Serves `dir` on 127.0.0.1 (a free port); resolves to {url, close}.
// `headers`: sent with every file.
export function serve(dir, headers = {}) {
  const server = http.createServer(function(request, response) {
    const name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    const file = path.join(dir, name.endsWith('/') ? name + 'index.html' : name);
    if (!file.startsWith(dir + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    fs.readFile(file, function(error, data) {
      if (error) {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(
          200,
          Object.assign(
              {
                'Content-Type':
                    Types[path.extname(file).toLowerCase()] || 'application/octet-stream'
              },
              headers));
      response.end(data);
    });
  });
  return new Promise(function(resolve, reject) {
    server.on('error', reject);
    server.listen(0, '127.0.0.1', function() {
      resolve({
        url: 'http://127.0.0.1:' + server.address().port + '/',
        close: function() {
          server.closeAllConnections?.();
          return new Promise(function(done) {
            server.close(function() {
              done();
            });
          });
        },
      });
    });
  });
}

// Starts the browser headless (`name`: chromium or firefox, default
// INTRO_BROWSER). Chromium as root (as in CI) needs --no-sandbox; no one else
// does.
export async function launch(name = browserName, options = {}) {
  if (!fs.existsSync(pageDir + '/index.html'))
    throw new Error(
        'no page in ' + pageDir + ': build it (cmake --preset web && cmake --build --preset web)');
  const executable = name === 'firefox' ? firefox : chromium;
  if (!fs.existsSync(executable))
    throw new Error(
        executable + ' is missing: install Debian\'s ' +
        (name === 'firefox' ? 'firefox-esr' : 'chromium') + ' (tools/setup-debian.sh)');
  fs.mkdirSync(workRoot, {recursive: true});
  const profile = fs.mkdtempSync(path.join(workRoot, 'intro-' + name + '-'));
  const viewport = options.viewport || {width: 900, height: 700};
  let browser;
  if (name === 'firefox') {
    browser = await puppeteer.launch({
      browser: 'firefox',
      executablePath: executable,
      headless: true,
      userDataDir: profile,
      defaultViewport: viewport,
      timeout: WaitLimit,
      protocolTimeout: 60000,
      extraPrefsFirefox: {
        // No first-run pages, updates or telemetry in a test's profile.
        'browser.shell.checkDefaultBrowser': false,
        'app.update.enabled': false,
        'datareporting.policy.dataSubmissionEnabled': false,
        'toolkit.telemetry.enabled': false,
        // Downloads go to the test's folder, unasked.
        'browser.download.dir': profile,
        'browser.download.folderList': 2,
        'browser.download.useDownloadDir': true,
        'browser.download.always_ask_before_handling_new_types': false,
      },
    });
  } else {
    const args = [
      '--window-size=' + viewport.width + ',' + viewport.height, '--mute-audio',
      '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
      '--disable-backgrounding-occluded-windows'
    ];
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    browser = await puppeteer.launch({
      executablePath: executable,
      headless: true,
      pipe: true,  // the browser ends with this process, however it ends
      args,
      userDataDir: profile,
      defaultViewport: viewport,
      timeout: WaitLimit,
      protocolTimeout: 60000,
    });
  }
  const process_ = browser.process();
  return {
    browser,
    name,
    // Closes the browser; kills it if it does not go; removes its profile.
    async close() {
      const killer = setTimeout(function() {
        process_?.kill('SIGKILL');
      }, 5000);
      try {
        await browser.close();
      } catch {
        process_?.kill('SIGKILL');
      } finally {
        clearTimeout(killer);
        fs.rmSync(profile, {recursive: true, force: true});
      }
    },
  };
}

// Opens `url` in a new page (of `options.context`, a browser context, if
// given) and records what goes wrong there. `options.trace`: the page's live
// runs keep their trace (window.introOptions, set before the page's script).
export async function open(browser, url, options = {}) {
  const page = await (options.context || browser).newPage();
  if (options.trace || options.settings)
    await page.evaluateOnNewDocument(function(settings) {
      window.introOptions = settings;
    }, Object.assign({trace: !!options.trace}, options.settings));
  const problems = [];
  page.on('console', function(message) {
    if (message.type() === 'error' || /willReadFrequently/.test(message.text()))
      problems.push('console ' + message.type() + ': ' + message.text());
  });
  page.on('pageerror', function(error) {
    problems.push('page error: ' + error.message);
  });
  page.on('requestfailed', function(request) {
    problems.push('failed request: ' + request.url() + ' (' + request.failure()?.errorText + ')');
  });
  page.on('response', function(response) {
    if (response.status() >= 400)
      problems.push('HTTP ' + response.status() + ': ' + response.url());
  });
  if (options.beforeLoad) await options.beforeLoad(page);
  await page.goto(url, {waitUntil: 'load', timeout: WaitLimit});
  return {page, problems};
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The text rows of the emulated screen, trailing blanks cut.
export function rows(page) {
  return page.evaluate(() => window.intro.screenText().split('\n').map((row) => row.trimEnd()));
}

// Waits until the emulated screen's first rows start with `expected`.
export async function waitForRows(page, expected) {
  try {
    await page.waitForFunction(function(want) {
      const shown = window.intro.screenText().split('\n').map((row) => row.trimEnd());
      return want.every((row, i) => shown[i] === row);
    }, {timeout: WaitLimit, polling: 50}, expected);
  } catch (error) {
    throw new Error(
        'the screen never showed ' + JSON.stringify(expected) + '; it shows ' +
        JSON.stringify((await rows(page)).slice(0, expected.length + 1)));
  }
}

// Waits until `predicate` (a function run in the page) holds.
export function waitFor(page, predicate, ...args) {
  return page.waitForFunction(predicate, {timeout: WaitLimit, polling: 50}, ...args);
}

// Position steps from one displayed frame to the next, in a live run's trace.
export function steps(trace) {
  const positions = trace.map((line) => Number(line.split(' ')[3]));
  return positions.slice(1).map((p, i) => p - positions[i]);
}

// Boxes ({x, y, right, bottom}, CSS pixels): whether two overlap, whether one
// is inside a window `width` x `height`.
export const overlaps = (a, b) =>
    a.x < b.right - 0.5 && b.x < a.right - 0.5 && a.y < b.bottom - 0.5 && b.y < a.bottom - 0.5;
export const inside = (a, window) =>
    a.x >= -0.5 && a.y >= -0.5 && a.right <= window.width + 0.5 && a.bottom <= window.height + 0.5;

// Pauses the live run with the Pause key (at the picture, which is to have the
// focus) and waits until it is held: the run holds at the next vertical
// retrace, and that frame is the last one shown.
export async function pause(page) {
  await page.keyboard.press('Pause');
  await waitFor(page, () => /Paused/.test(document.getElementById('status').textContent));
  let shown = -1;
  for (let same = 0; same < 3;) {
    await sleep(100);
    const now = await page.evaluate(() => window.intro.stats.shown.at(-1));
    same = now === shown ? same + 1 : 0;
    shown = now;
  }
  return shown;
}

// Waits until the page has drawn `count` frames of its live run.
export async function waitForFrames(page, count) {
  await page.waitForFunction(function(n) {
    return window.intro && window.intro.stats.framesDrawn >= n;
  }, {timeout: WaitLimit, polling: 50}, count);
}

// Runs the Linux program headless (`options.cwd`: in that folder); resolves
// to {code, stdout, stderr}.
export function runHost(args, options = {}) {
  if (!fs.existsSync(hostProgram))
    throw new Error(hostProgram + ' is missing: build the host preset first');
  return new Promise(function(resolve) {
    execFile(
        hostProgram, args, {timeout: 60000, maxBuffer: 1 << 24, cwd: options.cwd},
        function(error, stdout, stderr) {
          resolve({code: error ? (error.code ?? -1) : 0, stdout, stderr});
        });
  });
}

// Chromium with the page open, at 1280 x 800, downloading into `downloads`
// (through the DevTools protocol), served by `server`: {chrome, page, problems}.
export async function openWithDownloads(server, downloads) {
  const chrome = await launch('chromium');
  const session = await chrome.browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
  const {page, problems} = await open(
      chrome.browser, server.url, {beforeLoad: (p) => p.setViewport({width: 1280, height: 800})});
  return {chrome, page, problems};
}

// Waits for a finished download in `downloads` whose name matches `pattern`.
export async function downloaded(downloads, pattern) {
  for (let waited = 0; waited < WaitLimit; waited += 100) {
    const names = fs.readdirSync(downloads);
    const done = names.find((n) => pattern.test(n));
    if (done && !names.some((n) => n.endsWith('.crdownload'))) return path.join(downloads, done);
    await sleep(100);
  }
  throw new Error('no download like ' + pattern + ' in ' + downloads);
}

export function tempDir() {
  fs.mkdirSync(workRoot, {recursive: true});
  return fs.mkdtempSync(path.join(workRoot, 'intro-web-test-'));
}

// An 8-bit RGB or RGBA PNG without interlacing (what the renderer writes) as
// {width, height, rgb}.
export function readPng(file) {
  const data = fs.readFileSync(file);
  if (data.toString('latin1', 1, 4) !== 'PNG') throw new Error(file + ': not a PNG');
  let at = 8, width = 0, height = 0, channels = 0;
  const idat = [];
  while (at < data.length) {
    const length = data.readUInt32BE(at);
    const type = data.toString('latin1', at + 4, at + 8);
    const body = data.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const depth = body[8], colour = body[9], interlace = body[12];
      if (depth !== 8 || (colour !== 2 && colour !== 6) || interlace !== 0)
        throw new Error(file + ': only 8-bit RGB(A) PNGs without interlacing are read here');
      channels = colour === 2 ? 3 : 4;
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let p;
      switch (filter) {
        case 0:
          p = 0;
          break;
        case 1:
          p = a;
          break;
        case 2:
          p = b;
          break;
        case 3:
          p = (a + b) >> 1;
          break;
        case 4: {
          const pa = Math.abs(b - c), pb = Math.abs(a - c), pc = Math.abs(a + b - 2 * c);
          p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default:
          throw new Error(file + ': bad filter ' + filter);
      }
      pixels[y * stride + x] = (line[x] + p) & 0xFF;
    }
  }
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; ++i) pixels.copy(rgb, i * 3, i * channels, i * channels + 3);
  return {width, height, rgb};
}
