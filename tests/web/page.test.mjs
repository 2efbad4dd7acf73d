// The page in a headless browser (INTRO_BROWSER): loading, keys and focus, the
// adapters, pause and speed, the rates and scalings, the layout in small and odd
// windows, the messages, and what the page says about itself.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';

import * as h from './harness.mjs';

const FirstCredit = 'iNTRO cODING bY vELMORIS / mOLK!';
const SecondCredit = 'gFX dESIGN bY wINTERBY qUOLL / rAVIX!';
const Refusal = 'U dont have even an EGA?!?!?!! Go and lame somewhere else!';
const DriftSpeed = 3;  // pixels a frame while nobody steers

let server, chrome, browser;
before(async function() {
  server = await h.serve(h.pageDir);
  chrome = await h.launch();
  browser = chrome.browser;
});
after(async function() {
  await chrome?.close();
  await server?.close();
});


const activeId = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);

function visible(page, selector) {
  return page.$eval(selector, function(element) {
    const box = element.getBoundingClientRect();
    return !element.hidden && getComputedStyle(element).display !== 'none' && box.width > 0 &&
        box.height > 0 && box.right <= innerWidth + 0.5 && box.bottom <= innerHeight + 0.5 &&
        box.left >= -0.5 && box.top >= -0.5;
  });
}

test(
    'the page loads and runs with no console error and no failed request, and keeps nothing ' +
        'per frame',
    {timeout: 60000}, async function() {
      const {page, problems} = await h.open(browser, server.url);
      await h.waitForFrames(page, 60);
      const state = await page.evaluate(function() {
        const screen = window.intro.readScreen();
        return {
          live: window.intro.live,
          width: screen.width,
          height: screen.height,
          blocks: screen.blocksUniform,
        };
      });
      assert.deepEqual(problems, []);
      assert.equal(state.live.adapter, 'vga');
      assert.equal(state.live.ended, null);
      assert.deepEqual([state.width, state.height], [640, 400], 'the intro\'s 8-dot frames');
      assert.ok(state.blocks, 'every prescaled pixel is one colour');
      // Nothing is kept per frame: a trace only where asked for.
      assert.equal(state.live.trace, null, 'the live run keeps no trace');
      await page.close();

      const traced = await h.open(browser, server.url, {trace: true});
      await h.waitForFrames(traced.page, 40);
      const trace = await traced.page.evaluate(() => window.intro.live.trace.length);
      assert.ok(trace > 10, 'asked for, the live run keeps its trace: ' + trace + ' lines');
      await traced.page.close();
    });

test(
    'real keys: Right held moves the picture, Esc ends with the credits and a Run again that has ' +
        'the focus',
    {timeout: 60000}, async function() {
      const {page, problems} = await h.open(browser, server.url, {trace: true});
      await h.waitForFrames(page, 20);
      await page.keyboard.down('ArrowRight');
      await page.keyboard.down('ArrowRight');  // a host repeat: dropped
      await h.sleep(1000);
      await page.keyboard.up('ArrowRight');
      await h.sleep(300);
      const pushed = await page.evaluate(() => window.intro.live.trace.slice());
      const fastest = Math.max(...h.steps(pushed));
      assert.ok(
          fastest > 2 * DriftSpeed,
          'Right pushed the picture: its fastest step was ' + fastest + ' pixels a frame');
      await page.keyboard.press('Escape');
      await h.waitForRows(page, [FirstCredit, SecondCredit, 'C:\\>']);
      const live = await page.evaluate(() => window.intro.live);
      assert.equal(live.ended.outcome, 'exited');
      assert.equal(live.ended.exitCode, 0);
      assert.deepEqual(live.keys, ['press E0 4D', 'release E0 4D', 'press 01', 'release 01']);
      assert.deepEqual(live.console, [FirstCredit, SecondCredit]);

      // The end points to Run again, which has the focus: Enter runs the intro anew
      // on a freshly powered-on machine.
      await h.waitFor(page, () => document.activeElement.id === 'again-end');
      assert.ok(await visible(page, '#again-end'), 'Run again shows');
      await page.keyboard.press('Enter');
      await h.waitFor(page, () => window.intro.live && window.intro.live.trace.length > 5);
      const again = await page.evaluate(() => window.intro.live);
      assert.equal(again.ended, null);
      assert.deepEqual(again.keys, []);
      assert.ok(Number(again.trace[0].split(' ')[0]) < 20, 'the trace starts over');
      assert.equal(await activeId(page), 'picture', 'the new run has the keys');
      assert.ok(!(await visible(page, '#again-end')), 'the end\'s Run again is gone');
      assert.deepEqual(problems, []);
      await page.close();
    });

