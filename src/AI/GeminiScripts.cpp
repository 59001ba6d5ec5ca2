// The scripts the bridge puts into Gemini's page: the bootstrap that hooks the page's ways of
// producing media, and the probe, type, send and report scripts run on demand in the main frame.
#include "AI/GeminiBridge.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Counts an element as visible when it is wider than 30 and taller than 10 pixels and not hidden
// by style; one of 40 by 10 fails. An error counts as not visible. The text is a complete function
// declaration, so script bodies can follow it directly.
const char* const visibleFunction = R"JS(function visible(el) {
    try {
      var r = el.getBoundingClientRect();
      var s = window.getComputedStyle(el);
      return r.width > 30 && r.height > 10 && s.visibility !== "hidden" && s.display !== "none";
    } catch (e) { return false; }
  }
  )JS";

// The scripts place this inside single-quoted JavaScript strings, so it may contain double quotes
// but no single ones. Matches come back in document order, not in the order of the selectors.
const char* const editorSelector =
    R"(div.ql-editor[contenteditable="true"], rich-textarea [contenteditable="true"], [role="textbox"][contenteditable="true"], textarea, [contenteditable="true"])";

// Opens a function and leaves it open: the body must end with "})()" to close and call it, and its
// return value becomes the script's answer.
QString wrapped(const QString& body)
{
    return QStringLiteral("(function () {\n  ") + QLatin1String(visibleFunction) + body;
}

// A text as one JavaScript string literal (JSON string escaping).
QString jsString(const QString& text)
{
    // The text is put in a one-element array because a JSON document needs an array or object at
    // its top. A text say "hi" becomes ["say \"hi\""], and cutting the first and last byte leaves
    // the quoted literal.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // "[" + literal + "]"
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

// Builds the script that must be in the page before arm() or disarm() can do anything. It wraps
// object URLs, fetch and XMLHttpRequest, and scans audio and video elements on changes and every
// 1.5 seconds. These routes meet in deliver(), which posts media while armed. The page's own calls
// still get their original results. The limit is in bytes.
QString GeminiBridge::bootstrapScript(qint64 largest)
{
    // The first line stops a second injection from wrapping the wrappers. deliver() remembers size
    // and type before it reads the blob, so a 50000-byte audio/mpeg found by two routes, or by
    // repeated scans, is posted once until arm() clears the memory. Scans use the saved fetch,
    // otherwise their own requests would pass through the hook. Fetched responses are cloned
    // because a body can be read once and the page needs it too.
    static const QString script = QStringLiteral(R"JS((function () {
  if (window.__vt) return;
  function post(m) {
    try { window.webkit.messageHandlers.vantorell.postMessage(m); } catch (e) {}
  }
  var vt = { armed: false, seen: {} };
  vt.arm = function () { vt.armed = true; vt.seen = {}; post({ type: "log", text: "armed" }); };
  vt.disarm = function () { vt.armed = false; };
  window.__vt = vt;
  function isMedia(t) { return /^(audio|video)\//i.test(t || ""); }
  function toB64(blob) {
    return new Promise(function (resolve, reject) {
      var reader = new FileReader();
      reader.onload = function () {
        var s = String(reader.result || "");
        var i = s.indexOf(",");
        resolve(i >= 0 ? s.slice(i + 1) : "");
      };
      reader.onerror = function () { reject(reader.error); };
      reader.readAsDataURL(blob);
    });
  }
  function deliver(blob, source) {
    if (!vt.armed || !blob || !(blob.size >= 20000)) return;
    if (!(isMedia(blob.type) || blob.type === "application/octet-stream")) return;
    var key = String(blob.size) + ":" + blob.type;
    if (vt.seen[key]) return;
    vt.seen[key] = true;
    // Larger than the program takes: not read, not sent (its base64 would be a third larger still).
    if (blob.size > LARGEST) {
      post({ type: "log", text: "skipped " + blob.size + " bytes of " + (blob.type || "?") + ": larger than " + LARGEST });
      return;
    }
    toB64(blob).then(function (b64) {
      post({ type: "media", mime: blob.type, b64: b64, source: source });
    }, function () {});
  }
  var savedCreateObjectURL = URL.createObjectURL;
  URL.createObjectURL = function (obj) {
    try { if (obj instanceof Blob) deliver(obj, "object-url"); } catch (e) {}
    return savedCreateObjectURL.apply(this, arguments);
  };
  var savedFetch = window.fetch;
  if (savedFetch) {
    window.fetch = function () {
      var p = savedFetch.apply(this, arguments);
      try {
        p.then(function (response) {
          try {
            if (!vt.armed || !isMedia(response.headers.get("content-type"))) return;
            response.clone().blob().then(function (b) { deliver(b, "fetch"); }, function () {});
          } catch (e) {}
        }, function () {});
      } catch (e) {}
      return p;
    };
  }
  var savedOpen = XMLHttpRequest.prototype.open;
  XMLHttpRequest.prototype.open = function () {
    var xhr = this;
    try {
      xhr.addEventListener("load", function () {
        try {
          if (vt.armed && isMedia(xhr.getResponseHeader("content-type")) && xhr.response instanceof Blob)
            deliver(xhr.response, "xhr");
        } catch (e) {}
      });
    } catch (e) {}
    return savedOpen.apply(this, arguments);
  };
  function inspect(el) {
    try {
      var src = el.currentSrc || el.src;
      if (!src) return;
      var p = /^http/.test(src) ? savedFetch.call(window, src, { credentials: "include" }) : savedFetch.call(window, src);
      p.then(function (r) { return r.blob(); }).then(function (b) { deliver(b, "media-element"); }, function () {});
    } catch (e) {}
  }
  function scan() {
    if (!vt.armed) return;
    var els = document.querySelectorAll("audio,video");
    for (var i = 0; i < els.length; i++) inspect(els[i]);
  }
  try {
    new MutationObserver(scan).observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ["src"] });
  } catch (e) {}
  setInterval(scan, 1500);
})();
)JS");
    // Works on a copy, so the static text keeps its placeholder for the next call. The match is
    // case-sensitive and replaces each occurrence, both in the comparison and in the log message.
    return QString(script).replace(QLatin1String("LARGEST"), QString::number(largest));
}

