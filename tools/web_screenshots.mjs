// Screenshots of the web page as people meet it, to look at: a desktop window
// in Chromium and Firefox, phones upright and on their side, full screen on a
// phone, a small window with its menu open, the end of a run, a paused run;
// laptop windows (the focus ring on the picture), a damaged link's message,
// the embed, a link to a moment.
//
//   cmake --preset web && cmake --build --preset web && (cd tests/web && npm ci)
//   node tools/web_screenshots.mjs [FOLDER]     # default build/web-screenshots
import fs from 'node:fs';
import path from 'node:path';

import * as h from '../tests/web/harness.mjs';

const folder =
    path.resolve(process.argv[2] || path.join(path.dirname(h.pageDir), 'web-screenshots'));
fs.mkdirSync(folder, {recursive: true});
const phone = (width, height) =>
    ({width, height, hasTouch: true, isMobile: true, deviceScaleFactor: 3});

const cases = [
  {name: 'desktop-chromium', viewport: {width: 1280, height: 800}},
  {name: 'desktop-firefox', browser: 'firefox', viewport: {width: 1280, height: 800}},
  {name: 'window-900x700', viewport: {width: 900, height: 700}},
  {name: 'phone-portrait', viewport: phone(390, 844)},
  {name: 'phone-landscape', viewport: phone(844, 390)},
  {name: 'phone-landscape-full-screen', viewport: phone(844, 390), fullScreen: true},
  {name: 'phone-portrait-full-screen', viewport: phone(390, 844), fullScreen: true},
  {name: 'small-320x200-menu', viewport: {width: 320, height: 200}, menu: true},
  {name: 'ended', viewport: {width: 1280, height: 800}, escape: true},
  {name: 'paused-slower', viewport: {width: 1280, height: 800}, paused: true},
  {name: 'laptop-1366x657', viewport: {width: 1366, height: 657}},
  {name: 'laptop-1600x600', viewport: {width: 1600, height: 600}},
  {name: 'laptop-1024x640', viewport: {width: 1024, height: 640}},
  {name: 'laptop-1366x657-firefox', browser: 'firefox', viewport: {width: 1366, height: 657}},
  {
    name: 'damaged-link-message',
    viewport: {width: 1366, height: 657},
    address: '#keys=tQDMgYmFuYW5hIHRhcAo&adapter=cga',
    frames: 10
  },
  {name: 'embed-640x480', viewport: {width: 640, height: 480}, address: '?embed', frames: 1},
  {
    name: 'moment-frame-100',
    viewport: {width: 1280, height: 800},
    address: '#keys=tQDEwIHJpZ2h0IGRvd24KQDgwIHJpZ2h0IHVwCg&frame=100',
    moment: true
  },
];

const server = await h.serve(h.pageDir);
const launched = {};
try {
  for (const c of cases) {
    const name = c.browser || 'chromium';
    launched[name] ||= await h.launch(name);
    const {page, problems} = await h.open(
        launched[name].browser, server.url + (c.address || ''),
        {beforeLoad: (p) => p.setViewport(c.viewport)});
    if (c.moment)
      await h.waitFor(page, () => /Frame \d+ of/.test(document.getElementById('status').textContent));
    else
      await h.waitForFrames(page, c.frames ?? 100);
    if (c.fullScreen) {
      if (await page.evaluate(() => !document.getElementById('menu').hidden))
        await page.click('#menu');
      await page.click('#fullscreen');
      await h.waitFor(page, () => !!document.fullscreenElement);
    }
    if (c.menu) await page.click('#menu');
    if (c.escape) {
      await page.keyboard.press('Escape');
      await h.waitFor(page, () => document.activeElement.id === 'again-end');
    }
    if (c.paused) {
      await page.keyboard.down('Control');
      await page.keyboard.press('F11');
      await page.keyboard.up('Control');
      await page.keyboard.press('Pause');
      await h.waitFor(page, () => /Paused/.test(document.getElementById('status').textContent));
    }
    await h.sleep(300);
    const file = path.join(folder, c.name + '.png');
    await page.screenshot({path: file});
    console.log(file + (problems.length ? ' (' + problems.join('; ') + ')' : ''));
    await page.close();
  }
} finally {
  for (const b of Object.values(launched)) await b.close();
  await server.close();
}
