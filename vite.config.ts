import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { copyFileSync, mkdirSync } from "node:fs";
import { dirname, resolve } from "node:path";

// Every page is the same client-side application; the host serves each page
// path from its own HTML file, so the build writes one copy per page.
const PAGE_FILES = [
  "library.html",
  "material-library.html",
  "settings.html",
  "workspace.html",
  "help.html",
  "help/export-ecxml.html",
  "help/part-library.html",
  "help/material-library.html",
  "404.html",
  "_not-found.html",
];

const outDir = resolve(import.meta.dirname, "out");

function pageCopies(): Plugin {
  return {
    name: "corvadel-page-copies",
    apply: "build",
    closeBundle() {
      const index = resolve(outDir, "index.html");
      for (const page of PAGE_FILES) {
        const target = resolve(outDir, page);
        mkdirSync(dirname(target), { recursive: true });
        copyFileSync(index, target);
      }
    },
  };
}

export default defineConfig({
  root: resolve(import.meta.dirname, "web"),
  publicDir: resolve(import.meta.dirname, "web/static"),
  base: "/",
  plugins: [react(), tailwindcss(), pageCopies()],
  resolve: { alias: { "@": resolve(import.meta.dirname, "web") } },
  build: {
    outDir,
    emptyOutDir: true,
    assetsDir: "assets",
    chunkSizeWarningLimit: 4096,
  },
  server: { port: 2028, strictPort: true },
});
