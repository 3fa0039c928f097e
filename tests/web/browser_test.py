"""Games in a real browser: pages made by `korrixc export`, played in
headless Chromium through the DevTools protocol, served from 127.0.0.1.

    browser_test.py CASE --bin BUILD_DIR --source SOURCE_DIR

Exits 0 when the case passes, 1 when it fails and 77 (skipped) when the
browser or the runtime for web pages is missing, saying which."""
import argparse
import base64
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pictures  # noqa: E402

SKIP = 77

# A round of a small game that leans on what differs between platforms:
# transcendental functions, noise and random numbers feed the notes it
# plays and the numbers it saves. Space plays a note, S saves.
REPLAYED = """<KApplication CustomScreenWidth="64" CustomScreenHeight="48" ClearColor="0 0 0.1 1">
  <Content>
    <Sound Name="Beep" Length="0.2" Volume="0.4" Osc1Waveform="1" FilterActive="true" FilterCutoff="0.4"
           FilterResonance="0.5"/>
    <File Name="Save" FileName="save.dat" Encoding="1">
      <OnWrite>
        <FileMoveData Property="Wave.Value"/> <FileMoveData Property="Turn.Value"/>
        <FileMoveData Property="Presses.IntValue"/>
      </OnWrite>
    </File>
  </Content>
  <OnLoaded>
    <DefineVariable Name="Wave"/>
    <DefineVariable Name="Turn"/>
    <DefineVariable Name="Presses" ValueType="Int"/>
  </OnLoaded>
  <OnUpdate>
    <KExpression>
      <Expression>
        float t = App.Time;
        Wave = Wave + sin(t * 3.1) * cos(t * 0.7) + tan(t * 0.3) * 0.01 + power(1.013, t * 7) * 0.001
               + exp(-t) + noise3(t, 0.5, 0.25) + randomUnit() * 0.5 + arcSin(frac(t) * 0.9) - arcCos(frac(t * 0.7));
        Turn = arcTan2(Wave, t + 1) + sqrt(abs(Wave));
        Chime.NoteNr = 48 + floor(frac(abs(Wave)) * 24);
      </Expression>
    </KExpression>
    <KeyPress Keys="Space">
      <OnPressed>
        <KExpression><Expression>Presses += 1;</Expression></KExpression>
        <PlaySound Name="Chime" Sound="Beep" NoteNr="60" Channel="1"/>
      </OnPressed>
    </KeyPress>
    <KeyPress Keys="S">
      <OnPressed><FileAction File="Save" Action="1"/></OnPressed>
    </KeyPress>
  </OnUpdate>
</KApplication>
"""
REPLAYED_INPUT = """20 key down Space
22 key up Space
60 key down Space
75 key up Space
130 key down Space
131 key up Space
200 key down S
201 key up S
"""
REPLAYED_FRAMES = 240

# The start of the showcase's round: start, fire at the first wave, move.
SHOWCASE_INPUT = """30 key down Space
32 key up Space
40 key down Space
45 key down Up
80 key up Up
80 key down Left
130 key up Left
130 key down Right
160 key up Space
"""
SHOWCASE_FRAMES = 170

# Traces the A key while it is held and the mouse's x, -1 to 1 over the
# drawing area, while the left button is held.
STEERED = """<KApplication CustomScreenWidth="320" CustomScreenHeight="240">
  <OnUpdate>
    <KeyPress Keys="A"><OnPressed><KExpression><Expression>trace("key", 1);</Expression></KExpression></OnPressed></KeyPress>
    <KeyPress Keys="{"><OnPressed><KExpression><Expression>trace("mouse", App.MousePosition.x);</Expression></KExpression></OnPressed></KeyPress>
  </OnUpdate>
</KApplication>
"""

STUCK = """<KApplication CustomScreenWidth="64" CustomScreenHeight="48">
  <OnLoaded><DefineVariable Name="N"/></OnLoaded>
  <OnUpdate><KExpression><Expression>N = 0; while (N &lt; 1) { N = N * 1; }</Expression></KExpression></OnUpdate>
</KApplication>
"""


