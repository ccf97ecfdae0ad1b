import { useCallback, useEffect, useMemo, useState } from "react";
import { useNavigate } from "react-router";
import { afterProjectWrites, projectFileDeleted } from "@/features/project/useProjectLifecycle";
import { AppShell } from "@/frame/AppShell";
import * as commands from "@/frame/commands";
import type { WorkspaceProjectEntry } from "@/frame/records";
import { Button } from "@/frame/ui/button";
import { Card, CardContent } from "@/frame/ui/card";
import { Checkbox } from "@/frame/ui/checkbox";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/frame/ui/dialog";
import { Input } from "@/frame/ui/input";
import { Label } from "@/frame/ui/label";
import {
  deleteProject,
  deleteSelectedProjects,
  duplicateProject,
  findMissingFiles,
  loadWorkspace,
  renameProject,
  saveMetadata,
  type WorkspaceDeps,
  type WorkspacePatch,
} from "./workspace/actions";
import { pruneSelection, samePath, splitTags } from "./workspace/paths";
import { errorMessage } from "@/frame/errorText";

const browserDialogs = {
  confirm: (message: string) => window.confirm(message),
  prompt: (message: string, defaultValue: string) => window.prompt(message, defaultValue),
};

export default function WorkspacePage({ deps }: { deps?: WorkspaceDeps }) {
  const actionDeps = useMemo<WorkspaceDeps>(
    () =>
      deps ?? {
        commands,
        dialogs: browserDialogs,
        onFileDeleted: (path) => projectFileDeleted(path, samePath),
        afterProjectWrites,
      },
    [deps],
  );
  const navigate = useNavigate();
  const [projects, setProjects] = useState<WorkspaceProjectEntry[]>([]);
  const [missing, setMissing] = useState<Set<string>>(() => new Set());
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState("");
  const [notice, setNotice] = useState("");
  const [activePath, setActivePath] = useState<string | null>(null);
  const [editingPath, setEditingPath] = useState<string | null>(null);
  const [sourceFormatField, setSourceFormatField] = useState("");
  const [tagsField, setTagsField] = useState("");
  const [notesField, setNotesField] = useState("");
  const [selection, setSelection] = useState<string[]>([]);
  const [busy, setBusy] = useState(false);

  const apply = useCallback((patch: WorkspacePatch) => {
    if (patch.projects !== undefined) setProjects(patch.projects);
    if (patch.activePath !== undefined) setActivePath(patch.activePath);
  }, []);

  const load = useCallback(async () => {
    setLoading(true);
    setError("");
    try {
      const loaded = await loadWorkspace(actionDeps);
      setProjects(loaded.projects);
      setActivePath(loaded.activePath);
      setNotice(loaded.notice);
    } catch (err) {
      setError(errorMessage(err));
    } finally {
      setLoading(false);
    }
  }, [actionDeps]);

  useEffect(() => {
    void load();
  }, [load]);

  // Every new list asks again which files are gone, and drops vanished selections.
  useEffect(() => {
    let current = true;
    void findMissingFiles(actionDeps, projects).then((gone) => {
      if (current) setMissing(gone);
    });
    setSelection((sel) =>
      sel.length === 0
        ? sel
        : pruneSelection(
            sel,
            projects.map((p) => p.path),
          ),
    );
    return () => {
      current = false;
    };
  }, [actionDeps, projects]);

  const run = async (action: () => Promise<unknown>) => {
    try {
      await action();
    } catch (err) {
      setError(errorMessage(err));
    }
  };

  const isSelected = (path: string) => selection.some((s) => samePath(s, path));
  const toggle = (path: string, checked: boolean) =>
    setSelection((sel) =>
      checked ? (sel.some((s) => samePath(s, path)) ? sel : [...sel, path]) : sel.filter((s) => !samePath(s, path)),
    );

  const deleteSelected = async () => {
    if (selection.length === 0) return;
    try {
      const failed = await deleteSelectedProjects(actionDeps, selection, activePath, apply, () => {
        setBusy(true);
        setError("");
      });
      if (failed === null) return;
      setSelection([]);
      await load();
      if (failed > 0) setError(`Failed to delete ${failed} project(s).`);
    } finally {
      setBusy(false);
    }
  };

  const openEditor = (p: WorkspaceProjectEntry) => {
    setEditingPath(p.path);
    setSourceFormatField(p.sourceFormat ?? "");
    setTagsField((p.tags ?? []).join(", "));
    setNotesField(p.notes ?? "");
  };

  const submitMetadata = async () => {
    if (editingPath === null) return;
    await run(async () => {
      setProjects(await saveMetadata(actionDeps, editingPath, sourceFormatField, notesField, splitTags(tagsField)));
      setEditingPath(null);
    });
  };

  const allSelected = projects.length > 0 && selection.length === projects.length;
  return (
    <AppShell menubarProps={{ onNew: () => window.location.reload() }} contentClassName="overflow-y-auto">
      <div data-page="workspace" className="mx-auto flex w-full max-w-4xl flex-col gap-4 p-6">
        <div className="flex items-center gap-3">
          <h1 className="text-lg font-semibold">Workspace Projects</h1>
          <Button variant="outline" size="sm" disabled={loading || busy} onClick={() => void load()}>
            Refresh
          </Button>
        </div>
        {projects.length > 0 && (
          <div data-slot="workspace-selection-bar" className="flex items-center gap-3">
            <Label className="gap-2">
              <Checkbox
                checked={allSelected}
                disabled={loading || busy}
                onCheckedChange={(c) => setSelection(c === true ? projects.map((p) => p.path) : [])}
              />
              Select All
            </Label>
            <span>{`${selection.length} selected`}</span>
            <Button
              variant="destructive"
              size="sm"
              disabled={selection.length === 0 || loading || busy}
              onClick={() => void deleteSelected()}
            >
              Delete Selected
            </Button>
            <Button
              variant="outline"
              size="sm"
              disabled={selection.length === 0 || loading || busy}
              onClick={() => setSelection([])}
            >
              Clear Selection
            </Button>
          </div>
        )}
        {notice !== "" && (
          <p data-slot="workspace-notice" role="status" className="break-all text-amber-700">
            {notice}
          </p>
        )}
        {error !== "" && (
          <p role="alert" className="text-red-600">
            {error}
          </p>
        )}
        <Card>
          <CardContent className="flex flex-col gap-3">
            {loading ? (
              <p>Loading...</p>
            ) : projects.length === 0 ? (
              <p>No workspace projects yet.</p>
            ) : (
              <ul className="flex flex-col divide-y divide-border">
                {projects.map((p) => (
                  <li key={p.path} data-slot="workspace-row" className="flex items-start gap-3 py-2">
                    <Checkbox
                      aria-label={`Select ${p.name}`}
                      checked={isSelected(p.path)}
                      disabled={busy}
                      onCheckedChange={(c) => toggle(p.path, c === true)}
                    />
                    <div className="min-w-0 flex-1">
                      <div className="font-medium">{p.name}</div>
                      <div className="break-all text-muted-foreground">
                        {p.path}
                        {missing.has(p.path) && <span className="ml-2 text-red-600">File not found</span>}
                      </div>
                      <div className="text-muted-foreground">
                        {`Source: ${p.sourceFormat || "-"} | Tags: ${(p.tags ?? []).length > 0 ? p.tags.join(", ") : "-"}`}
                      </div>
                      {p.notes ? <div>{`Notes: ${p.notes}`}</div> : null}
                    </div>
                    <div className="flex flex-wrap gap-1">
                      <Button
                        size="xs"
                        disabled={busy}
                        onClick={() => void navigate(`/?project=${encodeURIComponent(p.path)}`)}
                      >
                        Open
                      </Button>
                      <Button size="xs" variant="outline" disabled={busy} onClick={() => openEditor(p)}>
                        Metadata
                      </Button>
                      <Button
                        size="xs"
                        variant="outline"
                        disabled={busy}
                        onClick={() => void run(() => duplicateProject(actionDeps, p.path, apply))}
                      >
                        Duplicate
                      </Button>
                      <Button
                        size="xs"
                        variant="outline"
                        disabled={busy}
                        onClick={() => void run(() => renameProject(actionDeps, p, activePath, apply))}
                      >
                        Rename
                      </Button>
                      <Button
                        size="xs"
                        variant="destructive"
                        disabled={busy}
                        onClick={() => void run(() => deleteProject(actionDeps, p.path, activePath, apply))}
                      >
                        Delete
                      </Button>
                    </div>
                  </li>
                ))}
              </ul>
            )}
          </CardContent>
        </Card>
        {/* A dialog: in view however long the list, closed by Escape, focus back on the row's button. */}
        <Dialog open={editingPath !== null} onOpenChange={(open) => !open && setEditingPath(null)}>
          <DialogContent data-slot="workspace-metadata-editor">
            <DialogHeader>
              <DialogTitle>Edit Workspace Metadata</DialogTitle>
              <DialogDescription className="break-all">{editingPath}</DialogDescription>
            </DialogHeader>
            <div className="flex flex-col gap-3">
              <Label htmlFor="workspaceSourceFormat">Source format</Label>
              <Input
                id="workspaceSourceFormat"
                placeholder="idf / odb / unknown"
                value={sourceFormatField}
                onChange={(e) => setSourceFormatField(e.target.value)}
              />
              <Label htmlFor="workspaceTags">Tags (comma separated)</Label>
              <Input
                id="workspaceTags"
                placeholder="critical, power, cpu"
                value={tagsField}
                onChange={(e) => setTagsField(e.target.value)}
              />
              <Label htmlFor="workspaceNotes">Notes</Label>
              <Input
                id="workspaceNotes"
                placeholder="Project note"
                value={notesField}
                onChange={(e) => setNotesField(e.target.value)}
              />
            </div>
            <DialogFooter>
              <Button variant="outline" onClick={() => setEditingPath(null)}>
                Cancel
              </Button>
              <Button onClick={() => void submitMetadata()}>Save Metadata</Button>
            </DialogFooter>
          </DialogContent>
        </Dialog>
      </div>
    </AppShell>
  );
}
