import { defineConfig } from "vitest/config";

// The filmstrip's figures in Chromium, printed as "name: value unit" lines.
export default defineConfig({
  test: {
    include: ["tests/bench/**/*.bench.test.ts"],
    globalSetup: ["tests/browser/globalSetup.ts"],
    testTimeout: 120_000,
    hookTimeout: 60_000,
    disableConsoleIntercept: true,
  },
});
