import { useCallback, useEffect, useRef, useState } from "react";
import { UserIcon } from "lucide-react";
import { APP_VERSION, MAKER_DISPLAY_NAME, PRODUCT_DISPLAY_NAME, VELMARIS_CONFIG } from "./config";
import {
  checkForUpdates,
  checkingState,
  initialUpdateCheckResult,
  isWebAddress,
  type FetchLike,
  type UpdateCheckResult,
} from "./updateCheck";
import { Badge } from "./ui/badge";
import { Button } from "./ui/button";
import {
  Dialog,
  DialogClose,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from "./ui/dialog";

export interface AboutDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** Address of the release manifest; the build setting unless given. */
  manifestUrl?: string;
  fetchImpl?: FetchLike;
}

/**
 * Runs update checks for the dialog. Only the latest check may change what is
 * shown: a check started while another runs supersedes it, and a late answer
 * of the older one is dropped.
 */
function useUpdateCheck(manifestUrl: string, fetchImpl: FetchLike | undefined) {
  const [result, setResult] = useState<UpdateCheckResult>(() => initialUpdateCheckResult(APP_VERSION));
  const latest = useRef(0);
  useEffect(
    () => () => {
      latest.current += 1;
    },
    [],
  );
  const run = useCallback(() => {
    const id = ++latest.current;
    setResult(checkingState);
    void checkForUpdates(APP_VERSION, manifestUrl, fetchImpl).then((next) => {
      if (id === latest.current) setResult(next);
    });
  }, [manifestUrl, fetchImpl]);
  return [result, run] as const;
}

export function AboutDialog({
  open,
  onOpenChange,
  manifestUrl = VELMARIS_CONFIG.releaseManifestUrl,
  fetchImpl,
}: AboutDialogProps) {
  const [result, runCheck] = useUpdateCheck(manifestUrl, fetchImpl);

  // Every opening starts a check, where there is an address to ask.
  const configured = manifestUrl.trim() !== "";
  useEffect(() => {
    if (open && configured) runCheck();
  }, [open, configured, runCheck]);

  const link = result.downloadUrl !== undefined && isWebAddress(result.downloadUrl) ? result.downloadUrl : undefined;

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent data-testid="about-dialog" className="sm:max-w-[425px]">
        <DialogHeader>
          <DialogTitle className="flex items-center gap-2">
            <img src="/logo.svg" width={16} height={16} alt="Corvadel logo" className="size-4" />
            <span>About {PRODUCT_DISPLAY_NAME}</span>
          </DialogTitle>
          <DialogDescription>
            {PRODUCT_DISPLAY_NAME} by {MAKER_DISPLAY_NAME} converts PCB import data into clean, simulation-ready files
            for thermal analysis.
          </DialogDescription>
        </DialogHeader>

        <div className="grid gap-3 text-xs">
          <div className="flex items-center gap-2">
            <span className="font-medium">Version</span>
            <Badge variant="secondary" data-testid="about-version">
              v{APP_VERSION}
            </Badge>
            {configured && (
              <Button variant="outline" size="sm" className="ml-auto" onClick={runCheck}>
                Check for updates
              </Button>
            )}
          </div>
          {configured && (
            <p data-testid="about-status" data-status={result.status} className="text-muted-foreground">
              {result.message || "Checking for updates..."}
            </p>
          )}
          {result.latestVersion !== undefined && <p>Latest: v{result.latestVersion}</p>}
          {link !== undefined && (
            <p>
              Download:{" "}
              {/* Opens outside the program: the host hands new-window web addresses to the desktop's browser. */}
              <a
                href={link}
                target="_blank"
                rel="noopener noreferrer"
                className="text-primary underline underline-offset-4"
              >
                release link
              </a>
            </p>
          )}
          <div className="flex items-center gap-2 text-muted-foreground">
            <UserIcon className="size-4" aria-hidden="true" />
            <span>{MAKER_DISPLAY_NAME}</span>
          </div>
        </div>

        <DialogFooter className="items-center sm:justify-between">
          <p className="text-muted-foreground">Checks compare versions only; nothing is downloaded.</p>
          <DialogClose asChild>
            <Button variant="outline" className="w-full sm:w-auto">
              Close
            </Button>
          </DialogClose>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
