// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { toast } from "sonner";
import { useWorkspaceStore } from "@/features/board/store";

// Partial: the pages' modules take other wrappers at load time.
vi.mock("@/frame/commands", async (importOriginal) => ({
  ...(await importOriginal<typeof import("@/frame/commands")>()),
  isDesktopHost: () => false,
  getParts: () => Promise.reject("not in the desktop host"),
  readTextFile: () => Promise.reject("not in the desktop host"),
  pathExists: () => Promise.reject("not in the desktop host"),
  pickEmnFile: () => Promise.reject("not in the desktop host"),
  addLog: () => undefined,
}));

const { RootLayout } = await import("./RootLayout");
const { AppRoutes } = await import("@/pages/routes");

beforeAll(() => {
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
  // The notification host follows the desktop's colour preference; jsdom has no media queries.
  window.matchMedia ??= ((query: string) => ({
    matches: false,
    media: query,
    onchange: null,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
    addListener: () => undefined,
    removeListener: () => undefined,
    dispatchEvent: () => false,
  })) as unknown as typeof window.matchMedia;
});
afterEach(cleanup);

// Every kind of field a user types into or ticks.
const FIELD_ROLES = [
  "textbox",
  "searchbox",
  "spinbutton",
  "combobox",
  "checkbox",
  "switch",
  "radio",
  "slider",
] as const;

/**
 * Runs `notify` and draws what it sends to the notifications: the notification
 * host draws a toast on a timer of its own, which runs here rather than on the clock.
 */
async function notified(notify: () => void) {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  try {
    await act(async () => {
      notify();
      await vi.advanceTimersByTimeAsync(0);
    });
  } finally {
    vi.useRealTimers();
  }
}

async function renderAt(path: string) {
  await act(async () => {
    render(
      <MemoryRouter initialEntries={[path]}>
        <RootLayout>
          <AppRoutes />
        </RootLayout>
      </MemoryRouter>,
    );
  });
}

describe("root layout and pages", () => {
  it("shows the not-found page without the frame, under its own title", async () => {
    document.title = "Corvadel";
    await renderAt("/no-such-page");
    expect(screen.getByRole("heading", { name: "404: This page could not be found." })).toBeTruthy();
    expect(document.title).toBe("404: This page could not be found.");
    expect(document.querySelector("[data-slot=app-menubar]")).toBeNull();
    expect(document.querySelector("[data-slot=status-bar]")).toBeNull();
  });

  it.each(["/", "/library", "/material-library", "/settings", "/workspace", "/help", "/help/part-library"])(
    "%s sits in the frame with the one notification host",
    async (path) => {
      await renderAt(path);
      const shell = document.querySelector("[data-slot=app-shell]")!;
      expect(shell.querySelector("[data-slot=app-menubar]")).not.toBeNull();
      expect(shell.querySelector("[data-slot=app-content] [data-page]")).not.toBeNull();
      expect(shell.querySelector("[data-slot=status-bar]")).not.toBeNull();
      expect(document.querySelectorAll("section[aria-label^=Notifications]")).toHaveLength(1);
      expect(document.querySelector("iframe")).toBeNull();
    },
  );

  it.each(["/", "/library", "/material-library", "/settings", "/workspace"])(
    "%s names every field a user can reach",
    async (path) => {
      await renderAt(path);
      const unnamed = FIELD_ROLES.flatMap((role) => {
        const named = new Set(screen.queryAllByRole(role, { name: (name) => name.trim() !== "" }));
        return screen
          .queryAllByRole(role)
          .filter((el) => !named.has(el))
          .map((el) => `${role}: ${el.outerHTML.slice(0, 120)}`);
      });
      expect(unnamed).toEqual([]);
    },
  );

  it("keeps the store across a page change through the menus", async () => {
    useWorkspaceStore.getState().setImportedFileName("kept.emn");
    await renderAt("/");
    fireEvent.keyDown(screen.getByRole("menuitem", { name: "Library" }), { key: "Enter" });
    await act(async () => {
      fireEvent.click(within(screen.getByRole("menu")).getByRole("menuitem", { name: "Components Library" }));
    });
    expect(document.querySelector("[data-page=library]")).not.toBeNull();
    expect(screen.getByText("kept.emn")).toBeTruthy();
  });

  it.each(["/library", "/material-library"])(
    "%s puts the notifications at the bottom left, and they go back when it is left",
    async (path) => {
      await renderAt(path);
      await notified(() => void toast.success("Part library exported"));
      screen.getByText("Part library exported");
      const corner = () => {
        const list = document.querySelector("[data-sonner-toaster]");
        return `${list?.getAttribute("data-y-position")}-${list?.getAttribute("data-x-position")}`;
      };
      expect(corner()).toBe("bottom-left");
      fireEvent.keyDown(screen.getByRole("menuitem", { name: "Help" }), { key: "Enter" });
      await act(async () => {
        fireEvent.click(within(screen.getByRole("menu")).getByRole("menuitem", { name: "User Guide" }));
      });
      expect(document.querySelector("[data-page=help]")).not.toBeNull();
      expect(corner()).toBe("top-right");
      await act(async () => {
        toast.dismiss();
      });
    },
  );

  it("shows a download the host could not save as a notification, in plain words", async () => {
    await renderAt("/");
    await notified(() =>
      window.dispatchEvent(
        new CustomEvent("corvadel:download-failed", {
          detail: { fileName: "board_cleaned.ecxml", reason: "Not a directory (os error 20)" },
        }),
      ),
    );
    expect(screen.getByText("Download failed")).toBeTruthy();
    expect(screen.getByText("board_cleaned.ecxml: Not a directory")).toBeTruthy();
  });
});
