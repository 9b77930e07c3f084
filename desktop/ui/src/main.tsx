import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { installEventReceiver, invokeCommand, listenEvent } from "./bridge/transport";
import { recordPageErrors, runSelfTest } from "./selftest/selfTest";
import { browserEnv } from "./shell/browserEnv";
import { Shell } from "./shell/shell";
import { ShellContext } from "./shell/useShell";
import "./styles.css";

// Errors are recorded from the first moment, for a self-test run to report them.
const pageErrors = recordPageErrors(window);
installEventReceiver();
const shell = new Shell({ invoke: invokeCommand, listen: listenEvent }, browserEnv);
let selfTestStarted = false;
shell.addReaction((_previous, next) => {
  if (selfTestStarted || !next.snapshot.smokeTestMode) return;
  selfTestStarted = true;
  void runSelfTest(shell, pageErrors);
});
shell.start();

const root = document.getElementById("root");
if (!root) throw new Error("the page has no #root element");
createRoot(root).render(
  <StrictMode>
    <ShellContext.Provider value={shell}>
      <App />
    </ShellContext.Provider>
  </StrictMode>,
);
