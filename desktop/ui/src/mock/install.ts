// Installs the mock host before the page's own script: tests add it as an init script, the
// development server as the first script of the page. A seed placed on window first shapes the
// mock archive.
import { HANDLER_NAME } from "../bridge/transport";
import { createMockHost, type MockControl } from "./host";
import type { MockSeed } from "./world";

declare global {
  interface Window {
    __vantrelMockSeed?: MockSeed;
    __vantrelMock?: MockControl;
  }
}

const DEV_SEED: MockSeed = {
  frames: { count: 2400 },
  labels: [
    { name: "Research", color: "#2196F3" },
    { name: "Invoices", color: "#4CAF50" },
  ],
  frameLabels: { "moment-0002398.webp": [1], "moment-0002390.webp": [1, 2] },
  notes: [{ filename: "moment-0002399.webp", text: "Look at this again tomorrow" }],
  ocr: {
    "moment-0002400.webp": {
      text: "Verification complete",
      regions: [{ text: "Verification", x: 0.1, y: 0.8, width: 0.2, height: 0.05 }],
    },
  },
  excludable: [
    { canonicalId: "exe:firefox", displayName: "Firefox" },
    { canonicalId: "exe:keepassxc", displayName: "KeePassXC" },
  ],
  logLines: ["[2025-01-01 10:00:00.000] [Bootstrap] Vantrel started"],
};

const { postMessage, control } = createMockHost(window.__vantrelMockSeed ?? DEV_SEED);
window.webkit = { ...window.webkit, messageHandlers: { ...window.webkit?.messageHandlers, [HANDLER_NAME]: { postMessage } } };
window.__vantrelMock = control;
