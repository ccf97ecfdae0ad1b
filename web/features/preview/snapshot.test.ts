import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const host = vi.hoisted(() => ({
  desktop: true,
  pick: vi.fn<(name: string, dir: string | null) => Promise<string | null>>(),
  write: vi.fn<(path: string, data: number[]) => Promise<null>>(),
}));
vi.mock("@/frame/commands", () => ({
  isDesktopHost: () => host.desktop,
  pickPngSavePath: host.pick,
  writeBinaryFile: host.write,
}));

import { LAST_SAVE_DIR_KEY, copyImage, folderOfSavedPath, saveImageAs } from "./snapshot";

describe("folderOfSavedPath", () => {
  it.each([
    ["/home/u/pics/board.png", "/home/u/pics"],
    ["/home/u/pics/board.png/", "/home/u/pics"],
    ["C:\\Users\\u\\board.png", "C:\\Users\\u"],
    ["/board.png", null],
    ["board.png", null],
    ["/tmp//x.png", "/tmp/"],
  ])("%s → %s", (path, want) => {
    expect(folderOfSavedPath(path)).toBe(want);
  });
});

const PNG = new Uint8Array([137, 80, 78, 71]);

/** A canvas whose snapshot encodes to `png` (or to nothing). */
function fakeCanvas(png: Uint8Array | null) {
  const snapshotCtx = { fillStyle: "", fillRect: vi.fn(), drawImage: vi.fn() };
  const snapshot = {
    width: 0,
    height: 0,
    getContext: () => snapshotCtx,
    toBlob: (cb: (b: Blob | null) => void) => cb(png === null ? null : new Blob([png.slice()], { type: "image/png" })),
  };
  const canvas = {
    width: 300,
    height: 200,
    ownerDocument: { createElement: () => snapshot },
  } as unknown as HTMLCanvasElement;
  return { canvas, snapshot, snapshotCtx };
}

function storage() {
  const map = new Map<string, string>();
  return {
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => void map.set(k, v),
    map,
  };
}

