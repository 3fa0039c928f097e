// export: a game as a web page. The page holds a small stage (canvas,
// "click to play" banner, full-screen button, error panel), the game's
// settings for the runtime's page script, and the runtime itself, inline
// or beside it.
#include <cctype>
#include <stdexcept>

#include "korrixc/korrixc.h"

namespace {

// The page head, from the doctype up to the stage's closing div; WebPage replaces its one "TITLE"
// with the game's name and appends the settings script, the runtime and the closing tags. The
// start banner and the error panel begin with the hidden attribute.
const char kPageHead[] = R"PAGE(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>TITLE</title>
<style>
html, body { margin: 0; height: 100%; background: #000; color: #ddd; font: 16px sans-serif; overflow: hidden; }
#korrix-stage { position: relative; width: 100%; height: 100%; display: flex; align-items: center;
  justify-content: center; background: #000; }
#canvas { display: block; width: 100%; height: 100%; object-fit: contain; outline: none; }
#korrix-start { position: absolute; left: 50%; bottom: 8%; transform: translateX(-50%); padding: 0.6em 1.4em;
  background: rgba(0, 0, 0, 0.7); border: 1px solid #888; border-radius: 4px; cursor: pointer; }
#korrix-full { position: absolute; right: 0.5em; bottom: 0.5em; background: rgba(0, 0, 0, 0.5); color: #ddd;
  border: 1px solid #666; border-radius: 4px; padding: 0.3em 0.7em; cursor: pointer; }
#korrix-full.korrix-wanted { border-color: #fff; }
#korrix-error { position: absolute; inset: 10% 10% auto 10%; background: #400; color: #fff; border: 2px solid #f66;
  padding: 1em 1.5em; font-family: monospace; white-space: pre-wrap; }
#korrix-error h2 { margin: 0 0 0.5em; font: bold 18px sans-serif; }
#korrix-error pre { margin: 0; white-space: pre-wrap; }
</style>
</head>
<body>
<div id="korrix-stage">
<canvas id="canvas" tabindex="0"></canvas>
<div id="korrix-start" hidden>click to play</div>
<button id="korrix-full" type="button" title="Full screen (Alt+Enter, F11)">full screen</button>
<div id="korrix-error" hidden></div>
</div>
)PAGE";

// The standard base64 alphabet, indexed by a 6-bit value.
const char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs each group of up to three bytes into the top of a 24-bit number and writes four 6-bit
// digits, padding a short last group with '='; "M" (0x4D) gives group 0x4D0000, digits 19 and 16,
// so "TQ==".
std::string Base64(const std::string& bytes) {
  std::string text;
  // Four characters per started group of three bytes, e.g. 4 bytes reserve 8.
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // The cast to uint8_t comes before the shift so a byte above 0x7F does not sign-extend into
    // the group's upper bits.
    uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 2]);
    text += kBase64Digits[(group >> 18) & 63];
    text += kBase64Digits[(group >> 12) & 63];
    // Positions past the end of the input become '=' rather than a digit, so output length is
    // always a multiple of four.
    text += i + 1 < bytes.size() ? kBase64Digits[(group >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? kBase64Digits[group & 63] : '=';
  }
  return text;
}

// The runtime's script placed inside a <script> element: it must not end
// the element early.
std::string InlineScript(const std::string& script) {
  // HTML parsing would end the script element at this text and run the rest as markup, so such a
  // script is refused with an exception instead of being embedded.
  if (script.find("</script") != std::string::npos)
    throw std::runtime_error("the runtime's script holds \"</script\" and cannot be put inside a page");
  return "<script>\n" + script + "\n</script>\n";
}

}  // namespace

// Keeps what follows the last '/', the whole path when there is none; "games/My Game.kxp" becomes
// "My Game", then "My_Game", and an empty result (a path ending in '/') becomes "game".
std::string WebGameName(const std::string& path) {
  std::string name = path.substr(path.rfind('/') + 1);
  const size_t dot = name.rfind('.');
  // dot > 0 leaves a name that only starts with a dot whole, so ".kxp" turns into "_kxp" rather
  // than empty.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
  return name.empty() ? "game" : name;
}

std::string WebPage(KxcPageKind kind, const std::string& name, const std::string& block,
                    const std::string& runtimeScript, const std::string& packedWasm) {
  std::string page = kPageHead;
  // Only the first "TITLE" is replaced; the head holds it once, inside the title element.
  page.replace(page.find("TITLE"), 5, name);
  const bool single = kind == KxcPageKind::Single;
  // Both kinds name NAME.dat as blockUrl; only a single page adds the block and the gzipped wasm
  // as base64 strings.
  page += "<script>\nvar KORRIX_GAME = {name: '" + name + "', blockUrl: '" + name + ".dat'";
  if (single) page += ",\n  block: '" + Base64(block) + "',\n  wasmGzip: '" + Base64(packedWasm) + "'";
  page += "};\n</script>\n";
  // A hosted page loads korrix.js from beside itself; a single page carries the runtime script
  // inline.
  page += single ? InlineScript(runtimeScript) : "<script src=\"korrix.js\"></script>\n";
  return page + "</body>\n</html>\n";
}
