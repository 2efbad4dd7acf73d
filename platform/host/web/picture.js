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
'use strict';

(function() {
const CellBytes = 12000;
const MaxFile = 1 << 20;  // as `silkscroll --picture` takes it
let packer = null;
let taken = 0;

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

// The links to the packed files, beside the page's own downloads.
function offer(files, name, page) {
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
  document.getElementById('own-com').onclick = function(event) {
    event.preventDefault();
    page.download(files.com, 'INTRO.COM');
  };
  document.getElementById('own-img').onclick = function(event) {
    event.preventDefault();
    page.download(files.image, 'INTRO.IMG');
  };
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
  page.use(function(instance) {
    return copyIn(instance, cells);
  });
  const files = await pack(module);
  files.mode = mode;
  if (mine === taken) offer(files, file.name, page);
}

window.introPicture = {take};
})();