describe("saveImageAs", () => {
  let store: ReturnType<typeof storage>;
  let downloads: string[];
  beforeEach(() => {
    store = storage();
    downloads = [];
    host.desktop = true;
    host.pick.mockReset();
    host.write.mockReset();
    vi.stubGlobal("window", { localStorage: store });
    vi.stubGlobal("URL", { createObjectURL: () => "blob:x", revokeObjectURL: () => undefined });
    vi.stubGlobal("document", {
      createElement: () => {
        const a = { href: "", download: "", click: () => downloads.push(a.download), remove: () => undefined };
        return a;
      },
      body: { appendChild: () => undefined },
    });
    vi.spyOn(console, "error").mockImplementation(() => undefined);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it("writes the PNG where the dialog says, on white, and remembers the folder", async () => {
    store.setItem(LAST_SAVE_DIR_KEY, "/old");
    host.pick.mockResolvedValue("/home/u/shots/board.png");
    host.write.mockResolvedValue(null);
    const { canvas, snapshot, snapshotCtx } = fakeCanvas(PNG);
    const closeMenu = vi.fn();
    await saveImageAs({ canvas: () => canvas, closeMenu });
    expect(host.pick).toHaveBeenCalledWith("pcb-preview.png", "/old");
    expect(host.write).toHaveBeenCalledWith("/home/u/shots/board.png", [137, 80, 78, 71]);
    expect([snapshot.width, snapshot.height, snapshotCtx.fillStyle]).toEqual([300, 200, "#ffffff"]);
    expect(snapshotCtx.fillRect).toHaveBeenCalledWith(0, 0, 300, 200);
    expect(store.map.get(LAST_SAVE_DIR_KEY)).toBe("/home/u/shots");
    expect(closeMenu).toHaveBeenCalledOnce();
    expect(downloads).toEqual([]);
  });

  it("asks with no folder the first time and stores none for a file at the root", async () => {
    host.pick.mockResolvedValue("/board.png");
    host.write.mockResolvedValue(null);
    await saveImageAs({ canvas: () => fakeCanvas(PNG).canvas, closeMenu: vi.fn() });
    expect(host.pick).toHaveBeenCalledWith("pcb-preview.png", null);
    expect(store.map.has(LAST_SAVE_DIR_KEY)).toBe(false);
  });

  it("does nothing more when the dialog is cancelled", async () => {
    store.setItem(LAST_SAVE_DIR_KEY, "/old");
    host.pick.mockResolvedValue(null);
    const closeMenu = vi.fn();
    await saveImageAs({ canvas: () => fakeCanvas(PNG).canvas, closeMenu });
    expect(host.write).not.toHaveBeenCalled();
    expect(downloads).toEqual([]);
    expect(store.map.get(LAST_SAVE_DIR_KEY)).toBe("/old");
    expect(closeMenu).toHaveBeenCalledOnce();
  });

  it("downloads the image when the write fails, and logs why", async () => {
    host.pick.mockResolvedValue("/ro/board.png");
    host.write.mockRejectedValue("Permission denied");
    const closeMenu = vi.fn();
    await saveImageAs({ canvas: () => fakeCanvas(PNG).canvas, closeMenu });
    expect(console.error).toHaveBeenCalledWith("Failed to save image via dialog:", "Permission denied");
    expect(downloads).toEqual(["pcb-preview.png"]);
    expect(store.map.has(LAST_SAVE_DIR_KEY)).toBe(false);
    expect(closeMenu).toHaveBeenCalledOnce();
  });

  it("downloads at once outside the desktop host", async () => {
    host.desktop = false;
    await saveImageAs({ canvas: () => fakeCanvas(PNG).canvas, closeMenu: vi.fn() });
    expect(host.pick).not.toHaveBeenCalled();
    expect(downloads).toEqual(["pcb-preview.png"]);
  });

  it("closes the menu and stops when encoding yields nothing", async () => {
    const closeMenu = vi.fn();
    await saveImageAs({ canvas: () => fakeCanvas(null).canvas, closeMenu });
    expect(host.pick).not.toHaveBeenCalled();
    expect(downloads).toEqual([]);
    expect(closeMenu).toHaveBeenCalledOnce();
  });

  it("stops without a canvas, menu left open", async () => {
    const closeMenu = vi.fn();
    await saveImageAs({ canvas: () => null, closeMenu });
    expect(closeMenu).not.toHaveBeenCalled();
  });
});

describe("copyImage", () => {
  let writes: { types: Record<string, Promise<Blob>> }[];
  beforeEach(() => {
    writes = [];
    class FakeItem {
      constructor(public types: Record<string, Promise<Blob>>) {}
    }
    vi.stubGlobal("ClipboardItem", FakeItem);
    vi.stubGlobal("navigator", {
      clipboard: {
        write: (items: FakeItem[]) => {
          writes.push(items[0]);
          return items[0].types["image/png"].then(() => undefined);
        },
      },
    });
    vi.spyOn(console, "error").mockImplementation(() => undefined);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it("hands the clipboard its item within the click, the PNG following", async () => {
    const closeMenu = vi.fn();
    copyImage({ canvas: () => fakeCanvas(PNG).canvas, closeMenu });
    expect(writes).toHaveLength(1); // before any await
    const blob = await writes[0].types["image/png"];
    expect(blob.type).toBe("image/png");
    await vi.waitFor(() => expect(closeMenu).toHaveBeenCalledOnce());
    expect(console.error).not.toHaveBeenCalled();
  });

  it("logs and closes the menu when the canvas gives no PNG", async () => {
    const closeMenu = vi.fn();
    copyImage({ canvas: () => fakeCanvas(null).canvas, closeMenu });
    await vi.waitFor(() => expect(closeMenu).toHaveBeenCalledOnce());
    expect(console.error).toHaveBeenCalledWith("Failed to copy image:", expect.any(Error));
  });

  it("does nothing without a canvas", () => {
    const closeMenu = vi.fn();
    copyImage({ canvas: () => null, closeMenu });
    expect(writes).toHaveLength(0);
    expect(closeMenu).not.toHaveBeenCalled();
  });
});
