// Builds the mock host once into a single script that every page test adds before the page's
// own script. The shipped bundle under test never contains it.
import { resolve } from "node:path";
import { build } from "vite";
import type { TestProject } from "vitest/node";

declare module "vitest" {
  export interface ProvidedContext {
    mockScript: string;
  }
}

export default async function setup(project: TestProject) {
  const output = await build({
    configFile: false,
    logLevel: "silent",
    oxc: { jsx: { runtime: "automatic" } },
    build: {
      write: false,
      minify: false,
      lib: { entry: resolve(import.meta.dirname, "../../src/mock/install.ts"), formats: ["iife"], name: "vantrelMockHost" },
    },
  });
  const results = Array.isArray(output) ? output : [output];
  const chunk = results.flatMap((result) => ("output" in result ? result.output : [])).find((item) => item.type === "chunk");
  if (!chunk || chunk.type !== "chunk") throw new Error("the mock host did not build");
  project.provide("mockScript", chunk.code);
}
