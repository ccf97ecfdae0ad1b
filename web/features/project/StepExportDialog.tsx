import { Button } from "@/frame/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/frame/ui/dialog";
import { Label } from "@/frame/ui/label";
import { RadioGroup, RadioGroupItem } from "@/frame/ui/radio-group";
import type { StepExportMode } from "./stepExport";

export interface StepExportDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  mode: StepExportMode;
  onModeChange: (mode: StepExportMode) => void;
  counts: { all: number; canvas: number };
  onExport: (mode: StepExportMode) => void;
}

export function StepExportDialog({ open, onOpenChange, mode, onModeChange, counts, onExport }: StepExportDialogProps) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="sm:max-w-md" data-dialog="step-export">
        <DialogHeader>
          <DialogTitle>Export STEP Solid</DialogTitle>
          <DialogDescription>Choose which components to include in the STEP export.</DialogDescription>
        </DialogHeader>
        <RadioGroup value={mode} onValueChange={(value) => onModeChange(value as StepExportMode)}>
          <div className="flex items-center gap-2">
            <RadioGroupItem value="all" id="step-export-all" />
            <Label htmlFor="step-export-all">{`All components (${counts.all})`}</Label>
          </div>
          <div className="flex items-center gap-2">
            <RadioGroupItem value="canvas" id="step-export-canvas" />
            <Label htmlFor="step-export-canvas">{`Current canvas visible components (${counts.canvas})`}</Label>
          </div>
        </RadioGroup>
        <DialogFooter>
          <Button variant="outline" onClick={() => onOpenChange(false)}>
            Cancel
          </Button>
          <Button
            onClick={() => {
              onOpenChange(false);
              onExport(mode);
            }}
          >
            Export
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
