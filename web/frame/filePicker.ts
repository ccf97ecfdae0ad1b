// Every page file input asks the program's own file dialog (the desktop
// portal, else zenity) with a title and filter for its use. A click on a file
// input is turned into the host's picker; the chosen file is then read from
// the address the host gives for it and handed to the input, whose change
// handler runs as for any choice. Should a chooser open another way, the host
// answers it too and asks the page, through `__corvadelFileInput`, which
// input is asking.
import { toast } from "sonner";
import { isDesktopHost } from "./commands";
import { errorMessage } from "./errorText";

/** What the host's dialog shows for each kind of input, named by its attribute: `data-picker="odb-archive"`. */
export const FILE_INPUT_USES = {
  "odb-archive": { title: "Import ODB++", filterName: "ODB++ Archive" },
  "part-workbook": { title: "Import from Excel", filterName: "Excel Workbook" },
  "thermal-model": { title: "Upload Model", filterName: "Thermal Model" },
} as const;

export type FileInputUse = keyof typeof FILE_INPUT_USES;

export interface FileInputDescription {
  title: string;
  filterName: string | null;
  accept: string;
}

/** The host's answer to a pick: where to read the chosen file once, its name, and its path when the host can give it. */
export interface PickedFile {
  url: string;
  name: string;
  path?: string;
}

// The page's own input gives no path; the host's dialog knew it.
const pickedPaths = new WeakMap<File, string>();

/** Where the host's dialog found `file`, or null for a file that came another way. */
export function pickedPathOf(file: File): string | null {
  return pickedPaths.get(file) ?? null;
}

const fetchBlob = async (url: string): Promise<Blob> => {
  const response = await fetch(url);
  if (!response.ok) throw new Error(response.statusText || `status ${response.status}`);
  return response.blob();
};

/**
 * The bytes of the regular file at `path`, which the page holds from an
 * earlier pick; fails with the host's reason (missing, a folder, a pipe).
 */
export async function readFileAtPath(path: string): Promise<ArrayBuffer> {
  const host = await import("./host");
  const offered = (await host.sendWindowCommand("readFile", { path })) as { url: string };
  return (await fetchBlob(offered.url)).arrayBuffer();
}

declare global {
  interface Window {
    /** Called by the host when a file chooser opens; describes the input that asked. */
    __corvadelFileInput?: () => FileInputDescription | null;
  }
}

/** How the host's dialog should look for `input`; unknown inputs get "Open File". */
export function describeFileInput(input: HTMLInputElement): FileInputDescription {
  const key = input.dataset.picker;
  const use = key !== undefined && Object.hasOwn(FILE_INPUT_USES, key) ? FILE_INPUT_USES[key as FileInputUse] : null;
  return { title: use?.title ?? "Open File", filterName: use?.filterName ?? null, accept: input.accept };
}

async function pickThroughHost(description: FileInputDescription): Promise<PickedFile | null> {
  const host = await import("./host");
  return (await host.sendWindowCommand("pickFile", { input: description })) as PickedFile | null;
}

/**
 * Asks the host's dialog for `input` and gives it the chosen file; a cancel
 * leaves the input as it is. `pick` and `read` stand in for the host in tests.
 */
export async function chooseFileFor(
  input: HTMLInputElement,
  pick: (d: FileInputDescription) => Promise<PickedFile | null> = pickThroughHost,
  read: (url: string) => Promise<Blob> = fetchBlob,
): Promise<void> {
  let picked: PickedFile | null = null;
  try {
    picked = await pick(describeFileInput(input));
    if (picked === null) return;
    const file = new File([await read(picked.url)], picked.name);
    if (typeof picked.path === "string") pickedPaths.set(file, picked.path);
    const files = new DataTransfer();
    files.items.add(file);
    input.files = files.files;
    input.dispatchEvent(new Event("input", { bubbles: true }));
    input.dispatchEvent(new Event("change", { bubbles: true }));
  } catch (error) {
    console.error("File choice failed:", error);
    const reason = errorMessage(error);
    toast.error("Could not read the file", { description: picked ? `${picked.name}: ${reason}` : reason });
  }
}

/**
 * In the desktop host, every click on a file input (the page's own
 * `input.click()` included) opens the host's dialog instead of WebKit's.
 * The last input clicked is also what the host hears about should WebKit's
 * chooser open anyway. Returns the removal.
 */
export function answerFileInputs(choose: (input: HTMLInputElement) => Promise<void> = chooseFileFor): () => void {
  let asking: HTMLInputElement | null = null;
  const onClick = (event: Event) => {
    const target = event.target;
    if (!(target instanceof HTMLInputElement) || target.type !== "file") return;
    if (!isDesktopHost() || target.disabled) {
      asking = target;
      return;
    }
    event.preventDefault();
    asking = null;
    void choose(target);
  };
  document.addEventListener("click", onClick, true);
  window.__corvadelFileInput = () => {
    const input = asking;
    asking = null;
    return input === null ? null : describeFileInput(input);
  };
  return () => {
    document.removeEventListener("click", onClick, true);
    delete window.__corvadelFileInput;
  };
}
