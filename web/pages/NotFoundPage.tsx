export default function NotFoundPage() {
  return (
    <main data-page="not-found">
      <h1>404 - Page Not Found</h1>
    </main>
  );
}