// Keydown and keyup as a script makes them, at the picture: whether each was
// cancelled.
function dispatch(page, events) {
  return page.evaluate(function(list) {
    const picture = document.getElementById('picture') || document.body;
    return list.map(function(init) {
      const down =
          new KeyboardEvent('keydown', Object.assign({bubbles: true, cancelable: true}, init));
      picture.dispatchEvent(down);
      picture.dispatchEvent(
          new KeyboardEvent('keyup', Object.assign({bubbles: true, cancelable: true}, init)));
      return down.defaultPrevented;
    });
  }, events);
}

test(
    'keys: the picture takes the PC\'s keys, never the browser\'s shortcuts; Tab moves on and the ' +
        'controls keep their keys',
    {timeout: 60000}, async function() {
      const {page, problems} = await h.open(
          browser, server.url, {beforeLoad: (p) => p.setViewport({width: 1280, height: 800})});
      await h.waitForFrames(page, 20);
      const shortcuts = [
        {code: 'F5'},
        {code: 'F5', shiftKey: true},
        {code: 'KeyR', ctrlKey: true},
        {code: 'KeyR', ctrlKey: true, shiftKey: true},
        {code: 'KeyF', ctrlKey: true},
        {code: 'F3'},
        {code: 'KeyG', ctrlKey: true},
        {code: 'Equal', ctrlKey: true},
        {code: 'Minus', ctrlKey: true},
        {code: 'Digit0', ctrlKey: true},
        {code: 'NumpadAdd', ctrlKey: true},
        {code: 'KeyL', ctrlKey: true},
        {code: 'KeyD', altKey: true},
        {code: 'F6'},
        {code: 'ArrowLeft', altKey: true},
        {code: 'ArrowRight', altKey: true},
        {code: 'KeyH', ctrlKey: true},
        {code: 'Tab', ctrlKey: true},
        {code: 'PageDown', ctrlKey: true},
        {code: 'Digit3', ctrlKey: true},
        {code: 'KeyT', ctrlKey: true},
        {code: 'KeyW', ctrlKey: true},
        {code: 'F11'},
        {code: 'F12'},
        {code: 'KeyI', ctrlKey: true, shiftKey: true},
        {code: 'KeyA', metaKey: true},
        {code: 'Tab'},
        // Bookmark, print, save, open, view source, select all, help, the menu bar.
        {code: 'KeyD', ctrlKey: true},
        {code: 'KeyP', ctrlKey: true},
        {code: 'KeyS', ctrlKey: true},
        {code: 'KeyO', ctrlKey: true},
        {code: 'KeyU', ctrlKey: true},
        {code: 'KeyA', ctrlKey: true},
        {code: 'F1'},
        {code: 'F10'},
        {code: 'KeyF', altKey: true},
        {code: 'KeyE', altKey: true},
      ];
      const cancelled = await dispatch(page, shortcuts);
      assert.deepEqual(
          shortcuts.filter((_, i) => cancelled[i]), [],
          'the browser\'s shortcuts stay the browser\'s');
      await h.sleep(200);
      assert.deepEqual(
          await page.evaluate(() => window.intro.live.keys), [], 'none reached the PC');

      assert.equal(await activeId(page), 'picture', 'the picture has the focus from the start');
      const name = await page.$eval('#picture', (p) => p.getAttribute('aria-label') || '');
      assert.match(name, /arrow keys.*Esc/, 'the picture has an accessible name');

      // The PC's keys: those the intro and the DOS prompt after it need, and
      // the others a PC keyboard has that are no browser shortcut.
      const pcKeys = [
        {code: 'ArrowDown'}, {code: 'Enter'}, {code: 'Space'}, {code: 'KeyQ'}, {code: 'F2'},
        {code: 'Digit1'}, {code: 'Backspace'}, {code: 'KeyC', ctrlKey: true},
        {code: 'KeyZ', ctrlKey: true}
      ];
      assert.ok((await dispatch(page, pcKeys)).every(Boolean), 'the PC\'s keys are the PC\'s');
      await h.waitFor(page, () => window.intro.live.keys.includes('press 2C'));
      const taken = await page.evaluate(() => window.intro.live.keys);
      for (const make of ['E0 50', '1C', '39', '10', '3C', '02', '0E', '2E', '2C'])
        assert.ok(taken.includes('press ' + make), make + ' reached the PC: ' + taken.join(', '));

      // Real keys. Tab leaves the picture, and nothing of it reaches the PC.
      await page.evaluate(function() {
        window.seen = [];
        window.addEventListener('keydown', (event) => window.seen.push(event));
      });
      const before = (await page.evaluate(() => window.intro.live.keys)).length;
      await page.keyboard.press('Tab');
      const first = await activeId(page);
      assert.notEqual(first, 'picture', 'Tab moved the focus on');
      assert.equal(first, 'again', 'to the first control');
      await page.keyboard.press('Tab');
      assert.equal(await activeId(page), 'pause', 'and on through the controls');
      await page.keyboard.down('Shift');
      await page.keyboard.press('Tab');
      await page.keyboard.press('Tab');
      await page.keyboard.up('Shift');
      assert.equal(await activeId(page), 'picture', 'Shift+Tab goes back to the picture');

      // Enter and Space work the controls; an arrow on a list is the list's.
      await page.focus('#pause');
      await page.keyboard.press(' ');
      await h.waitFor(page, () => document.getElementById('pause').textContent === 'Go on');
      await page.keyboard.press('Enter');
      await h.waitFor(page, () => document.getElementById('pause').textContent === 'Pause');
      assert.equal(
          (await page.evaluate(() => window.intro.live.keys)).length, before,
          'no key reached the PC from the controls, nor Tab');
      await page.focus('#adapter');
      await page.keyboard.press('ArrowDown');
      await h.waitFor(page, () => window.intro.live.adapter === 'ega');
      await h.sleep(300);
      assert.deepEqual(
          await page.evaluate(() => window.intro.live.keys), [],
          'ArrowDown chose the next adapter, and moved nothing on the PC');
      await page.focus('#again');
      await page.keyboard.press('Enter');
      await h.waitFor(
          page,
          (old) => window.intro.live && window.intro.live !== null &&
              window.intro.live.keys.length === 0 && window.intro.stats.framesDrawn > old,
          await page.evaluate(() => window.intro.stats.framesDrawn));
      const seen = await page.evaluate(
          () => window.seen.map(
              (e) => [e.code, e.target.id || e.target.tagName, e.defaultPrevented]));
      assert.deepEqual(
          seen.filter((e) => e[2]), [], 'no key at a control or leaving the picture was cancelled');
      assert.deepEqual(problems, []);
      await page.close();
    });

