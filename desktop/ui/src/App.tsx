export function App() {
  return (
    <main className="app-shell">
      <h1 className="app-title">Vantrel</h1>
    </main>
  );
}
