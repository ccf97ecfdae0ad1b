// The program with its file dialogs answered from a list: a fake zenity first
// on PATH and a private session bus on which no portal can start, so the host
// falls back to zenity.
import { spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startProgram } from "./harness.mjs";

export { chooseMenuItem } from "./harness.mjs";

export async function startWithFakeDialogs() {
  const work = mkdtempSync(join(tmpdir(), "corvadel-dialogs-"));
  const answers = join(work, "answers");
  const log = join(work, "zenity.log");
  // Each call logs its arguments and answers with the next line; no line is Cancel.
  writeFileSync(
    join(work, "zenity"),
    `#!/bin/sh\nprintf '%s\\n' "$*" >> "${log}"\nline=$(head -n 1 "${answers}")\nsed -i 1d "${answers}"\n[ -z "$line" ] && exit 1\nprintf '%s\\n' "$line"\n`,
  );
  chmodSync(join(work, "zenity"), 0o755);
  writeFileSync(answers, "");
  writeFileSync(
    join(work, "bus.conf"),
    `<busconfig><type>session</type><listen>unix:dir=${work}</listen><policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>`,
  );
  const bus = spawn("dbus-daemon", [`--config-file=${join(work, "bus.conf")}`, "--print-address", "--nofork"], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const address = await new Promise((ok, fail) => {
    bus.stdout.once("data", (d) => ok(String(d).trim()));
    bus.once("error", fail);
  });
  // The home lives in the work folder, so that a restart finds what the program left there.
  const home = join(work, "home");
  mkdirSync(home);
  const env = { PATH: `${work}:${process.env.PATH}`, DBUS_SESSION_BUS_ADDRESS: address };
  let app;
  try {
    app = await startProgram({ home, env });
  } catch (err) {
    bus.kill();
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
    answer: (...paths) => writeFileSync(answers, paths.map((p) => `${p}\n`).join("")),
    dialogLog: () => (existsSync(log) ? readFileSync(log, "utf8") : ""),
    stop: async () => {
      await app.stop();
      bus.kill();
      rmSync(work, { recursive: true, force: true });
    },
  };
}

/** Chooses a menu bar item, as a user does. */
