import { useEffect } from "react";

const TEXT = "404: This page could not be found.";

/** Shown, without the frame, after a client-side navigation to a route that does not exist. */
export default function NotFoundPage() {
  useEffect(() => {
    const previous = document.title;
    document.title = TEXT;
    return () => {
      document.title = previous;
    };
  }, []);
  return (
    <main data-page="not-found" className="flex h-dvh items-center justify-center">
      <h1 className="text-sm font-medium">{TEXT}</h1>
    </main>
  );
}