// Gathers what the page shows as one JSON string. Input fields must be visible to count, but a
// sign-in link counts wherever it stands in the document. The account is the first label starting
// with exactly "Google Account", and the page text is cut to 800 characters before it is
// lowercased for comparison.
QString GeminiBridge::probeScript(const QString& accountHost)
{
    const QString hostLiteral = jsString(accountHost);
    // Both values go into one arg() call, which fills the places in a single pass; a "%2" inside
    // the first value would not be taken for a place.
    return wrapped(QStringLiteral(R"JS(var editors = document.querySelectorAll('%1');
  var hasInput = false;
  for (var i = 0; i < editors.length; i++) if (visible(editors[i])) { hasInput = true; break; }
  var accounts = %2;
  var signInLink = false;
  var links = document.querySelectorAll("a");
  for (var j = 0; j < links.length; j++) {
    var href = links[j].getAttribute("href") || "";
    if (href.indexOf(accounts + "/ServiceLogin") >= 0 || href.indexOf(accounts + "/v3/signin") >= 0) { signInLink = true; break; }
  }
  function anyVisible(selector) {
    var els = document.querySelectorAll(selector);
    for (var k = 0; k < els.length; k++) if (visible(els[k])) return true;
    return false;
  }
  var account = "";
  var labelled = document.querySelectorAll("[aria-label]");
  for (var m = 0; m < labelled.length; m++) {
    var label = labelled[m].getAttribute("aria-label") || "";
    if (label.indexOf("Google Account") === 0) { account = label; break; }
  }
  var text = document.body ? String(document.body.innerText || "").slice(0, 800).toLowerCase() : "";
  return JSON.stringify({
    host: location.host,
    url: location.href,
    title: document.title,
    hasInput: hasInput,
    signInLink: signInLink,
    emailField: anyVisible('input[type="email"], #identifierId, input[name="identifier"]'),
    passwordField: anyVisible('input[type="password"]'),
    account: account,
    text: text
  });
})())JS")
                       .arg(QLatin1String(editorSelector), hostLiteral));
}