class Case:
    def __init__(self, args):
        self.bin = os.path.abspath(args.bin)
        self.source = args.source
        self.folder = tempfile.mkdtemp(prefix="korrix-web-")
        self.browser = None
        self.server = None

    def korrixc(self, *args):
        run = subprocess.run([os.path.join(self.bin, "korrixc")] + list(args), capture_output=True, text=True,
                             timeout=300)
        if run.returncode != 0:
            raise AssertionError("korrixc %s failed: %s" % (" ".join(args), run.stderr))

    def write(self, name, text):
        path = os.path.join(self.folder, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def start(self):
        import devtools
        self.server = devtools.Server(self.folder)
        self.browser = devtools.Browser(devtools.find_chromium())

    def native(self, block, frames, *options, gles=False):
        """Runs the native runtime headless on `block` in a folder of its
        own; returns that folder."""
        folder = tempfile.mkdtemp(prefix="native-", dir=self.folder)
        command = [os.path.join(self.bin, "korrix"), "--headless", "--fixed-step", "1/60", "--frames", str(frames)]
        run = subprocess.run(command + (["--gles"] if gles else []) + list(options) + [block], cwd=folder,
                             capture_output=True, timeout=600)
        if run.returncode != 0:
            raise AssertionError("the native run of %s failed: %s" % (block, run.stderr))
        return folder

    def play(self, page, query, timeout):
        self.browser.open(self.server.url(page + query))
        if self.browser.wait_for("document.title === 'korrix: done'", timeout) is None:
            lines = self.browser.evaluate("Module.korrixPage ? Module.korrixPage.lines.join('\\n') : ''")
            raise AssertionError("the page did not finish within %d s; its lines:\n%s" % (timeout, lines))

    def close(self):
        if self.browser:
            self.browser.close()
        if self.server:
            self.server.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def progress(text):
    print(text, flush=True)


def expect(condition, text):
    if not condition:
        raise AssertionError(text)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def replay_in_both(case, block, page, script, frames):
    """The WAV and data files of a replayed round, natively and in the page."""
    case.write(script, {"replayed.txt": REPLAYED_INPUT, "showcase.txt": SHOWCASE_INPUT}[script])
    native = case.native(block, frames, "--input", os.path.join(case.folder, script), "--data-dir", "data",
                         "--wav", "round.wav")
    case.play(page, "?frames=%d&fixed-step=1/60&input=%s" % (frames, script), 300)
    files = case.browser.evaluate("Object.keys(window.korrix.files).sort()")
    page_files = {name: case.browser.bytes_of("window.korrix.files[%r]" % name) for name in files}
    data = os.path.join(native, "data")
    native_files = {name: read(os.path.join(data, name)) for name in os.listdir(data)} if os.path.isdir(data) else {}
    return case.browser.bytes_of("window.korrix.wav"), read(os.path.join(native, "round.wav")), page_files, native_files


def replayed_round_matches_native_and_saves_survive_a_reload(case):
    source = case.write("replayed.kxp", REPLAYED)
    block = os.path.join(case.folder, "replayed.dat")
    case.korrixc("build", source, "-o", block)
    case.korrixc("export", block, "-o", os.path.join(case.folder, "replayed.html"))
    showcase = os.path.join(case.bin, "examples", "showcase.dat")
    case.korrixc("export", showcase, "-o", os.path.join(case.folder, "showcase.html"))
    case.start()
    saved = {}
    for page, block, script, frames in (("replayed.html", block, "replayed.txt", REPLAYED_FRAMES),
                                        ("showcase.html", showcase, "showcase.txt", SHOWCASE_FRAMES)):
        wav, native_wav, files, native_files = replay_in_both(case, block, page, script, frames)
        expect(wav is not None and len(wav) > 44 and wav.count(0) < len(wav) - 44,
               "%s: the page gave no sound" % page)
        expect(wav == native_wav, "%s: the page's sound differs from the native run's (%d and %d bytes)"
               % (page, len(wav), len(native_wav)))
        expect(files == native_files, "%s: the page's data files %s differ from the native run's %s"
               % (page, sorted(files), sorted(native_files)))
        progress("%s: %d frames give the same sound and data files as natively" % (page, frames))
        saved[page] = files
    expect("save.dat" in saved["replayed.html"], "the replayed round saved nothing")
    # The saved file comes back from IndexedDB when the page opens again.
    case.play("replayed.html", "?frames=2&fixed-step=1/60", 120)
    again = case.browser.bytes_of("window.korrix.files['save.dat']")
    expect(again == saved["replayed.html"]["save.dat"], "the saved file did not survive the reload")


def keys_and_mouse_steer(case):
    source = case.write("steered.kxp", STEERED)
    case.korrixc("export", source, "-o", os.path.join(case.folder, "steered.html"))
    case.start()
    case.browser.open(case.server.url("steered.html?frames=100000&fixed-step=1/60"))
    # A block has no source labels: the traces are told apart by place.
    lines = "Module.korrixPage && Module.korrixPage.lines.slice(-20).join('\\n')"
    expect(case.browser.wait_for("typeof Module !== 'undefined' && Module.calledRun", 60), "the page did not start")
    case.browser.key("keyDown", "KeyA", "a", 65)
    found = case.browser.wait_for("(%s || '').indexOf('OnUpdate[0].OnPressed[0].Expression[1]: 1') >= 0" % lines, 30)
    case.browser.key("keyUp", "KeyA", "a", 65)
    expect(found, "holding A was not seen: %s" % case.browser.evaluate(lines))
    # The 320 x 240 area fills the 800 x 600 page at 2.5 times its size:
    # page x 600 is area x 240, which the game sees as 0.5.
    case.browser.mouse("mouseMoved", 600, 300)
    case.browser.mouse("mousePressed", 600, 300, "left")
    found = case.browser.wait_for("(%s || '').indexOf('OnUpdate[1].OnPressed[0].Expression[1]: 0.5') >= 0" % lines, 30)
    case.browser.mouse("mouseReleased", 600, 300, "left")
    expect(found, "the mouse was not seen at 0.5: %s" % case.browser.evaluate(lines))


def stuck_script_is_stopped(case):
    source = case.write("stuck.kxp", STUCK)
    case.korrixc("export", source, "-o", os.path.join(case.folder, "stuck.html"))
    case.start()
    case.play("stuck.html", "?frames=10&fixed-step=1/60", 60)
    lines = "\n".join(case.browser.evaluate("window.korrix.lines"))
    expect("stopping the scripts" in lines, "the stuck script was not stopped: %s" % lines)


def fatal_error_is_shown(case):
    source = case.write("plain.kxp", '<KApplication CustomScreenWidth="64" CustomScreenHeight="48"/>\n')
    hosted = os.path.join(case.folder, "hosted")
    case.korrixc("export", source, "--folder", hosted)
    with open(os.path.join(hosted, "plain.dat"), "wb") as f:
        f.write(b"not a project block at all")
    case.start()
    case.browser.open(case.server.url("hosted/index.html"))
    shown = case.browser.wait_for("(function(p){ return p && !p.hidden && p.textContent; })"
                                  "(document.getElementById('korrix-error'))", 60)
    expect(shown and shown.startswith("KORRIX Error"), "no error was shown in the page: %r" % shown)


# One frame of a game drawn by the page and by the native OpenGL ES 2 path.
# The examples without text agree within the tolerance of the native
# comparison of the drawing paths: at most 0.1% of the pixels differ by
# more than 4 levels in a channel. The page rasterises the built-in font
# with stb_truetype instead of FreeType, so glyph edges differ; with the
# edges of thin shapes that SwiftShader and llvmpipe round differently
# that is 2.4% of the showcase's title screen (measured), so 3% is allowed
# there.
PICTURES = (("shapes", 30, 0.001), ("drawing", 30, 0.001), ("spinning", 30, 0.001), ("showcase", 60, 0.03))
LEVELS = 4


def page_picture_matches_native_es2_path(case):
    case.start()
    for name, frames, share in PICTURES:
        block = os.path.join(case.bin, "examples", name + ".dat")
        case.korrixc("export", block, "-o", os.path.join(case.folder, name + ".html"))
        native = case.native(block, frames, "--screenshot", "shot.png", gles=True)
        case.play(name + ".html", "?frames=%d&fixed-step=1/60" % frames, 120)
        url = case.browser.evaluate("window.korrix.picture") or ""
        expect(url.startswith("data:image/png;base64,"), "%s: the page has no picture of its last frame" % name)
        page = pictures.read_png(base64.b64decode(url.split(",", 1)[1]))
        expected = pictures.read_png(read(os.path.join(native, "shot.png")))
        count, largest = pictures.count_differing(page, expected, LEVELS)
        allowed = share * expected[0] * expected[1]
        progress("%s: %d pixels differ by more than %d levels (%d allowed); the largest difference is %d"
                 % (name, count, LEVELS, allowed, largest))
        expect(count <= allowed, "%s: the page's picture differs from the native one" % name)


CASES = {f.__name__: f for f in (replayed_round_matches_native_and_saves_survive_a_reload, keys_and_mouse_steer,
                                 stuck_script_is_stopped, fatal_error_is_shown,
                                 page_picture_matches_native_es2_path)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--bin", required=True)
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    try:
        import devtools
    except ImportError as e:
        print("skipped: the DevTools driver needs python3-websocket (%s)" % e)
        return SKIP
    if not devtools.find_chromium():
        print("skipped: no chromium to run the pages in (scripts/ensure-packages.sh installs it)")
        return SKIP
    if not os.path.exists(os.path.join(args.bin, "web", "korrix.wasm")):
        print("skipped: the runtime for web pages is not built (it needs emscripten; "
              "scripts/ensure-packages.sh installs it)")
        return SKIP
    case = Case(args)
    try:
        CASES[args.case](case)
    except AssertionError as e:
        print("FAILED: %s" % e)
        return 1
    finally:
        case.close()
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
