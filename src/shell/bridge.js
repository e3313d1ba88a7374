// The bridge: runs in an isolated script world of the program's own windows,
// where no page script and no frame of another origin can reach it, and
// installs itself only in a top-frame document of the program's own origin.
// The page's main world reaches it through DOM events on its own document:
// "<id>\n<command>\n<arguments>" goes out as a cancelled "quillon:call";
// "<id>\n<answer>" comes back as "quillon:answer". The call goes to native
// code whole, id included, so the program's debug lines name the page's id.
(() => {
  if (location.origin !== "app://localhost") return;
  const handler = window.webkit.messageHandlers.quillon;
  const answer = (id, text) =>
    document.dispatchEvent(new CustomEvent("quillon:answer", { detail: id + "\n" + text }));
  document.addEventListener("quillon:call", (event) => {
    const call = event.detail;
    if (typeof call !== "string") return;
    const cut = call.indexOf("\n");
    if (cut < 0) return;
    event.preventDefault();
    const id = call.slice(0, cut);
    handler.postMessage(call).then(
      (text) => answer(id, text),
      (error) => answer(id, JSON.stringify({ status: 500, json: String(error) })));
  });
})();