test('a key held when the picture loses the focus comes up', {timeout: 60000}, async function() {
  const {page, problems} = await h.open(browser, server.url, {trace: true});
  await h.waitForFrames(page, 20);
  await page.keyboard.down('ArrowRight');
  await h.sleep(700);  // past the typematic delay: the emulated keyboard repeats it
  // The focus goes to a control: the release reaches the emulated keyboard at
  // the next retrace, and with no key held, friction stops the picture.
  await page.evaluate(() => document.getElementById('menu').focus());
  await h.waitFor(page, () => window.intro.live.keys.includes('release E0 4D'));
  await h.sleep(1500);
  const live = await page.evaluate(() => window.intro.live);
  assert.deepEqual(live.keys, ['press E0 4D', 'release E0 4D']);
  const last = h.steps(live.trace.slice(-20));
  assert.deepEqual(last, last.map(() => 0), 'the picture has come to rest: ' + last.join(' '));
  await page.keyboard.up('ArrowRight');  // the host's own release changes nothing
  await h.sleep(100);
  assert.deepEqual(
      await page.evaluate(() => window.intro.live.keys), ['press E0 4D', 'release E0 4D']);
  assert.deepEqual(problems, []);
  await page.close();
});

test(
    'EGA and no adapter, from the address and from the control', {timeout: 60000},
    async function() {
      const ega = await h.open(browser, server.url + '?adapter=ega');
      await h.waitForFrames(ega.page, 40);
      const screen = await ega.page.evaluate(() => window.intro.readScreen());
      assert.deepEqual([screen.width, screen.height], [640, 350], 'the EGA\'s 8 x 14 characters');
      assert.equal(await ega.page.evaluate(() => window.intro.live.adapter), 'ega');
      assert.equal(await ega.page.$eval('#adapter', (select) => select.value), 'ega');
      assert.deepEqual(ega.problems, []);

      // The control: the machine without an adapter gets the refusal line.
      await ega.page.select('#adapter', 'none');
      await h.waitForRows(ega.page, ['C:\\>INTRO', Refusal, 'C:\\>']);
      const live = await ega.page.evaluate(() => window.intro.live);
      assert.equal(live.adapter, 'none');
      assert.equal(live.ended.outcome, 'exited');
      assert.equal(new URL(ega.page.url()).searchParams.get('adapter'), 'none');
      assert.deepEqual(ega.problems, []);
      await ega.page.close();

      const none = await h.open(browser, server.url + '?adapter=none');
      await h.waitForRows(none.page, ['C:\\>INTRO', Refusal, 'C:\\>']);
      assert.deepEqual(none.problems, []);
      await none.page.close();
    });

