// Stand-ins for the desktop's dialogs in end-to-end runs and benchmarks of
// the real program: a fake zenity first on PATH, and a session bus of its
// own without any service files, so no file chooser portal can start.
import { spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

/** A zenity stand-in: prints the answer file after its first line, exits with that line's status. */
export function fakeZenity(dir) {
  const bin = join(dir, "bin");
  mkdirSync(bin);
  const answer = join(dir, "zenity-answer");
  const script = join(bin, "zenity");
  writeFileSync(
    script,
    `#!/bin/sh\nprintf '%s\\n' "$@" > '${dir}/zenity-args'\nstatus=$(head -n 1 '${answer}')\ntail -n +2 '${answer}'\nexit "$status"\n`,
  );
  chmodSync(script, 0o755);
  return {
    bin,
    pick: (path) => writeFileSync(answer, `0\n${path}\n`),
    cancel: () => writeFileSync(answer, "1\n"),
  };
}

/** A session bus of the test's own with no service files, so no portal can start. */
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
