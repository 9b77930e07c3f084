import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

// The development server runs the page against the mock host, installed before the page's own
// script; the built bundle never contains it.
const mockHost: Plugin = {
  name: "vantrel-mock-host",
  apply: "serve",
  transformIndexHtml: () => [
    { tag: "script", attrs: { type: "module", src: "/src/mock/install.ts" }, injectTo: "head-prepend" },
  ],
};

// The desktop program embeds the build as the page, one script, one stylesheet and the two
// product icons, so nothing is split into chunks and nothing is loaded from elsewhere.
export default defineConfig({
  base: "./",
  plugins: [mockHost],
  oxc: { jsx: { runtime: "automatic" } },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    cssCodeSplit: false,
    modulePreload: false,
    assetsInlineLimit: 0,
    rolldownOptions: {
      output: {
        codeSplitting: false,
        entryFileNames: "assets/vantrel-ui.js",
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith(".css")) ? "assets/vantrel-ui.css" : "assets/[name][extname]",
      },
    },
  },
  test: {
    include: ["tests/unit/**/*.test.ts"],
  },
});
