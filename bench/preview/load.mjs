// Imports a generated IDF pair through File > Import IDF... and returns the
// times (ms) to the first frame that shows the whole board: from the click on
// the menu item (reading, building and matching included), and from the
// render that hands the model to the page.
import { chooseMenuItem } from "../../tests/e2e/fakeDialogs.mjs";

export async function importBoard(dialogs, files, count) {
  const b = dialogs.app.browser;
  dialogs.answer(files.emn);
  // The page notes when the item is clicked and watches every frame for the board's parts.
  await b.execute((n) => {
    window.__benchClick = null;
    window.__benchPainted = null;
    window.__benchShown = null;
    // The status bar's count appears in the same render that hands the view its parts.
    new MutationObserver((_, observer) => {
      if (window.__benchShown === null && document.body.innerText.includes(`${n.toLocaleString()} components`)) {
        window.__benchShown = performance.now();
        observer.disconnect();
      }
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
    document.addEventListener(
      "click",
      (e) => {
        const item = e.target instanceof Element ? e.target.closest('[role="menuitem"]') : null;
        if (item?.textContent === "Import IDF...") window.__benchClick ??= performance.now();
      },
      { capture: true },
    );
    const watch = () => {
      const el = document.querySelector('[data-testid="pcb-preview-2d"] canvas');
      // The board is drawn in pieces; it is shown once the canvas no longer says it is drawing.
      if (window.__benchClick !== null && el !== null && el.width > 0 && el.dataset.drawing === undefined) {
        // The frame that shows the board begins now; the readback below is this probe's own cost, not the view's.
        const at = performance.now();
        const d = el.getContext("2d").getImageData(el.width / 2 - 20, el.height / 2 - 20, 40, 40).data;
        for (let i = 0; i < d.length; i += 4) {
          if (d[i + 2] > 200 && d[i] < 120) {
            window.__benchPainted = at;
            return;
          }
        }
      }
      requestAnimationFrame(watch);
    };
    requestAnimationFrame(watch);
  }, count);
  await chooseMenuItem(b, "File", "Import IDF...");
  await b.waitUntil(async () => b.execute(() => window.__benchPainted !== null), { timeout: 300000, interval: 200 });
  return b.execute(() => ({
    fromClick: window.__benchPainted - window.__benchClick,
    fromModel: window.__benchShown === null ? NaN : window.__benchPainted - window.__benchShown,
  }));
}
