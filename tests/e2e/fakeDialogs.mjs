// The program with its file dialogs answered from a list: the fake zenity
// (fakes.mjs) first on PATH and a private session bus on which no portal can
// start, so the host falls back to zenity.
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fakeDialogEnv, fakeZenity, privateBus } from "./fakes.mjs";
import { startProgram } from "./harness.mjs";

export { chooseMenuItem } from "./harness.mjs";

export async function startWithFakeDialogs() {
  const work = mkdtempSync(join(tmpdir(), "corvadel-dialogs-"));
  const bus = await privateBus(work);
  // The home lives in the work folder, so that a restart finds what the program left there.
  const home = join(work, "home");
  mkdirSync(home);
  const zenity = fakeZenity(home);
  zenity.cancel();
  const env = fakeDialogEnv(bus);
  let app;
  try {
    app = await startProgram({ home, env });
  } catch (err) {
    bus.stop();
    rmSync(work, { recursive: true, force: true });
    throw err;
  }
  return {
    get app() {
      return app;
    },
    work,
    /** Closes the program and starts it again on the same home; answers the new one. */
    restart: async () => {
      await app.stop();
      app = await startProgram({ home, env });
      return app;
    },
    /** The dialog's next answers, one path a line. */
    answer: zenity.answer,
    dialogLog: zenity.calls,
    stop: async () => {
      await app.stop();
      bus.stop();
      rmSync(work, { recursive: true, force: true });
    },
  };
}
