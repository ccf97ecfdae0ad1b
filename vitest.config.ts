import { defineConfig } from "vitest/config";
import { resolve } from "node:path";

export default defineConfig({
  resolve: { alias: { "@": resolve(import.meta.dirname, "web") } },
  test: {
    include: ["web/**/*.test.ts", "web/**/*.test.tsx"],
    environment: "node",
    // Real-file and megabyte-line cases are slow on a loaded machine; the limit
    // only catches hangs, speed is measured by the benchmarks.
    testTimeout: 60000,
  },
});