async function messageOf(page) {
  await page.waitForSelector('#message:not([hidden])', {timeout: h.WaitLimit});
  return page.$eval('#message', (message) => message.textContent);
}

test(
    'a browser without WebAssembly, a failed load and a page opened from a file get a message',
    {timeout: 60000}, async function() {
      const refuse = (file, how) => async function(page) {
        await page.setRequestInterception(true);
        page.on('request', function(request) {
          if (request.url().endsWith('/' + file))
            how === 'abort' ? request.abort() : request.respond({status: 404, body: ''});
          else
            request.continue();
        });
      };
      const cases = [
        {
          name: 'no WebAssembly',
          url: server.url,
          says: /cannot run WebAssembly/,
          beforeLoad: (page) => page.evaluateOnNewDocument(() => {
            delete window.WebAssembly;
          })
        },
        {
          name: 'intro.wasm not there',
          url: server.url,
          says: /could not be loaded: could not load intro\.wasm/,
          beforeLoad: refuse('intro.wasm', 'respond')
        },
        {
          name: 'intro.js not there',
          url: server.url,
          says: /could not be loaded: could not load intro\.js/,
          beforeLoad: refuse('intro.js', 'abort')
        },
        {
          name: 'opened from a file',
          url: 'file://' + path.join(h.pageDir, 'index.html'),
          says: new RegExp(
              'served? .*over http.*python3 -m http\\.server -d ' +
              h.pageDir.replace(/[.]/g, '\\.') + '/.*http://localhost:8000/'),
        },
      ];
      for (const c of cases) {
        const {page} = await h.open(browser, c.url, {beforeLoad: c.beforeLoad});
        assert.match(await messageOf(page), c.says, c.name);
        await page.close();
      }
    });

// A bad address parameter (in the query or a shared run's fragment): the
// message names it in plain words and says what the intro runs with instead,
// the intro runs with that, and the message closes with its control; the
// controls then put the address right.
test(
    'a bad address: the intro runs with the default, the message names both and closes',
    {timeout: 90000}, async function() {
      const cases = [
        {query: '?adapter=foo', says: /^Unknown adapter 'foo' in the address \(adapter= takes vga, ega, none\): the intro runs with vga\./},
        {query: '?aspect=wide&adapter=ega', says: /Unknown aspect 'wide'.*4:3, square\): the intro runs with 4:3\./, adapter: 'ega'},
        {query: '?adapter=cga', says: /Unknown adapter 'cga'/, select: ['#adapter', 'ega'], adapter: 'ega'},
        {query: '?filter=blur', says: /Unknown filter 'blur'.*sharp, nearest\): the intro runs with sharp\./},
        {query: '?refresh=120', says: /Unknown refresh '120'.*adapter, host\): the intro runs with adapter\./},
        {query: '#keys=tQDUgZXNjIHRhcAo&adapter=hercules&aspect=4%3A3', says: /Unknown adapter 'hercules'.*runs with vga\./, script: true},
      ];
      for (const c of cases) {
        const {page, problems} = await h.open(
            browser, server.url + c.query,
            {beforeLoad: (p) => p.setViewport({width: 1280, height: 800})});
        assert.match(await messageOf(page), c.says, c.query);
        await h.waitForFrames(page, 10);
        assert.equal(
            await page.evaluate(() => window.intro.live.adapter),
            c.select ? 'vga' : c.adapter || 'vga', c.query + ': runs');
        if (c.script)
          assert.equal(await page.evaluate(() => window.intro.live.script), '@5 esc tap\n');
        await page.click('#message button');
        assert.equal(await page.$eval('#message', (m) => m.hidden), true, c.query + ': closed');
        assert.equal(await activeId(page), 'picture', c.query + ': the focus back on the picture');
        if (c.select)
          await page.select(...c.select);
        else
          await page.click('#again');
        await h.waitFor(page, (a) => window.intro.live.adapter === a, c.adapter || 'vga');
        const url = new URL(page.url());
        assert.equal(url.search, c.adapter ? '?adapter=' + c.adapter : '', c.query + ': address');
        assert.deepEqual(problems, [], c.query);
        await page.close();
      }
    });

