// The page side of the browser backend (platform_web.cpp, input_web.cpp,
// audio_device_web.cpp): the canvas, the queue of key, mouse and focus
// events, full screen, gamepads, the sound output and the error panel.
// The page (its shell, korrix_page.js) provides the elements by id:
// "canvas", "korrix-stage", "korrix-start", "korrix-full", "korrix-error".
mergeInto(LibraryManager.library, {
  $KorrixPage__postset: 'KorrixPage.listen();',
  $KorrixPage: {
    events: [],
    audio: null,
    width: 0,
    height: 0,
    started: false,

    element: function(id) { return document.getElementById(id); },

    // A client position as a drawing-area pixel: the canvas keeps the
    // game's shape inside its box (object-fit: contain), so the bars
    // around the picture are left out of the scale.
    areaPoint: function(event) {
      var canvas = KorrixPage.element('canvas');
      var box = canvas.getBoundingClientRect();
      var w = canvas.width, h = canvas.height;
      if (!w || !h || !box.width || !box.height) return [0, 0];
      var scale = Math.min(box.width / w, box.height / h);
      var left = box.left + (box.width - w * scale) / 2, top = box.top + (box.height - h * scale) / 2;
      return [Math.floor((event.clientX - left) / scale), Math.floor((event.clientY - top) / scale)];
    },

    // Sound and full screen may only start inside a key or click handler.
    start: function() {
      if (KorrixPage.started) return;
      KorrixPage.started = true;
      var banner = KorrixPage.element('korrix-start');
      if (banner) banner.hidden = true;
      if (KorrixPage.audio) KorrixPage.audio.start();
    },

    fullscreenKey: function(event) {
      if (event.code === 'F11') return true;
      return event.code === 'Enter' && event.altKey && Module['_kx_alt_enter_toggles']();
    },

    toggleFullscreen: function() {
      var stage = KorrixPage.element('korrix-stage');
      if (document.fullscreenElement) document.exitFullscreen();
      else if (stage && stage.requestFullscreen) stage.requestFullscreen().catch(function() {});
    },

    listen: function() {
      if (typeof window === 'undefined') return;
      var queue = KorrixPage.events;
      var key = function(kind) {
        return function(event) {
          KorrixPage.start();
          if (kind === 1 && KorrixPage.fullscreenKey(event)) {
            KorrixPage.toggleFullscreen();
            event.preventDefault();
            return;
          }
          queue.push({kind: kind, code: event.code || ''});
          if (!event.ctrlKey && !event.metaKey) event.preventDefault();
        };
      };
      window.addEventListener('keydown', key(1));
      window.addEventListener('keyup', key(2));
      window.addEventListener('blur', function() { queue.push({kind: 6}); });
      window.addEventListener('focus', function() { queue.push({kind: 7}); });
      var canvas = KorrixPage.element('canvas');
      if (!canvas) return;
      canvas.addEventListener('mousemove', function(event) {
        var p = KorrixPage.areaPoint(event);
        queue.push({kind: 3, x: p[0], y: p[1]});
      });
      var button = function(kind) {
        return function(event) {
          KorrixPage.start();
          if (event.button === 0 || event.button === 2) queue.push({kind: kind, x: event.button === 0 ? 0 : 1});
          event.preventDefault();
        };
      };
      canvas.addEventListener('mousedown', button(4));
      window.addEventListener('mouseup', button(5));
      canvas.addEventListener('contextmenu', function(event) { event.preventDefault(); });
      var start = KorrixPage.element('korrix-start');
      if (start) start.addEventListener('click', function() { KorrixPage.start(); canvas.focus(); });
      var full = KorrixPage.element('korrix-full');
      if (full) full.addEventListener('click', function() { KorrixPage.start(); KorrixPage.toggleFullscreen(); });
    },

    // The sound output: 22,050 Hz stereo, fed in chunks by the main thread
    // and played by an AudioWorklet from a queue (a ScriptProcessor where
    // the browser has no worklets). `queued` counts the frames handed over
    // and not yet played, as far as the main thread can tell.
    makeAudio: function() {
      var rate = 22050, ahead = 0.1;
      var self = {context: null, node: null, pending: [], queued: 0, lastTime: 0, ready: false};
      var processor =
          'class KorrixOutput extends AudioWorkletProcessor {' +
          ' constructor() { super(); this.chunks = []; this.at = 0;' +
          '  this.port.onmessage = (e) => { if (e.data === "stop") this.chunks = []; else this.chunks.push(e.data); }; }' +
          ' process(inputs, outputs) { var out = outputs[0], n = out[0].length;' +
          '  for (var i = 0; i < n; i++) { var c = this.chunks[0]; if (!c) { out[0][i] = out[1][i] = 0; continue; }' +
          '   out[0][i] = c[this.at * 2]; out[1][i] = c[this.at * 2 + 1];' +
          '   if (++this.at * 2 >= c.length) { this.chunks.shift(); this.at = 0; } }' +
          '  return true; } }' +
          'registerProcessor("korrix-output", KorrixOutput);';
      self.start = function() {
        var Context = window.AudioContext || window.webkitAudioContext;
        if (!Context || self.context) return;
        self.context = new Context({sampleRate: rate});
        var connect = function(node) {
          self.node = node;
          node.connect(self.context.destination);
          self.ready = true;
          self.lastTime = self.context.currentTime;
        };
        if (self.context.audioWorklet && window.AudioWorkletNode) {
          var url = URL.createObjectURL(new Blob([processor], {type: 'application/javascript'}));
          self.context.audioWorklet.addModule(url).then(function() {
            connect(new AudioWorkletNode(self.context, 'korrix-output', {outputChannelCount: [2]}));
          }).catch(function() { self.fallback(connect); });
        } else {
          self.fallback(connect);
        }
        self.context.resume();
      };
      self.fallback = function(connect) {
        var node = self.context.createScriptProcessor(1024, 0, 2);
        var chunks = [], at = 0;
        node.port = {postMessage: function(data) { if (data === 'stop') chunks = []; else chunks.push(data); }};
        node.onaudioprocess = function(e) {
          var left = e.outputBuffer.getChannelData(0), right = e.outputBuffer.getChannelData(1);
          for (var i = 0; i < left.length; i++) {
            var c = chunks[0];
            if (!c) { left[i] = right[i] = 0; continue; }
            left[i] = c[at * 2]; right[i] = c[at * 2 + 1];
            if (++at * 2 >= c.length) { chunks.shift(); at = 0; }
          }
        };
        connect(node);
      };
      self.room = function() {
        if (!self.ready || self.context.state !== 'running') return 0;
        var now = self.context.currentTime;
        self.queued = Math.max(0, self.queued - Math.round((now - self.lastTime) * rate));
        self.lastTime = now;
        return Math.max(0, Math.round(ahead * rate) - self.queued);
      };
      self.write = function(samples) {
        var chunk = new Float32Array(samples.length);
        for (var i = 0; i < samples.length; i++) chunk[i] = samples[i] / 32768;
        self.node.port.postMessage(chunk, [chunk.buffer]);
        self.queued += samples.length / 2;
      };
      self.close = function() {
        if (self.node) self.node.port.postMessage('stop');
        if (self.context) self.context.close();
        self.context = self.node = null;
        self.ready = false;
      };
      return self;
    },
  },

  korrix_web_show_error__deps: ['$KorrixPage'],
  korrix_web_show_error: function(text) {
    var panel = KorrixPage.element('korrix-error');
    if (!panel) return;
    panel.textContent = '';
    var title = document.createElement('h2');
    title.textContent = 'KORRIX Error';
    var body = document.createElement('pre');
    body.textContent = UTF8ToString(text);
    panel.appendChild(title);
    panel.appendChild(body);
    panel.hidden = false;
  },

  korrix_web_page_size__deps: ['$KorrixPage'],
  korrix_web_page_size: function(width, height) {
    HEAP32[width >> 2] = Math.max(1, window.innerWidth | 0);
    HEAP32[height >> 2] = Math.max(1, window.innerHeight | 0);
  },

  korrix_web_open_canvas__deps: ['$KorrixPage'],
  korrix_web_open_canvas: function(caption, width, height, fullscreen) {
    var title = UTF8ToString(caption);
    if (title) document.title = title;
    var canvas = KorrixPage.element('canvas');
    canvas.style.aspectRatio = width + ' / ' + height;
    KorrixPage.width = width;
    KorrixPage.height = height;
    var banner = KorrixPage.element('korrix-start');
    if (banner && !KorrixPage.started) banner.hidden = false;
    // A page may not enter full screen before the user acts; the button
    // and Alt+Enter or F11 do it then.
    if (fullscreen) {
      var full = KorrixPage.element('korrix-full');
      if (full) full.classList.add('korrix-wanted');
    }
  },

  korrix_web_cursor_visible__deps: ['$KorrixPage'],
  korrix_web_cursor_visible: function(visible) {
    var canvas = KorrixPage.element('canvas');
    if (canvas) canvas.style.cursor = visible ? '' : 'none';
  },

  korrix_web_toggle_fullscreen__deps: ['$KorrixPage'],
  korrix_web_toggle_fullscreen: function() { KorrixPage.toggleFullscreen(); },

  korrix_web_next_frame__sig: 'vi',
  korrix_web_next_frame: function(display) {
    // Measured by bench/web_figures.py: when the first frame was done (ms
    // since the page began to load) and how many have been done since.
    // The program calls this once more as it resumes; that call is no frame.
    var page = Module.korrixPage;
    if (page && Asyncify.state !== Asyncify.State.Rewinding) {
      if (!page.frameCount) page.firstFrameMs = performance.now();
      page.frameCount = (page.frameCount || 0) + 1;
    }
    return Asyncify.handleSleep(function(wakeUp) {
      if (display) {
        requestAnimationFrame(function() { wakeUp(); });
      } else {
        var channel = new MessageChannel();
        channel.port1.onmessage = function() { wakeUp(); };
        channel.port2.postMessage(0);
      }
    });
  },

  // Save data reach IndexedDB through the page's write-through after each
  // frame that wrote them (page_web.js), so a file's fsync has nothing to
  // wait for. The library's version would wait for IndexedDB by pausing the
  // program, which only the frame loop can do: a script writing a file would
  // run on as if it had paused and the next frame would find the program
  // half paused.
  fd_sync__sig: 'ii',
  fd_sync: function(fd) { return 0; },

  korrix_web_next_event__deps: ['$KorrixPage'],
  korrix_web_next_event: function(code, codeSize, x, y) {
    var event = KorrixPage.events.shift();
    if (!event) return 0;
    stringToUTF8(event.code || '', code, codeSize);
    HEAP32[x >> 2] = event.x | 0;
    HEAP32[y >> 2] = event.y | 0;
    return event.kind;
  },

  korrix_web_pad_count: function() {
    var pads = (navigator.getGamepads && navigator.getGamepads()) || [];
    var count = 0;
    for (var i = 0; i < pads.length; i++) if (pads[i] && pads[i].connected) count = i + 1;
    return count;
  },

  korrix_web_read_pad: function(pad, axes, buttons) {
    var pads = navigator.getGamepads ? navigator.getGamepads() : [];
    var p = pads && pads[pad];
    if (!p || !p.connected) return 0;
    var value = function(i) { return p.buttons[i] ? p.buttons[i].value : 0; };
    var list = [p.axes[0] || 0, p.axes[1] || 0, p.axes[2] || 0, p.axes[3] || 0, value(6), value(7)];
    for (var i = 0; i < 6; i++) HEAPF32[(axes >> 2) + i] = list[i];
    var mask = 0;
    for (var b = 0; b < p.buttons.length && b < 32; b++) if (p.buttons[b].pressed) mask |= 1 << b;
    HEAPU32[buttons >> 2] = mask >>> 0;
    return 1;
  },

  korrix_web_audio_open__deps: ['$KorrixPage'],
  korrix_web_audio_open: function() {
    if (!KorrixPage.audio) KorrixPage.audio = KorrixPage.makeAudio();
    if (KorrixPage.started) KorrixPage.audio.start();
  },

  korrix_web_audio_room__deps: ['$KorrixPage'],
  korrix_web_audio_room: function() { return KorrixPage.audio ? KorrixPage.audio.room() : 0; },

  korrix_web_audio_write__deps: ['$KorrixPage'],
  korrix_web_audio_write: function(samples, frames) {
    KorrixPage.audio.write(HEAP16.subarray(samples >> 1, (samples >> 1) + frames * 2));
  },

  korrix_web_audio_close__deps: ['$KorrixPage'],
  korrix_web_audio_close: function() {
    if (KorrixPage.audio) KorrixPage.audio.close();
    KorrixPage.audio = null;
  },

  // The run has ended: the save data is stored, and a --frames run leaves
  // its results where tests read them (window.korrix) and says so in the
  // page's title.
  korrix_web_finished: function(status) {
    var page = Module.korrixPage;
    if (!page) return;
    page.sync(function() {
      if (!page.frames) return;
      var read = function(path) { try { return FS.readFile(path); } catch (e) { return null; } };
      var files = {};
      FS.readdir(page.dataDir).forEach(function(name) {
        if (name !== '.' && name !== '..') files[name] = read(page.dataDir + '/' + name);
      });
      var canvas = document.getElementById('canvas');
      window.korrix = {
        status: status,
        wav: read('/korrix/run.wav'),
        files: files,
        lines: page.lines.slice(),
        picture: canvas ? canvas.toDataURL('image/png') : null,
      };
      document.title = 'korrix: done';
    });
  },
});
