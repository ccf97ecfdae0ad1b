import { AppShell } from "@/frame/AppShell";
import { useNavigate } from "react-router";

export default function MaterialLibraryPage() {
  const navigate = useNavigate();
  return (
    <AppShell menubarProps={{ onNew: () => void navigate("/") }}>
      <div data-page="material-library">
        <h1>Material Library</h1>
      </div>
    </AppShell>
  );
}