test(
    'pause, one frame and speed, from the keys and the controls, shown while in effect',
    {timeout: 60000}, async function() {
      const {page, problems} = await h.open(
          browser, server.url, {beforeLoad: (p) => p.setViewport({width: 1280, height: 800})});
      await h.waitForFrames(page, 20);
      const newest = () => page.evaluate(() => window.intro.stats.shown.at(-1));
      const status = () => page.$eval('#status', (s) => s.hidden ? '' : s.textContent);

      const held = await h.pause(page);
      await h.sleep(500);
      assert.equal(await newest(), held, 'paused, no frame comes');
      await page.keyboard.down('Control');
      await page.keyboard.press('F10');
      await page.keyboard.up('Control');
      await h.waitFor(page, (n) => window.intro.stats.shown.at(-1) === n + 1, held);
      await h.sleep(300);
      assert.equal(await newest(), held + 1, 'Ctrl+F10: exactly one frame more');
      await page.click('#step');
      await h.waitFor(page, (n) => window.intro.stats.shown.at(-1) === n + 2, held);
      assert.match(await status(), /Paused/);
      await page.click('#pause');
      await h.waitFor(page, (n) => window.intro.stats.shown.at(-1) > n + 5, held);
      assert.equal(await status(), '', 'going on: nothing in effect to show');
      const keys = await page.evaluate(() => window.intro.live.keys);
      assert.deepEqual(keys, [], 'Pause and Ctrl+F10 are the page\'s, not the PC\'s');

      // Speed: half of the adapter's rate, then back.
      const rate = async function() {
        const [f0, t0] =
            await page.evaluate(() => [window.intro.stats.shown.at(-1), performance.now()]);
        await h.sleep(2000);
        const [f1, t1] =
            await page.evaluate(() => [window.intro.stats.shown.at(-1), performance.now()]);
        return (f1 - f0) * 1000 / (t1 - t0);
      };
      await page.focus('#picture');  // the keys go where the focus is
      await page.keyboard.down('Control');
      await page.keyboard.press('F11');
      await page.keyboard.up('Control');
      await h.waitFor(page, () => /Speed 0\.5/.test(document.getElementById('status').textContent));
      await h.sleep(300);
      const slow = await rate();
      assert.ok(slow > 30 && slow < 40, 'at half speed ' + slow.toFixed(1) + ' frames a second');
      await page.click('#faster');
      await h.waitFor(page, () => document.getElementById('status').hidden);
      await h.sleep(300);
      const full = await rate();
      assert.ok(full > 55, 'back at full speed: ' + full.toFixed(1) + ' frames shown a second');
      assert.deepEqual(problems, []);
      await page.close();
    });

// Differences between the displayed frames of consecutive browser frames.
async function frameSteps(page, ms) {
  await h.sleep(1000);  // settled
  const from = await page.evaluate(() => window.intro.stats.framesDrawn);
  await h.sleep(ms);
  const shown = await page.evaluate(
      (n) => window.intro.stats.shown.slice(n - window.intro.stats.framesDrawn), from);
  return shown.slice(1).map((f, i) => f - shown[i]);
}

test(
    'the emulated display at its own rate, or locked to the browser\'s frames (refresh=host)',
    {timeout: 60000}, async function() {
      const lockedPage = await h.open(browser, server.url + '?refresh=host');
      await h.waitForFrames(lockedPage.page, 20);
      assert.equal(await lockedPage.page.$eval('#refresh', (s) => s.value), 'host');
      const own = await h.open(browser, server.url);
      await h.waitForFrames(own.page, 20);
      const period = await own.page.evaluate(async function() {
        const times = [];
        await new Promise(function(done) {
          (function next(t) {
            times.push(t);
            if (times.length < 31)
              requestAnimationFrame(next);
            else
              done();
          })(performance.now());
        });
        return (times.at(-1) - times[1]) / 29;
      });
      const ownSteps = await frameSteps(own.page, 2000);
      await own.page.close();
      await lockedPage.page.bringToFront();
      const locked = await frameSteps(lockedPage.page, 2000);
      const ones = (list) => list.filter((d) => d === 1).length / list.length;
      // The VGA's 70.086 Hz on the browser's (60 Hz here): a double step every
      // sixth browser frame or so. Locked: one frame each.
      if (period > 15) {
        assert.ok(
            ones(ownSteps) < 0.95,
            'at the adapter\'s rate some browser frames skip one: ' + ownSteps.join(''));
      }
      assert.ok(
          ones(locked) >= 0.9,
          'locked, every browser frame shows the next frame: ' + locked.join('') +
              ' (browser frames ' + period.toFixed(2) + ' ms)');
      assert.deepEqual(lockedPage.problems, []);
      await lockedPage.page.close();
    });

