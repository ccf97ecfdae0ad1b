// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render } from "@testing-library/react";
import { escapeClaimed, layerOpen, modalOpen } from "./escape";

afterEach(cleanup);

const escape = (prevented = false) => {
  const event = new KeyboardEvent("keydown", { key: "Escape", cancelable: true });
  if (prevented) event.preventDefault();
  return event;
};

describe("Escape closes only the topmost thing", () => {
  it.each([
    ["nothing open: the page's", null, false, false, false],
    ["a layer handled it already", null, true, true, false],
    ["an open dialog", <div role="dialog" data-state="open" />, false, true, true],
    ["a dialog that is closing", <div role="dialog" data-state="closed" />, false, false, false],
    ["an open menu bar menu", <div role="menu" data-state="open" />, false, true, false],
    ["a context menu (no state: shown only while open)", <div role="menu" />, false, true, false],
    ["a closed menu still in the document", <div role="menu" data-state="closed" />, false, false, false],
    ["an open select list", <div role="listbox" data-state="open" />, false, true, false],
    ["an alert dialog", <div role="alertdialog" data-state="open" />, false, true, true],
  ])("%s", (_name, layer, prevented, claimed, modal) => {
    if (layer !== null) render(layer);
    expect(escapeClaimed(escape(prevented))).toBe(claimed);
    expect(layerOpen()).toBe(layer !== null && claimed);
    expect(modalOpen()).toBe(modal);
  });
});
