// Puts a generated board into the program and returns the time (ms) from
// handing over the files to the first frame that shows the parts.
import { readFileSync } from "node:fs";

export async function loadBoard(browser, files) {
  const emn = readFileSync(files.emn, "utf8");
  const emp = readFileSync(files.emp, "utf8");
  return browser.executeAsync(
    (a, c, done) => {
      const t0 = performance.now();
      window.__scratchLoad(a, c);
      const canvas = () => document.querySelector('[data-testid="pcb-preview-2d"] canvas');
      const painted = () => {
        const el = canvas();
        const d = el.getContext("2d").getImageData(el.width / 2 - 20, el.height / 2 - 20, 40, 40).data;
        for (let i = 0; i < d.length; i += 4) if (d[i + 2] > 200 && d[i] < 120) return true;
        return false;
      };
      const poll = () => (painted() ? done(performance.now() - t0) : requestAnimationFrame(poll));
      requestAnimationFrame(poll);
    },
    emn,
    emp,
  );
}