test(
    'nearest scaling: whole multiples, letterboxed, as the browser shows it', {timeout: 60000},
    async function() {
      for (const c of [{aspect: '4:3', multiple: [2, 2]}, {aspect: 'square', multiple: [2, 2]}]) {
        const {page, problems} = await h.open(
            browser, server.url + '?filter=nearest&aspect=' + c.aspect,
            {beforeLoad: (p) => p.setViewport({width: 1920, height: 1080})});
        await h.waitForFrames(page, 30);
        const box = await page.$eval('#picture, #screen', (p) => {
          const r = p.getBoundingClientRect();
          return [r.x, r.y, r.width, r.height];
        });
        assert.deepEqual(box.slice(2), [640 * c.multiple[0], 400 * c.multiple[1]], c.aspect);
        assert.equal(box[0], (1920 - box[2]) / 2, 'centred');
        await h.pause(page);
        // What the browser shows: each frame pixel a 2 x 2 block of its colour
        // (the status line over the picture left out).
        // (the status line and the focus ring over it left out).
        await page.$$eval('#status, #ring', (all) => all.forEach((e) => {
          e.style.visibility = 'hidden';
        }));
        const frame = await page.evaluate(() => window.intro.readScreen());
        const shot = await page.screenshot({
          clip: {x: box[0], y: box[1], width: box[2], height: box[3]},
          encoding: 'base64',
          type: 'png'
        });
        const dir = h.tempDir();
        fs.writeFileSync(path.join(dir, 'shot.png'), Buffer.from(shot, 'base64'));
        const shown = h.readPng(path.join(dir, 'shot.png'));
        fs.rmSync(dir, {recursive: true, force: true});
        const rgb = Buffer.from(frame.rgb, 'base64');
        let wrong = 0;
        for (let y = 0; y < shown.height; ++y) {
          for (let x = 0; x < shown.width; ++x) {
            const s = (y * shown.width + x) * 3, f = ((y >> 1) * 640 + (x >> 1)) * 3;
            if (shown.rgb[s] !== rgb[f] || shown.rgb[s + 1] !== rgb[f + 1] ||
                shown.rgb[s + 2] !== rgb[f + 2])
              ++wrong;
          }
        }
        assert.equal(wrong, 0, c.aspect + ': pixels not their frame pixel\'s colour');
        assert.deepEqual(problems, []);
        await page.close();
      }
    });

// Where the picture and the controls stand.
function geometry(page) {
  return page.evaluate(function() {
    const rect = (e) => {
      const r = e.getBoundingClientRect();
      return {x: r.x, y: r.y, width: r.width, height: r.height, right: r.right, bottom: r.bottom};
    };
    const shown = (e) =>
        !e.hidden && getComputedStyle(e).display !== 'none' && e.getBoundingClientRect().width > 0;
    const bar = document.getElementById('bar');
    const menu = document.getElementById('menu');
    const controls = Array.from(bar.querySelectorAll('button, select, a'))
                         .filter((e) => shown(bar) && shown(e) && e.offsetParent !== null)
                         .map(rect);
    return {
      width: innerWidth,
      height: innerHeight,
      scroll: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
      picture: rect(document.getElementById('picture') || document.getElementById('screen')),
      bar: shown(bar) ? rect(bar) : null,
      controls,
      menu: menu && shown(menu) ? rect(menu) : null,
    };
  });
}


