import { defineConfig } from "vitest/config";

// The built page in a real browser engine: Debian's Chromium driven by playwright-core.
// VANTREL_UI_DIST names the folder of the built bundle.
export default defineConfig({
  test: {
    include: ["tests/browser/**/*.test.ts"],
    globalSetup: ["tests/browser/globalSetup.ts"],
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
