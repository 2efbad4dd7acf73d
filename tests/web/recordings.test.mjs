// The Linux program's recordings as a browser plays them (Debian's chromium,
// headless): each browser format (fragmented MP4 and WebM, at 4:2:0 and 4:4:4,
// at the adapter's rate and at 60 a second) in a <video> element of a page of
// the test's own, served on 127.0.0.1. Each plays to its end and lasts its
// frames' time, and a frame the browser draws has the colours FFmpeg's decoder
// (record_frames) gives it.
import assert from 'node:assert/strict';
import {execFile} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';

import * as h from './harness.mjs';

const recordFrames = path.resolve(
    process.env.INTRO_HOST_RECORD_FRAMES ||
    path.join(path.dirname(h.hostProgram), 'record_frames'));
const Frames = 300;
const VgaRate = 25.175e6 / (8 * 100 * 449);

const cases = [
  {file: 'run.mp4', args: [], rate: VgaRate},
  {file: 'run444.mp4', args: ['--record-chroma=444'], rate: VgaRate},
  {file: 'run60.mp4', args: ['--record-rate=60'], rate: 60},
  {file: 'run.webm', args: [], rate: VgaRate},
  {file: 'run444.webm', args: ['--record-chroma=444'], rate: VgaRate},
];

let server, chrome, page, problems, work;
before(async function() {
  work = h.tempDir();
  fs.writeFileSync(path.join(work, 'index.html'), '<!doctype html><title>recordings</title>');
  fs.writeFileSync(path.join(work, 'favicon.ico'), '');
  fs.writeFileSync(path.join(work, 'keys'), '@1 right down\n');
  for (const c of cases) {
    const ran = await h.runHost(
        ['--display=none', '--keys=keys', '--frames=' + Frames, '--record=' + c.file, ...c.args],
        {cwd: work});
    assert.equal(ran.code, 3, ran.stderr);  // --frames ended it
  }
  server = await h.serve(work);
  chrome = await h.launch('chromium');
  ({page, problems} = await h.open(chrome.browser, server.url));
});
after(async function() {
  await chrome?.close();
  await server?.close();
  if (work) fs.rmSync(work, {recursive: true, force: true});
});

// Frame `number` (from 1) of `file` as FFmpeg decodes it: {width, height, rgb}.
function decoded(file, number) {
  const dir = path.join(work, file + '-frames');
  fs.mkdirSync(dir, {recursive: true});
  return new Promise(function(resolve, reject) {
    execFile(
        recordFrames, [path.join(work, file), dir, String(number), String(number)],
        {timeout: 60000, maxBuffer: 1 << 24}, function(error, stdout, stderr) {
          if (error) {
            reject(new Error(recordFrames + ': ' + stderr));
            return;
          }
          resolve(h.readPng(path.join(dir, 'frame-' + String(number).padStart(5, '0') + '.png')));
        });
  });
}

for (const c of cases) {
  test(c.file + ' ' + c.args.join(' ') + ' plays to its end in chromium, in its colours',
       {timeout: 60000}, async function() {
         const count = Math.ceil(Frames * c.rate / VgaRate - 1e-9);
         const seconds = count / c.rate;
         const shown = 150;  // the frame drawn, from 1
         const played = await page.evaluate(async function(file, at) {
           const video = document.createElement('video');
           video.muted = true;
           document.body.appendChild(video);
           const event = (name) => new Promise(function(resolve, reject) {
             video.addEventListener(name, resolve, {once: true});
             video.addEventListener('error', () => reject(new Error(
                                                 file + ': ' + video.error?.code + ' ' +
                                                 video.error?.message)),
                                    {once: true});
           });
           video.src = file;
           await event('loadedmetadata');
           const result = {width: video.videoWidth, height: video.videoHeight,
                           duration: video.duration};
           // Played to its end; the first frame presented from `at` on is drawn
           // as it is shown, with its time.
           const canvas = document.createElement('canvas');
           canvas.width = video.videoWidth;
           canvas.height = video.videoHeight;
           const context = canvas.getContext('2d', {willReadFrequently: true});
           const each = function(now, frame) {
             if (frame.mediaTime >= at && result.rgba === undefined) {
               context.drawImage(video, 0, 0);
               result.rgba =
                   Array.from(context.getImageData(0, 0, canvas.width, canvas.height).data);
               result.drawnAt = frame.mediaTime;
             } else {
               video.requestVideoFrameCallback(each);
             }
           };
           video.requestVideoFrameCallback(each);
           const ended = event('ended');
           await video.play();
           await ended;
           result.frames = video.getVideoPlaybackQuality().totalVideoFrames;
           result.ended = video.currentTime;
           video.remove();
           return result;
         }, c.file, (shown - 1) / c.rate);
         assert.equal(played.width, 640);
         assert.equal(played.height, 480);
         assert.ok(Math.abs(played.duration - seconds) < 0.02,
                   'lasts ' + played.duration + ' s, not ' + seconds);
         assert.ok(played.frames > 0, played.frames + ' frames decoded');
         assert.ok(Math.abs(played.ended - seconds) < 0.02, 'ended at ' + played.ended + ' s');
         assert.ok(played.rgba !== undefined, 'no frame presented from ' + shown);
         // The frame whose time that is (from 1).
         const drawn = Math.round(played.drawnAt * c.rate) + 1;
         assert.ok(drawn >= shown && drawn < shown + 30, 'drew frame ' + drawn);
         // The frame drawn is the one the callback names, or (on a busy machine,
         // the video playing on meanwhile) the next.
         let mean = Infinity, nearest = 0;
         for (const n of [drawn, drawn + 1]) {
           const want = await decoded(c.file, n);
           let error = 0;
           for (let i = 0; i < want.width * want.height; ++i)
             for (let k = 0; k < 3; ++k)
               error += Math.abs(played.rgba[4 * i + k] - want.rgb[3 * i + k]);
           if (error / (want.width * want.height * 3) < mean) {
             mean = error / (want.width * want.height * 3);
             nearest = n;
           }
         }
         assert.ok(mean < 3, 'frame ' + nearest + ': mean error ' + mean + ' against FFmpeg\'s');
         assert.deepEqual(problems, []);
       });
}