test(
    'small and odd windows: the largest 4:3 picture, the controls around it or folded into a menu',
    {timeout: 90000}, async function() {
      for (const [width, height] of [
               [1280, 800], [900, 700], [320, 200], [120, 90], [800, 1000], [1000, 400],
               [1366, 657], [1600, 600], [1024, 640]]) {
        const label = width + ' x ' + height;
        const {page, problems} =
            await h.open(browser, server.url, {beforeLoad: (p) => p.setViewport({width, height})});
        await h.waitForFrames(page, 10);
        const g = await geometry(page);
        const largest = Math.floor(Math.min(width, height * 4 / 3));
        assert.ok(
            Math.abs(g.picture.width - largest) <= 1,
            label + ': the picture is ' + g.picture.width + ' wide, the largest 4:3 is ' + largest);
        assert.ok(Math.abs(g.picture.height - g.picture.width * 3 / 4) <= 1, label + ': 4:3');
        assert.ok(h.inside(g.picture, g), label + ': the picture is inside the window');
        assert.deepEqual(g.scroll, [width, height], label + ': nothing spills over');
        // Laptop windows: the controls beside the picture, not in a menu.
        if (width >= 1000) assert.ok(g.bar, label + ': the controls beside the picture');
        // The focus ring: at least 2 px, all of it in the window.
        const ring = await page.$eval('#ring', (r) => {
          const b = r.getBoundingClientRect();
          return {width: parseFloat(getComputedStyle(r).borderTopWidth), x: b.x, y: b.y, right: b.right, bottom: b.bottom};
        });
        assert.equal(await activeId(page), 'picture');
        assert.ok(ring.width >= 2 && h.inside(ring, g), label + ': the focus ring ' + JSON.stringify(ring));
        if (g.bar) {
          for (const c of g.controls) {
            assert.ok(h.inside(c, g), label + ': a control out of the window');
            assert.ok(!h.overlaps(c, g.picture), label + ': a control over the picture');
          }
        } else {
          assert.ok(g.menu && h.inside(g.menu, g), label + ': the controls are folded into a menu');
          await page.click('#menu');
          const open = await geometry(page);
          assert.ok(open.bar && h.inside(open.bar, open), label + ': the menu opens in the window');
          assert.equal(await activeId(page), 'again', label + ': on its first control');
          await page.keyboard.press('Escape');
          assert.equal((await geometry(page)).bar, null, label + ': Esc closes it');
          assert.equal(await activeId(page), 'menu');
          // A tap outside it closes it too.
          await page.click('#menu');
          assert.ok((await geometry(page)).bar, label + ': open again');
          const spot = {x: g.picture.right - 3, y: g.picture.bottom - 3};
          if (!h.overlaps({...spot, right: spot.x + 1, bottom: spot.y + 1}, open.bar)) {
            await page.mouse.click(spot.x, spot.y);
            assert.equal((await geometry(page)).bar, null, label + ': a tap outside closes it');
          }
        }
        assert.deepEqual(problems, [], label);
        await page.close();
      }
    });

test(
    'the key legend shows on a desktop, in the bar or over the picture', {timeout: 60000},
    async function() {
      for (const [width, height] of [[1280, 800], [900, 700]]) {
        const {page} =
            await h.open(browser, server.url, {beforeLoad: (p) => p.setViewport({width, height})});
        await h.waitForFrames(page, 5);
        const legend = await page.$eval('#legend', (l) => ({
                                                     text: l.textContent.replace(/\s+/g, ' '),
                                                     opacity: getComputedStyle(l).opacity,
                                                   }));
        assert.ok(await visible(page, '#legend'), width + ' x ' + height + ': the legend shows');
        assert.equal(legend.opacity, '1');
        assert.match(legend.text, /← → steer/);
        assert.match(legend.text, /Esc ends/);
        assert.match(legend.text, /full screen/);
        await page.close();
      }
    });

test(
    'what the page says of itself: title, description, preview, credits and the downloads',
    {timeout: 60000}, async function() {
      const {page, problems} = await h.open(browser, server.url);
      await h.waitForFrames(page, 5);
      const meta = await page.evaluate(function() {
        const content = (selector) => document.querySelector(selector)?.getAttribute('content');
        return {
          title: document.title,
          description: content('meta[name="description"]'),
          ogTitle: content('meta[property="og:title"]'),
          ogImage: content('meta[property="og:image"]'),
          ogDescription: content('meta[property="og:description"]'),
          text: document.body.textContent,
          downloads: Array.from(document.querySelectorAll('a[download]')).map((a) => a.href),
        };
      });
      assert.match(meta.title, /^silkscroll: .*DOS/);
      assert.match(meta.ogTitle, /^silkscroll: /);
      assert.ok(meta.description.length > 40);
      assert.ok(meta.ogTitle && meta.ogDescription);
      assert.ok(meta.text.includes(FirstCredit) && meta.text.includes(SecondCredit), 'the credits');
      const preview = await fetch(new URL(meta.ogImage, server.url));
      assert.equal(preview.status, 200);
      const png = Buffer.from(await preview.arrayBuffer());
      assert.equal(png.toString('latin1', 1, 4), 'PNG');
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [960, 720], 'a 4:3 frame');
      assert.deepEqual(
          meta.downloads.map((u) => new URL(u).pathname), ['/INTRO.COM', '/INTRO.IMG']);
      for (const url of meta.downloads) {
        const file = path.basename(new URL(url).pathname);
        const served = Buffer.from(await (await fetch(url)).arrayBuffer());
        assert.ok(served.equals(fs.readFileSync(path.join(h.pageDir, file))), file);
      }
      const com = fs.readFileSync(path.join(h.pageDir, 'INTRO.COM'));
      const img = fs.readFileSync(path.join(h.pageDir, 'INTRO.IMG'));
      assert.ok(com.length > 1000 && com.length < 65280, 'INTRO.COM: ' + com.length + ' bytes');
      assert.equal(img.length, 1474560, 'INTRO.IMG: a 1.44 MB floppy');
      assert.equal(img.readUInt16LE(510), 0xAA55, 'INTRO.IMG boots');
      assert.deepEqual(problems, []);
      await page.close();
    });

