// The page's video recorder (page.js loads this script when the first video
// is asked for): the frames the page shows, each at its emulated time, into a
// WebM, with WebCodecs where the browser has them, else with MediaRecorder (at
// the browser's times).
//
// window.introVideo: start(view, square, say) resolves to a recording (null
// where the browser cannot record: said through say); frame(rec, view, draw)
// adds the frame shown (draw(canvas) draws it there); stop(rec) resolves to
// the file. rec: {firstFrame, lastFrame, count, dropped, bytes}.
'use strict';

(function() {
const MaxVideoQueue = 30;  // frames waiting for the encoder

// A WebM file (Matroska's elements) of VP8 or VP9 frames.
const Ebml = {
  id: (n) => n.toString(16).match(/../g).map((h) => parseInt(h, 16)),
  size(n) {
    const out = [0x01];
    for (let i = 6; i >= 0; --i) out.push(Math.floor(n / 2 ** (8 * i)) & 255);
    return out;
  },
  uint(n) {
    const out = [];
    do {
      out.unshift(n & 255);
      n = Math.floor(n / 256);
    } while (n > 0);
    return out;
  },
  element(id, body) {
    const bytes = body instanceof Uint8Array ? body :
        typeof body === 'string'             ? new TextEncoder().encode(body) :
        typeof body === 'number'             ? Uint8Array.from(Ebml.uint(body)) :
                                               concat(body);
    return concat([Uint8Array.from(Ebml.id(id).concat(Ebml.size(bytes.length))), bytes]);
  },
};

function concat(parts) {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

function float64(value) {
  const bytes = new Uint8Array(8);
  new DataView(bytes.buffer).setFloat64(0, value);
  return bytes;
}

// `frames`: {data, time (ms), key}, in order.
function webm(codec, width, height, displayWidth, displayHeight, frames) {
  const E = Ebml.element;
  const clusters = [];
  let cluster = null;
  for (const f of frames) {
    const time = Math.round(f.time);
    if (!cluster || f.key || time - cluster.time > 30000) {
      cluster = {time, blocks: [E(0xE7, time)]};
      clusters.push(cluster);
    }
    const header = new Uint8Array(4);
    header[0] = 0x81;  // track 1
    new DataView(header.buffer).setInt16(1, time - cluster.time);
    header[3] = f.key ? 0x80 : 0;
    cluster.blocks.push(E(0xA3, [header, f.data]));
  }
  const duration = frames.length ? frames[frames.length - 1].time + 1 : 0;
  return new Blob([
    E(0x1A45DFA3,
      [E(0x4286, 1), E(0x42F7, 1), E(0x42F2, 4), E(0x42F3, 8), E(0x4282, 'webm'), E(0x4287, 4),
       E(0x4285, 2)]),
    E(0x18538067,
      [
        E(0x1549A966,
          [E(0x2AD7B1, 1000000), E(0x4D80, 'silkscroll'), E(0x5741, 'silkscroll'), E(0x4489, float64(duration))]),
        E(0x1654AE6B, [E(0xAE, [
            E(0xD7, 1), E(0x73C5, 1), E(0x83, 1), E(0x86, codec === 'vp8' ? 'V_VP8' : 'V_VP9'),
            E(0xE0,
              [E(0xB0, width), E(0xBA, height), E(0x54B0, displayWidth), E(0x54BA, displayHeight)])
          ])]),
        ...clusters.map((c) => E(0x1F43B675, c.blocks)),
      ])
  ], {type: 'video/webm'});
}

// Records the frames the page shows, each at its emulated time: with WebCodecs
// where the browser has them, else with MediaRecorder (at the browser's times).
async function start(view, square, say) {
  const canvas = document.createElement('canvas');
  canvas.width = view.width;
  canvas.height = view.height;
  const rec = {
    canvas,
    firstFrame: view.frame,
    start: view.time,
    display: square ? [view.width, view.height] : [view.width, Math.round(view.width * 3 / 4)],
    frames: [],
    count: 0,
    dropped: 0,
    bytes: 0,
    lastFrame: view.frame,
  };
  if (typeof VideoEncoder === 'function') {
    const config = {
      codec: 'vp09.00.10.08',
      width: canvas.width,
      height: canvas.height,
      bitrate: 20e6,
      framerate: 70
    };
    if (!(await VideoEncoder.isConfigSupported(config)).supported) config.codec = 'vp8';
    rec.codec = config.codec === 'vp8' ? 'vp8' : 'vp9';
    rec.encoder = new VideoEncoder({
      output: function(chunk) {
        const data = new Uint8Array(chunk.byteLength);
        chunk.copyTo(data);
        rec.frames.push({data, time: chunk.timestamp / 1000, key: chunk.type === 'key'});
        rec.bytes += data.length;
      },
      error: function(error) {
        say('The video could not be recorded: ' + error.message + '.');
      },
    });
    rec.encoder.configure(config);
  } else if (typeof MediaRecorder === 'function' && canvas.captureStream) {
    const stream = canvas.captureStream(0);
    rec.track = stream.getVideoTracks()[0];
    rec.recorder = new MediaRecorder(stream, {mimeType: 'video/webm', videoBitsPerSecond: 8e6});
    rec.chunks = [];
    rec.recorder.ondataavailable = function(event) {
      rec.chunks.push(event.data);
      rec.bytes += event.data.size;
    };
    rec.recorder.start(1000);
  } else {
    say('This browser cannot record video.');
    return null;
  }
  return rec;
}

// A frame the encoder cannot take in time (its queue full) is left out, as the
// window's recording drops them. `draw(canvas)` draws the frame into it.
function frame(rec, view, draw) {
  if (rec.encoder && rec.encoder.encodeQueueSize > MaxVideoQueue) {
    ++rec.dropped;
    return;
  }
  draw(rec.canvas);
  if (rec.encoder) {
    const frame =
        new VideoFrame(rec.canvas, {timestamp: Math.round((view.time - rec.start) * 1000)});
    rec.encoder.encode(frame, {keyFrame: rec.count % 140 === 0});
    frame.close();
  } else {
    rec.track.requestFrame();
  }
  ++rec.count;
  rec.lastFrame = view.frame;
}

// The file of the frames so far (the recording ends).
async function stop(rec) {
  let blob;
  if (rec.encoder) {
    await rec.encoder.flush();
    rec.encoder.close();
    blob = webm(
        rec.codec, rec.canvas.width, rec.canvas.height, rec.display[0], rec.display[1], rec.frames);
  } else {
    await new Promise(function(resolve) {
      rec.recorder.onstop = resolve;
      rec.recorder.stop();
    });
    blob = new Blob(rec.chunks, {type: 'video/webm'});
  }
  return blob;
}

window.introVideo = {start, frame, stop};
})();
