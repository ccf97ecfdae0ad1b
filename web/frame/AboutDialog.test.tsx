// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { AboutDialog } from "./AboutDialog";
import type { FetchLike } from "./updateCheck";

afterEach(cleanup);

const URL = "https://downloads.example.test/corvadel/latest.json";

/** Answers each request with the next queued manifest; a request may be held until released. */
function queuedFetch() {
  const pending: { resolve: (body: unknown) => void }[] = [];
  let calls = 0;
  const fetchImpl: FetchLike = () => {
    calls += 1;
    return new Promise<Response>((resolve) => {
      pending.push({ resolve: (body) => resolve(new Response(JSON.stringify(body), { status: 200 })) });
    });
  };
  return {
    fetchImpl,
    calls: () => calls,
    answer: (index: number, body: unknown) => act(async () => pending[index].resolve(body)),
  };
}

async function open(props: { manifestUrl?: string; fetchImpl?: FetchLike }) {
  await act(async () => {
    render(<AboutDialog open onOpenChange={() => undefined} {...props} />);
  });
  return screen.getByRole("dialog");
}

describe("AboutDialog", () => {
  it("shows name, maker, purpose and version, and offers no check without an address", async () => {
    const dialog = await open({ manifestUrl: "" });
    expect(within(dialog).getByRole("heading", { name: /About Corvadel/ })).toBeTruthy();
    expect(within(dialog).getByRole("img", { name: "Corvadel logo" }).getAttribute("src")).toBe("/logo.svg");
    expect(dialog.textContent).toContain(
      "Corvadel by Velmaris converts PCB import data into clean, simulation-ready files for thermal analysis.",
    );
    expect(within(dialog).getByText("v0.1.0").dataset.slot).toBe("badge");
    // No address: no check is offered, and nothing is said of one.
    expect(within(dialog).queryByRole("button", { name: "Check for updates" })).toBeNull();
    expect(within(dialog).queryByTestId("about-status")).toBeNull();
    expect(dialog.textContent).not.toMatch(/URL|configured/);
    expect(within(dialog).queryByText(/^Latest:/)).toBeNull();
    expect(within(dialog).getAllByRole("button", { name: "Close" })).toHaveLength(2);
    expect(within(dialog).getByText("Velmaris")).toBeTruthy();
  });

  it("checks on opening and offers the release link outside the program", async () => {
    const net = queuedFetch();
    const dialog = await open({ manifestUrl: URL, fetchImpl: net.fetchImpl });
    expect(net.calls()).toBe(1);
    expect(within(dialog).getByText("Checking for updates...")).toBeTruthy();
    await net.answer(0, { version: "v0.2.0", downloadUrl: "https://x.test/corvadel-0.2.0.deb" });
    expect(within(dialog).getByText("Update available: 0.2.0.")).toBeTruthy();
    expect(within(dialog).getByText("Latest: v0.2.0")).toBeTruthy();
    const link = within(dialog).getByRole("link", { name: "release link" });
    expect(link.getAttribute("href")).toBe("https://x.test/corvadel-0.2.0.deb");
    expect(link.getAttribute("target")).toBe("_blank");
    expect(link.getAttribute("rel")).toContain("noreferrer");
  });

  it("keeps the last result on screen while a new check runs, and the newest check wins", async () => {
    const net = queuedFetch();
    const dialog = await open({ manifestUrl: URL, fetchImpl: net.fetchImpl });
    await net.answer(0, { version: "0.1.0" });
    expect(within(dialog).getByText("Latest: v0.1.0")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Check for updates" }));
    fireEvent.click(within(dialog).getByRole("button", { name: "Check for updates" }));
    expect(net.calls()).toBe(3);
    expect(within(dialog).getByText("Checking for updates...")).toBeTruthy();
    expect(within(dialog).getByText("Latest: v0.1.0")).toBeTruthy();
    await net.answer(2, { version: "0.3.0" });
    await net.answer(1, { version: "0.2.0" });
    expect(within(dialog).getByText("Update available: 0.3.0.")).toBeTruthy();
  });

  it("never turns a manifest address that is not a web address into a link", async () => {
    const net = queuedFetch();
    const dialog = await open({ manifestUrl: URL, fetchImpl: net.fetchImpl });
    await net.answer(0, { version: "9.0.0", downloadUrl: "javascript:alert(1)" });
    expect(within(dialog).getByText("Latest: v9.0.0")).toBeTruthy();
    expect(within(dialog).queryByRole("link")).toBeNull();
  });
});
