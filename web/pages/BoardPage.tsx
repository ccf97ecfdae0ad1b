export default function BoardPage() {
  return (
    <main data-page="board">
      <h1>Board</h1>
    </main>
  );
}
