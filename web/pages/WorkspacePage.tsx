export default function WorkspacePage() {
  return (
    <main data-page="workspace">
      <h1>Workspace</h1>
    </main>
  );
}
