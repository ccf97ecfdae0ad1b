export default function MaterialLibraryPage() {
  return (
    <main data-page="material-library">
      <h1>Material Library</h1>
    </main>
  );
}
