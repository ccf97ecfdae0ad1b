export default function HelpPartLibraryPage() {
  return (
    <main data-page="help-part-library">
      <h1>Part Library Help</h1>
    </main>
  );
}
