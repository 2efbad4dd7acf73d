// The page on a touch screen (Chromium's touch emulation, which the DevTools
// protocol has and WebDriver BiDi not yet): the on-screen keys, phone-sized
// windows upright and on their side, and full screen on a phone.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import * as h from './harness.mjs';

const FirstCredit = 'iNTRO cODING bY vELMORIS / mOLK!';
const SecondCredit = 'gFX dESIGN bY wINTERBY qUOLL / rAVIX!';
const DriftSpeed = 3;

let server, chrome, browser;
before(async function() {
  server = await h.serve(h.pageDir);
  chrome = await h.launch('chromium');
  browser = chrome.browser;
});
after(async function() {
  await chrome?.close();
  await server?.close();
});


const phone = (width, height) =>
    ({width, height, hasTouch: true, isMobile: true, deviceScaleFactor: 3});

function geometry(page) {
  return page.evaluate(function() {
    const rect = (e) => {
      const r = e.getBoundingClientRect();
      return {x: r.x, y: r.y, width: r.width, height: r.height, right: r.right, bottom: r.bottom};
    };
    const keys = Array.from(document.querySelectorAll('#touch button'));
    return {
      width: innerWidth,
      height: innerHeight,
      picture: rect(document.getElementById('picture') || document.getElementById('screen')),
      keys: keys.map((k) => Object.assign(rect(k), {
        code: k.dataset.code,
        shown: getComputedStyle(k).display !== 'none' &&
            getComputedStyle(k.parentNode).display !== 'none',
      })),
      full: !!document.fullscreenElement,
    };
  });
}


function checkLayout(g, label) {
  const largest = Math.floor(Math.min(g.width, g.height * 4 / 3));
  assert.ok(
      Math.abs(g.picture.width - largest) <= 1,
      label + ': the picture is ' + g.picture.width + ' wide, the largest 4:3 is ' + largest);
  for (const key of g.keys) {
    assert.ok(key.shown, label + ': ' + key.code + ' shows');
    assert.ok(
        key.width >= 44 && key.height >= 44, label + ': ' + key.code + ' is big enough to hit');
    assert.ok(h.inside(key, g), label + ': ' + key.code + ' is in the window');
    assert.ok(!h.overlaps(key, g.picture), label + ': ' + key.code + ' stays off the picture');
  }
}

test(
    'on a touch screen, the on-screen Right and Esc press and hold', {timeout: 60000},
    async function() {
      const {page, problems} = await h.open(browser, server.url, {
        trace: true,
        beforeLoad: (p) => p.setViewport({width: 900, height: 700, hasTouch: true}),
      });
      await h.waitForFrames(page, 20);
      const centre = async function(code) {
        const box = await (await page.$('#touch button[data-code="' + code + '"]')).boundingBox();
        return [box.x + box.width / 2, box.y + box.height / 2];
      };
      const [rx, ry] = await centre('ArrowRight');
      await page.touchscreen.touchStart(rx, ry);
      await h.sleep(1000);
      await page.touchscreen.touchEnd();
      await h.sleep(200);
      const pushed = await page.evaluate(() => window.intro.live.trace.slice());
      assert.ok(Math.max(...h.steps(pushed)) > 2 * DriftSpeed, 'held, Right pushed the picture');
      const [ex, ey] = await centre('Escape');
      await page.touchscreen.tap(ex, ey);
      await h.waitForRows(page, [FirstCredit, SecondCredit, 'C:\\>']);
      assert.deepEqual(
          await page.evaluate(() => window.intro.live.keys),
          ['press E0 4D', 'release E0 4D', 'press 01', 'release 01']);
      assert.deepEqual(problems, []);
      await page.close();
    });

test(
    'a phone upright and on its side: the largest 4:3 picture, the keys beside it',
    {timeout: 60000}, async function() {
      for (const [width, height] of [[390, 844], [844, 390], [360, 640], [640, 360]]) {
        const label = width + ' x ' + height;
        const {page, problems} = await h.open(
            browser, server.url, {beforeLoad: (p) => p.setViewport(phone(width, height))});
        await h.waitForFrames(page, 10);
        checkLayout(await geometry(page), label);
        assert.deepEqual(problems, [], label);
        await page.close();
      }
    });

test(
    'full screen on a phone keeps the keys, in the picture\'s margins', {timeout: 60000},
    async function() {
      for (const [width, height] of [[844, 390], [390, 844]]) {
        const label = 'full screen, ' + width + ' x ' + height;
        const {page, problems} = await h.open(
            browser, server.url, {beforeLoad: (p) => p.setViewport(phone(width, height))});
        await h.waitForFrames(page, 10);
        if (await page.$eval('body', () => document.getElementById('menu')?.hidden === false))
          await page.click('#menu');
        await page.click('#fullscreen');
        await h.waitFor(page, () => !!document.fullscreenElement);
        await h.sleep(200);
        const g = await geometry(page);
        assert.ok(g.full, label);
        checkLayout(g, label);
        // The keys still work there.
        const esc = g.keys.find((k) => k.code === 'Escape');
        await page.touchscreen.tap(esc.x + esc.width / 2, esc.y + esc.height / 2);
        await h.waitFor(page, () => window.intro.live.ended !== null);
        assert.deepEqual(problems, [], label);
        await page.close();
      }
    });

// On a phone, Share offers the link to the phone's share sheet (here a
// stand-in for navigator.share, which headless Chromium has not got), and a
// tap on the picture closes the open menu (on a phone on its side it would
// cover the Left key).
test('on a phone, Share opens the share sheet; a tap outside closes the menu', {timeout: 60000},
     async function() {
       const page = await browser.newPage();
       await page.setViewport(phone(844, 390));
       await page.evaluateOnNewDocument(function() {
         navigator.share = async function(data) {
           window.sharedData = data;
         };
       });
       await page.goto(server.url, {waitUntil: 'load', timeout: h.WaitLimit});
       await h.waitForFrames(page, 20);
       await page.tap('#menu');
       await page.waitForSelector('#share', {visible: true, timeout: h.WaitLimit});
       await page.tap('#share');
       await h.waitFor(page, () => !!window.sharedData);
       const shared = await page.evaluate(() => window.sharedData);
       assert.match(shared.url, /#keys=z/);
       assert.equal(shared.url, await page.$eval('#share-link', (f) => f.value));
       const picture = await page.$eval('#picture', (p) => {
         const r = p.getBoundingClientRect();
         return {x: r.right - 20, y: r.bottom - 20};
       });
       await page.touchscreen.tap(picture.x, picture.y);
       await h.waitFor(page, () => document.getElementById('bar').hidden);
       await page.close();
     });
