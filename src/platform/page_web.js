// Runs before the runtime in the page: puts the project block in the file
// system, mounts the save data (IndexedDB, under the game's name) and turns
// the page address's options into the runtime's command line.
//
// The page that korrixc export writes sets KORRIX_GAME before this runs:
//   {name: 'showcase', block: BASE64 or null, blockUrl: 'showcase.dat',
//    wasmGzip: BASE64 of korrix.wasm.gz or null}
// Options from the address (for tests and recordings):
//   ?frames=N&fixed-step=1/60&input=play.txt
// `input` names a file beside the page; nothing else is fetched.
var Module = typeof Module !== 'undefined' ? Module : {};
(function() {
  var game = typeof KORRIX_GAME !== 'undefined' ? KORRIX_GAME : {name: 'game', blockUrl: 'game.dat'};
  var folder = '/korrix';
  var dataDir = folder + '/' + game.name;
  var query = new URLSearchParams(location.search);
  var args = ['--data-dir', dataDir];
  var page = {game: game, dataDir: dataDir, lines: [], frames: false, syncing: null, syncAgain: false};
  Module.korrixPage = page;

  var frames = query.get('frames');
  if (frames && /^[0-9]{1,9}$/.test(frames)) {
    page.frames = true;
    args.push('--frames', frames, '--wav', folder + '/run.wav');
  }
  var step = query.get('fixed-step');
  if (step && /^[0-9.]{1,12}(\/[0-9.]{1,12})?$/.test(step)) args.push('--fixed-step', step);
  // Only a plain file name beside the page: the address must not be able
  // to make the page read from anywhere else.
  var input = query.get('input');
  var inputOk = input && /^[A-Za-z0-9_-][A-Za-z0-9_.-]{0,99}$/.test(input);
  if (inputOk) args.push('--input', folder + '/input.txt');
  args.push(folder + '/' + game.name + '.dat');
  Module.arguments = args;

  var say = function(text) {
    page.lines.push(text);
    if (typeof console !== 'undefined') console.log(text);
  };
  Module.print = say;
  Module.printErr = say;
  Module.canvas = document.getElementById('canvas');

  var decode = function(base64) {
    var text = atob(base64), bytes = new Uint8Array(text.length);
    for (var i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    return bytes;
  };
  // A single page holds the runtime gzipped; the browser unpacks it.
  if (game.wasmGzip) {
    Module.instantiateWasm = function(imports, receive) {
      if (typeof DecompressionStream === 'undefined') {
        showError('This browser cannot unpack the game (it has no DecompressionStream); a current one can.');
        return {};
      }
      var packed = new Blob([decode(game.wasmGzip)]).stream().pipeThrough(new DecompressionStream('gzip'));
      new Response(packed).arrayBuffer().then(function(bytes) {
        return WebAssembly.instantiate(bytes, imports);
      }).then(function(result) {
        receive(result.instance, result.module);
      }).catch(function(error) { showError('the runtime cannot start: ' + (error && error.message || error)); });
      return {};
    };
  }

  var fetchBytes = function(url) {
    return fetch(url).then(function(response) {
      if (!response.ok) throw new Error('cannot load ' + url + ': ' + response.status);
      return response.arrayBuffer();
    }).then(function(buffer) { return new Uint8Array(buffer); });
  };

  var showError = function(text) {
    var panel = document.getElementById('korrix-error');
    say('KORRIX Error: ' + text);
    if (!panel) return;
    panel.textContent = '';
    var title = document.createElement('h2');
    title.textContent = 'KORRIX Error';
    var body = document.createElement('pre');
    body.textContent = text;
    panel.appendChild(title);
    panel.appendChild(body);
    panel.hidden = false;
  };
  page.showError = showError;

  // Save data is written through to IndexedDB after every frame that
  // closed or renamed a file in the game's data folder. A file is written
  // under a temporary name and then renamed, so the sync waits until the
  // frame is over: begun in between, it would look for the vanished name.
  // A sync asked for while one runs follows it.
  page.sync = function(done) {
    if (page.syncing) {
      page.syncAgain = true;
      if (done) page.syncing.push(done);
      return;
    }
    page.syncing = done ? [done] : [];
    FS.syncfs(false, function(error) {
      if (error) say('korrix: the save data could not be stored: ' + error);
      var waiting = page.syncing;
      page.syncing = null;
      if (page.syncAgain) {
        page.syncAgain = false;
        page.sync();
        if (page.syncing) Array.prototype.push.apply(page.syncing, waiting);
        return;
      }
      waiting.forEach(function(f) { f(); });
    });
  };

  var watchWrites = function() {
    var wanted = false;
    var syncAfterFrame = function() {
      if (wanted) return;
      wanted = true;
      Promise.resolve().then(function() {
        wanted = false;
        page.sync();
      });
    };
    var inData = function(path) { return typeof path === 'string' && path.indexOf(dataDir + '/') === 0; };
    var close = FS.close, rename = FS.rename;
    FS.close = function(stream) {
      var written = stream && (stream.flags & 3) !== 0 && inData(stream.path);
      var result = close.apply(this, arguments);
      if (written) syncAfterFrame();
      return result;
    };
    FS.rename = function(from, to) {
      var result = rename.apply(this, arguments);
      if (inData(to)) syncAfterFrame();
      return result;
    };
  };

  Module.preRun = (Module.preRun || []).concat([function() {
    FS.mkdir(folder);
    FS.mkdir(dataDir);
    FS.mount(IDBFS, {}, dataDir);
    addRunDependency('korrix-page');
    var load = function() {
      return new Promise(function(resolve) {
        FS.syncfs(true, function(error) {
          if (error) say('korrix: the save data could not be read: ' + error);
          resolve();
        });
      });
    };
    Promise.all([
      game.block ? Promise.resolve(decode(game.block)) : fetchBytes(game.blockUrl),
      inputOk ? fetchBytes(input) : Promise.resolve(null),
      load(),
    ]).then(function(parts) {
      FS.writeFile(folder + '/' + game.name + '.dat', parts[0]);
      if (parts[1]) FS.writeFile(folder + '/input.txt', parts[1]);
      watchWrites();
      removeRunDependency('korrix-page');
    }).catch(function(error) { showError(String(error && error.message || error)); });
  }]);
})();
