import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { installEventReceiver, invokeCommand, listenEvent } from "./bridge/transport";
import { browserEnv } from "./shell/browserEnv";
import { Shell } from "./shell/shell";
import { ShellContext } from "./shell/useShell";
import "./styles.css";

installEventReceiver();
const shell = new Shell({ invoke: invokeCommand, listen: listenEvent }, browserEnv);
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
