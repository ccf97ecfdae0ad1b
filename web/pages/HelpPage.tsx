export default function HelpPage() {
  return (
    <main data-page="help">
      <h1>Help</h1>
    </main>
  );
}
