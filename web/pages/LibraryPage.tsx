export default function LibraryPage() {
  return (
    <main data-page="library">
      <h1>Part Library</h1>
    </main>
  );
}
