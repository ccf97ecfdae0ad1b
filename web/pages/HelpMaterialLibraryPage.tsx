export default function HelpMaterialLibraryPage() {
  return (
    <main data-page="help-material-library">
      <h1>Material Library Help</h1>
    </main>
  );
}
