import { AppShell } from "@/frame/AppShell";
import { useNavigate } from "react-router";

export default function LibraryPage() {
  const navigate = useNavigate();
  return (
    <AppShell menubarProps={{ onNew: () => void navigate("/") }}>
      <div data-page="library">
        <h1>Part Library</h1>
      </div>
    </AppShell>
  );
}
