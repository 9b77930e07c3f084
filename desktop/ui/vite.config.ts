import { defineConfig } from "vitest/config";

// The desktop program embeds the build as exactly one script and one stylesheet beside the
// page, so nothing is split into chunks and nothing is loaded from elsewhere.
export default defineConfig({
  base: "./",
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
        assetFileNames: "assets/vantrel-ui[extname]",
      },
    },
  },
  test: {
    include: ["tests/unit/**/*.test.ts"],
  },
});