// Reduced motion (the system's setting, emulated through the DevTools
// protocol: Chromium): the intro opens paused at its first frame, says why,
// and plays with the Play control.
test(
    'reduced motion: the intro opens paused, says why and plays with Play',
    {skip: h.browserName !== 'chromium' && 'the system setting is emulated in Chromium',
     timeout: 60000},
    async function() {
      const {page, problems} = await h.open(browser, server.url, {
        beforeLoad: (p) => p.emulateMediaFeatures([{name: 'prefers-reduced-motion', value: 'reduce'}])
      });
      await page.waitForSelector('#play', {visible: true, timeout: h.WaitLimit});
      assert.match(await page.$eval('#status', (s) => s.textContent), /reduced motion/);
      const held = await page.evaluate(() => window.intro.stats.shown.at(-1));
      await h.sleep(300);
      assert.equal(await page.evaluate(() => window.intro.stats.shown.at(-1)), held, 'held');
      await page.click('#play');
      await h.waitFor(page, (n) => window.intro.stats.shown.at(-1) > n + 10, held);
      assert.equal(await page.$eval('#still', (s) => s.hidden), true);
      assert.doesNotMatch(await page.$eval('#status', (s) => s.textContent), /Paused/);
      assert.deepEqual(problems, []);
      await page.close();
    });

// The embed (?embed in an iframe of another page): the picture, Play and a
// link to the full page, no bar; it takes no focus on load, so the other
// page's keys stay its own, and the PC's keys once Play (a click) gives it
// the focus.
test(
    'an embed: picture, Play and a link to the full page; no focus until clicked',
    {timeout: 60000}, async function() {
      const page = await browser.newPage();
      await page.setViewport({width: 900, height: 700});
      await page.setContent(
          '<p><input id="other" autofocus></p><iframe src="' + server.url +
          '?embed" width="640" height="480" title="silkscroll"></iframe>');
      const frame =
          await page.waitForFrame((f) => f.url().includes('?embed'), {timeout: h.WaitLimit});
      await frame.waitForFunction(
          () => window.intro?.stats.framesDrawn > 0, {timeout: h.WaitLimit, polling: 50});
      await frame.waitForSelector('#play', {visible: true, timeout: h.WaitLimit});
      const state = await frame.evaluate(() => ({
        bar: getComputedStyle(document.getElementById('bar')).display,
        menu: getComputedStyle(document.getElementById('menu')).display,
        full: document.getElementById('full').href,
        fullShown: getComputedStyle(document.getElementById('full')).display,
        focused: document.hasFocus() && document.activeElement.id === 'picture',
        picture: document.getElementById('picture').getBoundingClientRect().width,
      }));
      assert.equal(state.bar, 'none');
      assert.equal(state.menu, 'none');
      assert.equal(state.fullShown, 'block');
      assert.equal(state.full, server.url, 'the link to the full page');
      assert.equal(state.focused, false, 'no focus taken on load');
      assert.equal(state.picture, 640, 'the picture fills the frame');
      assert.equal(await page.evaluate(() => document.activeElement.tagName), 'INPUT');
      await page.keyboard.press('Escape');
      assert.deepEqual(await frame.evaluate(() => window.intro.live.keys), [], 'keys stay outside');

      const held = await frame.evaluate(() => window.intro.stats.shown.at(-1));
      await (await frame.$('#play')).click();
      await frame.waitForFunction((n) => window.intro.stats.shown.at(-1) > n + 10,
                                  {timeout: h.WaitLimit, polling: 50}, held);
      assert.equal(await frame.evaluate(() => document.activeElement.id), 'picture');
      await page.keyboard.press('ArrowRight');
      await frame.waitForFunction(() => window.intro.live.keys.includes('press E0 4D'),
                                  {timeout: h.WaitLimit, polling: 50});
      await page.close();
    });
