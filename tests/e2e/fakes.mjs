// Stand-ins for the desktop's dialogs in end-to-end runs and benchmarks of
// the real program: the fake zenity of tests/e2e/fake-bin first on PATH, and a
// session bus of its own without any service files, so no file chooser portal
// can start and the host falls back to zenity. The fake answers each dialog
// with the next line of $HOME/zenity-answers (no line: Cancel) and logs each
// call's arguments as one line to $HOME/zenity-calls. The fake xdg-open beside
// it opens nothing and logs its arguments to $HOME/xdg-open-calls.
import { spawn } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

/** The folder of the fake zenity, to put first on the program's PATH. */
export const FAKE_BIN = join(dirname(fileURLToPath(import.meta.url)), "fake-bin");

/** The fake zenity's answers and calls for a program whose HOME is `home`. */
export function fakeZenity(home) {
  const answers = join(home, "zenity-answers");
  const calls = join(home, "zenity-calls");
  return {
    /** The next dialogs' answers, one path each; the dialogs after them are cancelled. */
    answer: (...paths) => writeFileSync(answers, paths.map((p) => `${p}\n`).join("")),
    /** The next dialog is cancelled. */
    cancel: () => writeFileSync(answers, ""),
    /** Every call's arguments so far, a line each. */
    calls: () => (existsSync(calls) ? readFileSync(calls, "utf8") : ""),
  };
}

/** What the fake xdg-open of tests/e2e/fake-bin was asked to open for a program whose HOME is `home`, a call each. */
export function fakeOpener(home) {
  const calls = join(home, "xdg-open-calls");
  return () => (existsSync(calls) ? readFileSync(calls, "utf8").split("\n").filter(Boolean) : []);
}

/** The program's environment for the fake zenity (and the fake xdg-open) on `bus`. */
export const fakeDialogEnv = (bus) => ({
  PATH: `${FAKE_BIN}:${process.env.PATH}`,
  DBUS_SESSION_BUS_ADDRESS: bus.address,
});

/** A session bus of the test's own in `dir` with no service files, so no portal can start. */
export async function privateBus(dir) {
  const config = join(dir, "bus.conf");
  writeFileSync(
    config,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=${dir}/bus</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`,
  );
  const daemon = spawn("dbus-daemon", ["--nofork", `--config-file=${config}`], { stdio: "ignore" });
  for (let i = 0; i < 50 && !existsSync(join(dir, "bus")); i++) await new Promise((r) => setTimeout(r, 100));
  return { address: `unix:path=${dir}/bus`, stop: () => daemon.kill() };
}
