// A picture of the user's on the page, dropped on it or chosen with its file
// control (page.js loads this script when the first one comes): read with the
// picture tool's own reader, shown by every run from then on, and packed into
// INTRO.COM and INTRO.IMG to download with it, all in the browser, by pack.js
// and pack.wasm (web_pack.cpp: lib/picture_pack/picture_pack.h), from the page's
// INTRO.COM, INTRO.IMG and picture-place.txt.
//
// window.introPicture.take(file, page) reads `file` (a File or Blob with a
// name); page: {say(text), use(put), download(blob, name)}. A picture the
// reader refuses gets its message through say; a good one is handed to use as
// a function that copies its cells and its mode into a fresh module instance,
// for its intro_power_on or intro_replay, and returns their address there.
//
// A shared run's link carries the picture's file (so the one who opens it
// sees it, in its mode, gets its downloads and may share it on): linkPart()
// resolves to {picture, name}, the fragment's parameters (picture: the file
// deflated, base64url, after a "z"); fromLink(picture, name, page) takes it
// back as take does, or throws saying what is wrong with it.
'use strict';

(function() {
const CellBytes = 12000;
const MaxFile = 1 << 20;  // as `silkscroll --picture` takes it
let packer = null;
let taken = 0;
let shown = null;  // {data, name}: the file of the picture taken

function loadPacker() {
  if (!packer) {
    packer = new Promise(function(resolve, reject) {
               const script = document.createElement('script');
               script.src = 'pack.js';
               script.onload = resolve;
               script.onerror = function() {
                 reject(new Error('could not load pack.js'));
               };
               document.head.appendChild(script);
             }).then(function() {
      return createPack({print: console.log, printErr: console.warn});
    });
    packer.catch(function() {
      packer = null;  // tried again with the next picture
    });
  }
  return packer;
}

function copyIn(module, bytes) {
  const at = module._malloc(Math.max(1, bytes.length));
  if (!at) throw new Error('no room for ' + bytes.length + ' bytes');
  module.HEAPU8.set(bytes, at);
  return at;
}

async function fetched(name) {
  const response = await fetch(name);
  if (!response.ok) throw new Error('could not load ' + name + ' (' + response.status + ')');
  return new Uint8Array(await response.arrayBuffer());
}

// INTRO.COM and INTRO.IMG with the cells the packer has read.
async function pack(module) {
  const [com, place, image] =
      await Promise.all(['INTRO.COM', 'picture-place.txt', 'INTRO.IMG'].map(fetched));
  const at = [com, place, image].map(function(bytes) {
    return copyIn(module, bytes);
  });
  const error = module.UTF8ToString(
      module._pack_files(at[0], com.length, at[1], place.length, at[2], image.length));
  at.forEach(function(address) {
    module._free(address);
  });
  if (error) throw new Error(error);
  const bytes = function(data, size) {
    return module.HEAPU8.slice(data, data + size);
  };
  return {
    com: new Blob([bytes(module._pack_com(), module._pack_com_size())]),
    image: new Blob([bytes(module._pack_image(), module._pack_image_size())]),
    note: module.UTF8ToString(module._pack_note()),
  };
}

// A DOS name (8.3) from the picture's file name: its stem, upper case, only
// the characters DOS takes in a name, at most 8 of them.
function dosName(name) {
  return name.replace(/\.[^.]*$/, '').toUpperCase().replace(/[^A-Z0-9_!#$%&'()@^`{}~-]/g, '')
             .slice(0, 8) ||
      'PICTURE';
}

// The links to the packed files, beside the page's own downloads.
function offer(files, name, page) {
  const stem = dosName(name);
  let links = document.getElementById('own');
  if (!links) {
    links = document.createElement('span');
    links.id = 'own';
    const make = function(id, file) {
      const link = document.createElement('a');
      link.id = id;
      link.href = '#';
      link.textContent = file;
      links.append(' ', link);
      return link;
    };
    links.append(document.createElement('span'));
    make('own-com', 'INTRO.COM');
    make('own-img', 'INTRO.IMG');
    document.querySelector('a[href="INTRO.COM"]').parentNode.append(links);
  }
  // A picture that packs into more than a 4K intro says so beside the links,
  // before either is followed; they are still there, for those who want it
  // anyway.
  // How the picture is shown (blinking or iCE colours) comes first.
  links.firstChild.textContent = 'With it (' + files.mode +
      (files.note ? '; not a 4K intro: ' + files.note : '') + '):';
  links.title = name;
  for (const [id, blob, type] of [['own-com', files.com, '.COM'], ['own-img', files.image, '.IMG']]) {
    const link = document.getElementById(id);
    link.textContent = stem + type;
    link.onclick = function(event) {
      event.preventDefault();
      page.download(blob, stem + type);
    };
  }
}

async function take(file, page) {
  const mine = ++taken;
  if (file.size > MaxFile) {
    page.say(file.name + ': longer than 1 MiB, the most a picture may hold');
    return;
  }
  const [module, data] = await Promise.all(
      [loadPacker(), file.arrayBuffer().then((buffer) => new Uint8Array(buffer))]);
  if (mine !== taken) return;  // another picture came meanwhile
  const at = copyIn(module, data);
  const error = module.UTF8ToString(module._pack_read_picture(at, data.length));
  module._free(at);
  if (error) {
    page.say(file.name + ': ' + error);
    return;
  }
  // The cells, then the picture's mode: 1 for iCE colours, 0 for blinking.
  const cells = new Uint8Array(CellBytes + 1);
  cells.set(module.HEAPU8.subarray(module._pack_cells(), module._pack_cells() + CellBytes));
  cells[CellBytes] = module._pack_ice_colours();
  const mode = module.UTF8ToString(module._pack_mode_text());
  shown = {data, name: file.name};
  page.use(function(instance) {
    return copyIn(instance, cells);
  });
  const files = await pack(module);
  files.mode = mode;
  if (mine === taken) offer(files, file.name, page);
}

async function linkPart() {
  const reader = new Blob([shown.data]).stream().pipeThrough(new CompressionStream('deflate-raw'));
  const bytes = new Uint8Array(await new Response(reader).arrayBuffer());
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000)
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return {
    picture: 'z' + btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, ''),
    name: shown.name
  };
}

async function fromLink(packed, name, page) {
  let bytes;
  try {
    bytes = Uint8Array.from(
        atob(packed.slice(1).replace(/-/g, '+').replace(/_/g, '/')), (c) => c.charCodeAt(0));
  } catch (error) {
    throw new Error('it is not base64url');
  }
  if (packed[0] !== 'z') throw new Error('it is in no form this page knows');
  // Unpacked no further than a picture file may be long.
  const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate-raw'))
                     .getReader();
  const parts = [];
  let length = 0;
  try {
    for (;;) {
      const {done, value} = await reader.read();
      if (done) break;
      length += value.length;
      if (length > MaxFile) {
        reader.cancel();
        break;
      }
      parts.push(value);
    }
  } catch (error) {
    throw new Error('it is damaged');
  }
  if (length > MaxFile) throw new Error('it is longer than 1 MiB, the most a picture may hold');
  await take(new File(parts, name || 'picture.bin'), page);
}

window.introPicture = {take, linkPart, fromLink};
})();
