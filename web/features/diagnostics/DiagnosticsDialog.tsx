import { Badge } from "@/frame/ui/badge";
import { Button } from "@/frame/ui/button";
import { cn } from "@/frame/ui/cn";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/frame/ui/dialog";
import { diagnosticsDescription, type DiagnosticsDialogData, type DiagnosticsDialogIssue } from "./data";

export interface DiagnosticsDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  data: DiagnosticsDialogData | null | undefined;
  onExport: () => void;
}

function cardTint(level: string): string {
  if (level === "error") return "border-red-500/40 bg-red-500/5";
  if (level === "warning") return "border-amber-500/40 bg-amber-500/5";
  return "border-blue-500/40 bg-blue-500/5";
}

function levelVariant(level: string): "destructive" | "secondary" | "outline" {
  if (level === "error") return "destructive";
  if (level === "warning") return "secondary";
  return "outline";
}

function IssueCard({ issue }: { issue: DiagnosticsDialogIssue }) {
  return (
    <div
      data-slot="diagnostics-issue"
      data-level={issue.level}
      className={cn("rounded-none border p-2", cardTint(issue.level))}
    >
      <div className="flex flex-wrap items-center gap-1">
        <Badge variant="outline">{issue.source}</Badge>
        <Badge variant={levelVariant(issue.level)}>{issue.level.toUpperCase()}</Badge>
        <Badge variant="outline">{issue.code}</Badge>
        {issue.location !== undefined && <span className="text-muted-foreground">{issue.location}</span>}
      </div>
      <div className="mt-1">{issue.message}</div>
    </div>
  );
}

export function DiagnosticsDialog({ open, onOpenChange, data, onExport }: DiagnosticsDialogProps) {
  const rows = data?.metadata ?? [];
  const issues = data?.issues ?? [];
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent data-dialog="diagnostics" className="w-[50vw] min-w-[900px] sm:max-w-none">
        <DialogHeader>
          <DialogTitle>{data?.title ?? "Diagnostics"}</DialogTitle>
          <DialogDescription data-slot="diagnostics-description">{diagnosticsDescription(data)}</DialogDescription>
        </DialogHeader>
        {rows.length > 0 && (
          <div data-slot="diagnostics-metadata" className="grid grid-cols-2 gap-x-4 gap-y-1">
            {rows.map((row) => (
              <div key={row.label} data-slot="diagnostics-row" className="flex min-w-0 gap-1">
                <span className="shrink-0 text-muted-foreground">{row.label}:</span>
                <span className="truncate" title={row.value}>
                  {row.value}
                </span>
              </div>
            ))}
          </div>
        )}
        <div data-slot="diagnostics-issues" className="flex max-h-[55vh] flex-col gap-2 overflow-y-auto">
          {issues.length === 0 ? (
            <div className="text-muted-foreground">No diagnostics issues.</div>
          ) : (
            issues.map((issue, index) => <IssueCard key={index} issue={issue} />)
          )}
        </div>
        <DialogFooter showCloseButton>
          <Button data-action="diagnostics-export" onClick={onExport}>
            Export JSON
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
