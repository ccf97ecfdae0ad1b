import { useCallback, useEffect, useState } from "react";
import { AppShell } from "@/frame/AppShell";
import { getDbSettings, setDbPath } from "@/frame/commands";
import { refreshLibraryCount } from "@/features/board/libraryCount";
import { Button } from "@/frame/ui/button";
import { Card, CardContent } from "@/frame/ui/card";
import { Input } from "@/frame/ui/input";
import { Label } from "@/frame/ui/label";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/frame/ui/select";
import {
  ODB_ROTATION_STORAGE_KEY,
  ROTATION_OPTIONS,
  rotationSelectValue,
  storedRotationValue,
  type RotationSelectValue,
} from "./settings/rotation";
import { dbFolderError } from "./settings/dbFolder";
import { readOdbRotationPreference } from "@/features/odb/rotationPreference";
import { errorMessage } from "@/frame/errorText";

export default function SettingsPage() {
  const [rotationMode, setRotationMode] = useState<RotationSelectValue>(() =>
    rotationSelectValue(readOdbRotationPreference()),
  );
  const [folder, setFolder] = useState("");
  const [defaultFolder, setDefaultFolder] = useState("");
  const [dbFileName, setDbFileName] = useState("corvadel.db");
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [savingRotation, setSavingRotation] = useState(false);
  const [folderMessage, setFolderMessage] = useState("");
  const [folderError, setFolderError] = useState("");
  const [rotationMessage, setRotationMessage] = useState("");
  const [rotationError, setRotationError] = useState("");

  const load = useCallback(async () => {
    setLoading(true);
    setFolderMessage("");
    setFolderError("");
    try {
      const settings = await getDbSettings();
      setFolder(settings.databasePath ?? "");
      setDefaultFolder(settings.defaultDatabasePath ?? "");
      setDbFileName(settings.databaseFileName ?? "corvadel.db");
    } catch (err) {
      setFolderError(`Load failed: ${errorMessage(err)}`);
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  const save = async () => {
    setFolderMessage("");
    const refused = dbFolderError(folder);
    setFolderError(refused ?? "");
    if (refused !== null) return;
    setSaving(true);
    try {
      const reply = await setDbPath(folder === "" ? null : folder);
      setFolder(reply.databasePath ?? folder);
      setFolderMessage(reply.message ?? "Saved.");
    } catch (err) {
      setFolderError(`Save failed: ${errorMessage(err)}`);
    } finally {
      setSaving(false);
      // Another folder is another library: the status bar counts the one now in use.
      void refreshLibraryCount();
    }
  };

  const reset = async () => {
    setFolder("");
    setSaving(true);
    setFolderMessage("");
    setFolderError("");
    try {
      const reply = await setDbPath(null);
      setFolder(reply.databasePath ?? "");
      setFolderMessage(reply.message ?? "Reset to default.");
    } catch (err) {
      setFolderError(`Reset failed: ${errorMessage(err)}`);
    } finally {
      setSaving(false);
      void refreshLibraryCount();
    }
  };

  const saveRotation = () => {
    setSavingRotation(true);
    setRotationMessage("");
    setRotationError("");
    try {
      window.localStorage.setItem(ODB_ROTATION_STORAGE_KEY, storedRotationValue(rotationMode));
      setRotationMessage("ODB rotation mode preference saved.");
    } catch (err) {
      setRotationError(`Save failed: ${errorMessage(err)}`);
    } finally {
      setSavingRotation(false);
    }
  };

  const busy = loading || saving;
  return (
    <AppShell menubarProps={{ onNew: () => window.location.reload() }} contentClassName="overflow-y-auto">
      <div data-page="settings" className="mx-auto flex w-full max-w-2xl flex-col gap-4 p-6">
        <h1 className="text-lg font-semibold">Settings</h1>
        <Card>
          <CardContent className="flex flex-col gap-3">
            <Label htmlFor="dbPath">Database folder path</Label>
            <Input
              id="dbPath"
              value={folder}
              placeholder={defaultFolder || "C:/Users/<you>/.corvadel"}
              disabled={busy}
              onChange={(e) => setFolder(e.target.value)}
            />
            <p data-slot="settings-hint" className="text-muted-foreground">
              {`File name is fixed to ${dbFileName}; leave empty to use default folder: ${defaultFolder || "(loading...)"}`}
            </p>
            <div className="flex gap-2">
              <Button disabled={busy} onClick={() => void save()}>
                {saving ? "Saving..." : "Save"}
              </Button>
              <Button variant="outline" disabled={busy} onClick={() => void reset()}>
                Reset to Default
              </Button>
              <Button variant="outline" disabled={busy} onClick={() => void load()}>
                Refresh
              </Button>
            </div>
            {folderMessage !== "" && (
              <p role="status" className="text-green-600">
                {folderMessage}
              </p>
            )}
            {folderError !== "" && (
              <p role="alert" className="text-red-600">
                {folderError}
              </p>
            )}
            <hr className="border-border" />
            <Label htmlFor="odbRotationMode">ODB rotation strategy</Label>
            <Select value={rotationMode} onValueChange={(v) => setRotationMode(rotationSelectValue(v))}>
              <SelectTrigger id="odbRotationMode" className="w-64">
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                {ROTATION_OPTIONS.map((o) => (
                  <SelectItem key={o.value} value={o.value}>
                    {o.label}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
            <p className="text-muted-foreground">Controls ODB component angle compatibility during import.</p>
            <div>
              <Button disabled={savingRotation} onClick={saveRotation}>
                {savingRotation ? "Saving..." : "Save Rotation Setting"}
              </Button>
            </div>
            {rotationMessage !== "" && (
              <p role="status" className="text-green-600">
                {rotationMessage}
              </p>
            )}
            {rotationError !== "" && (
              <p role="alert" className="text-red-600">
                {rotationError}
              </p>
            )}
          </CardContent>
        </Card>
      </div>
    </AppShell>
  );
}
