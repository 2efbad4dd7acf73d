// The page in headless chromium: loading, real keys, focus, the adapters, the
// controls and the messages for a browser that cannot run it.
import assert from 'node:assert/strict';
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

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function rows(page) {
  return page.evaluate(() => window.intro.screenText().split('\n').map((row) => row.trimEnd()));
}

// Waits until the emulated screen's first rows start with `expected`.
async function waitForRows(page, expected) {
  try {
    await page.waitForFunction(function(want) {
      const shown = window.intro.screenText().split('\n').map((row) => row.trimEnd());
      return want.every((row, i) => shown[i] === row);
    }, {timeout: h.WaitLimit, polling: 50}, expected);
  } catch (error) {
    assert.fail(
        'the screen never showed ' + JSON.stringify(expected) + '; it shows ' +
        JSON.stringify((await rows(page)).slice(0, expected.length + 1)));
  }
}

// Position steps from one displayed frame to the next, in the live run's trace.
function steps(trace) {
  const positions = trace.map((line) => Number(line.split(' ')[3]));
  return positions.slice(1).map((p, i) => p - positions[i]);
}

test(
    'the page loads and runs with no console error and no failed request', {timeout: 60000},
    async function() {
      const {page, problems} = await h.open(browser, server.url);
      await h.waitForFrames(page, 40);
      const state = await page.evaluate(function() {
        const screen = window.intro.readScreen();
        return {
          live: window.intro.live,
          width: screen.width,
          height: screen.height,
          blocks: screen.blocksUniform,
          shown: document.getElementById('screen').style.width
        };
      });
      assert.deepEqual(problems, []);
      assert.equal(state.live.adapter, 'vga');
      assert.equal(state.live.ended, null);
      assert.ok(
          state.live.trace.length > 10,
          'the intro pans: ' + state.live.trace.length + ' trace lines');
      assert.deepEqual([state.width, state.height], [640, 400], 'the intro\'s 8-dot frames');
      assert.ok(state.blocks, 'every prescaled pixel is one colour');
      await page.close();
    });

test(
    'real keys: Right held moves the picture, Esc ends with the credits and the prompt',
    {timeout: 60000}, async function() {
      const {page, problems} = await h.open(browser, server.url);
      await h.waitForFrames(page, 20);
      await page.keyboard.down('ArrowRight');
      await page.keyboard.down('ArrowRight');  // a host repeat: dropped
      await sleep(1000);
      await page.keyboard.up('ArrowRight');
      await sleep(300);
      const pushed = await page.evaluate(() => window.intro.live.trace.slice());
      const fastest = Math.max(...steps(pushed));
      assert.ok(
          fastest > 2 * DriftSpeed,
          'Right pushed the picture: its fastest step was ' + fastest + ' pixels a frame');
      await page.keyboard.press('Escape');
      await waitForRows(page, [FirstCredit, SecondCredit, 'C:\\>']);
      const live = await page.evaluate(() => window.intro.live);
      assert.deepEqual(live.ended, {outcome: 'exited', exitCode: 0, message: ''});
      assert.deepEqual(live.keys, ['press E0 4D', 'release E0 4D', 'press 01', 'release 01']);
      assert.deepEqual(live.console, [FirstCredit, SecondCredit]);

      // Run again: a freshly powered-on machine runs the intro anew.
      await page.click('#again');
      await page.waitForFunction(
          () => window.intro.live && window.intro.live.trace.length > 5,
          {timeout: h.WaitLimit, polling: 50});
      const again = await page.evaluate(() => window.intro.live);
      assert.equal(again.ended, null);
      assert.deepEqual(again.keys, []);
      assert.equal(Number(again.trace[0].split(' ')[0]) < 20, true, 'the trace starts over');
      assert.deepEqual(problems, []);
      await page.close();
    });

