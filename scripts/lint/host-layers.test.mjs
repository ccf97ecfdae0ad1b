import { test } from "node:test";
import assert from "node:assert/strict";
import { upwardIncludes } from "./host-layers.mjs";

test("an include is upward when it names a higher layer or a sibling of the same rank", () => {
  const cases = [
    ["core", '#include "core/result.h"', []],
    ["core", '#include "commands/db_commands.h"', ['#include "commands/db_commands.h"']],
    ["db", '#include "settings/settings.h"\n#include "dispatch/args.h"', ['#include "dispatch/args.h"']],
    ["commands", '#include "shell/main_window.h"', ['#include "shell/main_window.h"']],
    ["tools", '#include "shell/main_window.h"', ['#include "shell/main_window.h"']],
    ["shell", '#include "dialogs/file_dialog.h"\n#include <gtk/gtk.h>', []],
    ["step_export", '  #  include "step_export/modeller/solid.h"', []],
  ];
  for (const [folder, text, expected] of cases) assert.deepEqual(upwardIncludes(folder, text), expected, text);
});