// Picks the visible, enabled field with the largest area: 600 by 50 (30000) beats 200 by 100
// (20000), and equal areas go to the earlier one. The answer is "typed" or "no-input", which
// runGeneration() tests.
QString GeminiBridge::typeScript(const QString& prompt)
{
    // For plain fields the value is set through the prototype's setter, which gets past a value
    // property that a page framework put on the element. Editable blocks have their content
    // selected and replaced, with textContent as the fallback. The input event then tells the page
    // that the text changed. The box keeps the focus, which the Enter fallback in sendScript()
    // relies on.
    static const QString body = QStringLiteral(R"JS(var all = document.querySelectorAll('%1, input[type="text"]');
  var boxes = [];
  for (var i = 0; i < all.length; i++) if (visible(all[i]) && !all[i].disabled) boxes.push(all[i]);
  if (boxes.length === 0) return "no-input";
  var ranked = boxes.map(function (el, index) {
    var r = el.getBoundingClientRect();
    return { el: el, area: r.width * r.height, index: index };
  });
  ranked.sort(function (a, b) { return b.area - a.area || a.index - b.index; });
  var box = ranked[0].el;
  box.focus();
  if (box.tagName === "TEXTAREA" || box.tagName === "INPUT") {
    var proto = box.tagName === "TEXTAREA" ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value").set.call(box, text);
  } else {
    document.execCommand("selectAll", false, null);
    if (!document.execCommand("insertText", false, text)) box.textContent = text;
  }
  box.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: text }));
  return "typed";
})()JS")
                                   .arg(QLatin1String(editorSelector));
    // The body ends with an open call, so the prompt becomes the argument named text. It is joined
    // on after arg() has run, so a prompt containing "%1" stays as written.
    return QStringLiteral("(function (text) {\n  ") + QLatin1String(visibleFunction) + body + jsString(prompt) +
           QStringLiteral(")");
}

// Clicks the first visible, enabled button whose label has "send" or "submit" as a whole word.
// "Send message" passes and "sender" does not; "send feedback" passes the first test but is
// refused by the second. Without such a button, Enter is sent to the focused element, and
// "sent-enter" says that the keys were dispatched, not that the page accepted them.
QString GeminiBridge::sendScript()
{
    static const QString script = wrapped(QStringLiteral(R"JS(function label(b) {
    return [b.getAttribute("aria-label") || "", b.getAttribute("mattooltip") || "", b.title || "", b.innerText || ""]
      .join(" ").toLowerCase();
  }
  var buttons = document.querySelectorAll('button, [role="button"]');
  for (var i = 0; i < buttons.length; i++) {
    var b = buttons[i];
    if (!visible(b)) continue;
    var l = label(b);
    if (!/(^|\s)(send|submit)( message| prompt)?(\s|$)/.test(l)) continue;
    if (/attach|upload|dictat|voice|record|feedback/.test(l)) continue;
    if (b.getAttribute("aria-disabled") === "true" || b.disabled) continue;
    b.click();
    return "sent";
  }
  var active = document.activeElement;
  if (active && active !== document.body) {
    ["keydown", "keypress", "keyup"].forEach(function (type) {
      active.dispatchEvent(new KeyboardEvent(type, { key: "Enter", code: "Enter", keyCode: 13, which: 13, bubbles: true }));
    });
    return "sent-enter";
  }
  return "no-send";
})())JS"));
    return script;
}

// Describes the page without the text typed into its fields: a field gives its tag and first class
// name. The address leaves out the query and fragment. At most 40 visible buttons are looked at,
// with names cut to 40 characters, and a button without a name still uses up one of the 40. The
// class test is needed because className is not a string on SVG elements.
QString GeminiBridge::reportScript()
{
    static const QString script = wrapped(QStringLiteral(R"JS(var inputs = [];
  var fields = document.querySelectorAll('textarea, [contenteditable="true"]');
  for (var i = 0; i < fields.length; i++) {
    var f = fields[i];
    if (!visible(f)) continue;
    var cls = typeof f.className === "string" ? f.className.trim().split(/\s+/)[0] : "";
    inputs.push(f.tagName + (cls ? "." + cls : ""));
  }
  var names = [];
  var buttons = document.querySelectorAll('button, [role="button"]');
  var shown = 0;
  for (var j = 0; j < buttons.length && shown < 40; j++) {
    var b = buttons[j];
    if (!visible(b)) continue;
    shown++;
    var name = (b.getAttribute("aria-label") || b.innerText || "").trim().slice(0, 40);
    if (name) names.push(name);
  }
  return [
    "Page: " + location.origin + location.pathname,
    "Title: " + document.title,
    "Inputs: " + inputs.join(", "),
    "Buttons: " + names.join(" | "),
    "Media elements: " + document.querySelectorAll("audio,video").length
  ].join("\n");
})())JS"));
    return script;
}
