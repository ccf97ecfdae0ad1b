// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "./dialog";

afterEach(cleanup);

function renderDialog(contentProps: { showCloseButton?: boolean }, footerProps: { showCloseButton?: boolean }) {
  render(
    <Dialog open>
      <DialogContent {...contentProps}>
        <DialogHeader>
          <DialogTitle>Title</DialogTitle>
          <DialogDescription>Text</DialogDescription>
        </DialogHeader>
        <DialogFooter {...footerProps} />
      </DialogContent>
    </Dialog>,
  );
  return screen.getByRole("dialog");
}

describe("Dialog", () => {
  it.each([
    ["defaults: corner cross only", {}, {}, ["dialog-close"], false],
    ["corner cross off", { showCloseButton: false }, {}, [], false],
    ["footer close asked for", { showCloseButton: false }, { showCloseButton: true }, [], true],
    ["both", {}, { showCloseButton: true }, ["dialog-close"], true],
  ])("%s", (_name, contentProps, footerProps, cornerSlots, footerClose) => {
    const dialog = renderDialog(contentProps, footerProps);
    const corner = [...dialog.querySelectorAll(":scope > [data-slot=dialog-close]")].map((e) =>
      e.getAttribute("data-slot"),
    );
    expect(corner).toEqual(cornerSlots);
    if (cornerSlots.length > 0) expect(screen.getAllByRole("button", { name: "Close" }).length).toBeGreaterThan(0);
    const footer = dialog.querySelector("[data-slot=dialog-footer]")!;
    expect(footer.querySelector("button")?.textContent === "Close").toBe(footerClose);
  });

  it("marks every rendered part with its slot", () => {
    const dialog = renderDialog({}, {});
    expect(dialog.dataset.slot).toBe("dialog-content");
    for (const slot of ["dialog-header", "dialog-title", "dialog-description", "dialog-footer", "dialog-close"]) {
      expect(dialog.querySelector(`[data-slot=${slot}]`), slot).not.toBeNull();
    }
    expect(document.querySelector("[data-slot=dialog-overlay]")).not.toBeNull();
  });
});