test(
    'on a touch screen, the on-screen Right and Esc press and hold', {timeout: 60000},
    async function() {
      const {page, problems} = await h.open(browser, server.url, {
        beforeLoad: (p) => p.setViewport({width: 900, height: 700, hasTouch: true}),
      });
      await h.waitForFrames(page, 20);
      assert.equal(
          await page.$eval('#touch', (nav) => getComputedStyle(nav).display), 'flex',
          'the controls show on a coarse pointer');
      const centre = async function(code) {
        const box = await (await page.$('#touch button[data-code="' + code + '"]')).boundingBox();
        return [box.x + box.width / 2, box.y + box.height / 2];
      };
      const [rx, ry] = await centre('ArrowRight');
      await page.touchscreen.touchStart(rx, ry);
      await sleep(1000);
      await page.touchscreen.touchEnd();
      await sleep(200);
      const pushed = await page.evaluate(() => window.intro.live.trace.slice());
      assert.ok(Math.max(...steps(pushed)) > 2 * DriftSpeed, 'held, Right pushed the picture');
      const [ex, ey] = await centre('Escape');
      await page.touchscreen.tap(ex, ey);
      await waitForRows(page, [FirstCredit, SecondCredit, 'C:\\>']);
      assert.deepEqual(
          await page.evaluate(() => window.intro.live.keys),
          ['press E0 4D', 'release E0 4D', 'press 01', 'release 01']);
      assert.deepEqual(problems, []);
      await page.close();
    });

test('a key held when the page loses the focus comes up', {timeout: 60000}, async function() {
  const {page, problems} = await h.open(browser, server.url);
  await h.waitForFrames(page, 20);
  await page.keyboard.down('ArrowRight');
  await sleep(700);  // past the typematic delay: the emulated keyboard repeats it
  const other = await browser.newPage();
  await other.bringToFront();
  await sleep(200);
  await page.bringToFront();
  // Back: the release reaches the emulated keyboard at the next retrace, and
  // with no key held, friction stops the picture.
  await page.waitForFunction(
      () => window.intro.live.keys.includes('release E0 4D'), {timeout: h.WaitLimit, polling: 50});
  await sleep(1500);
  const live = await page.evaluate(() => window.intro.live);
  assert.deepEqual(live.keys, ['press E0 4D', 'release E0 4D']);
  const last = steps(live.trace.slice(-20));
  assert.deepEqual(last, last.map(() => 0), 'the picture has come to rest: ' + last.join(' '));
  await page.keyboard.up('ArrowRight');  // the host's own release changes nothing
  await sleep(100);
  assert.deepEqual(
      await page.evaluate(() => window.intro.live.keys), ['press E0 4D', 'release E0 4D']);
  assert.deepEqual(problems, []);
  await other.close();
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
      await waitForRows(ega.page, ['C:\\>INTRO', Refusal, 'C:\\>']);
      const live = await ega.page.evaluate(() => window.intro.live);
      assert.equal(live.adapter, 'none');
      assert.deepEqual(live.ended, {outcome: 'exited', exitCode: 0, message: ''});
      assert.deepEqual(live.trace, []);
      assert.equal(new URL(ega.page.url()).searchParams.get('adapter'), 'none');
      assert.deepEqual(ega.problems, []);
      await ega.page.close();

      const none = await h.open(browser, server.url + '?adapter=none');
      await waitForRows(none.page, ['C:\\>INTRO', Refusal, 'C:\\>']);
      assert.deepEqual(none.problems, []);
      await none.page.close();
    });

test(
    'a browser without WebAssembly, a failed load and a bad address get a message',
    {timeout: 60000}, async function() {
      const cases = [
        {
          name: 'no WebAssembly',
          url: '',
          says: /cannot run WebAssembly/,
          beforeLoad: (page) => page.evaluateOnNewDocument(() => {
            delete window.WebAssembly;
          })
        },
        {
          name: 'intro.wasm not there',
          url: '',
          says: /could not be loaded: could not load intro\.wasm/,
          beforeLoad: async function(page) {
            await page.setRequestInterception(true);
            page.on('request', function(request) {
              if (request.url().endsWith('/intro.wasm'))
                request.respond({status: 404, body: ''});
              else
                request.continue();
            });
          }
        },
        {
          name: 'intro.js not there',
          url: '',
          says: /could not be loaded: could not load intro\.js/,
          beforeLoad: async function(page) {
            await page.setRequestInterception(true);
            page.on('request', function(request) {
              if (request.url().endsWith('/intro.js'))
                request.abort();
              else
                request.continue();
            });
          }
        },
        {
          name: 'an unknown adapter',
          url: '?adapter=cga',
          says: /Unknown adapter 'cga'.*vga, ega, none/
        },
      ];
      for (const c of cases) {
        const {page} = await h.open(browser, server.url + c.url, {beforeLoad: c.beforeLoad});
        await page.waitForSelector('#message:not([hidden])', {timeout: h.WaitLimit});
        const text = await page.$eval('#message', (message) => message.textContent);
        assert.match(text, c.says, c.name);
        await page.close();
      }
    });
