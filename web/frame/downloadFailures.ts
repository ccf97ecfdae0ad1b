import { toast } from "sonner";
import { plainErrorWords } from "./errorText";

/** Sent by the host when a download of the page did not land in the downloads folder. */
export const DOWNLOAD_FAILED_EVENT = "corvadel:download-failed";

export interface DownloadFailure {
  fileName: string;
  reason: string;
}

/** Shows every failed download as the error notification "Download failed"; returns the unsubscribe. */
export function showDownloadFailures(): () => void {
  const onFailed = (event: Event) => {
    const { fileName, reason } = (event as CustomEvent<DownloadFailure>).detail;
    toast.error("Download failed", { description: `${fileName}: ${plainErrorWords(reason)}` });
  };
  window.addEventListener(DOWNLOAD_FAILED_EVENT, onFailed);
  return () => window.removeEventListener(DOWNLOAD_FAILED_EVENT, onFailed);
}
