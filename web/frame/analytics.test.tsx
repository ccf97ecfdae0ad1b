// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render } from "@testing-library/react";
import { AnalyticsTag, TAG_FRAME_SANDBOX, tagFrameDocument } from "./analytics";

afterEach(cleanup);

const frames = () => document.querySelectorAll("iframe");

describe("AnalyticsTag", () => {
  it.each([
    ["empty", ""],
    ["a script breakout", "G-1</script><script>alert(1)//"],
    ["quotes", "G-1'); fetch('x"],
  ])("loads nothing with an identifier that is %s", (_name, id) => {
    const { container } = render(<AnalyticsTag measurementId={id} />);
    expect(container.innerHTML).toBe("");
    expect(frames()).toHaveLength(0);
    expect(document.querySelectorAll("script")).toHaveLength(0);
  });

  it("runs the tag only in a sandboxed frame of its own, never in the page", () => {
    render(<AnalyticsTag measurementId="G-TEST123" />);
    const [frame] = frames();
    // Scripts only: no same-origin (so no access to the page or the host's token), no navigation, no pop-ups.
    expect(frame.getAttribute("sandbox")).toBe("allow-scripts");
    expect(TAG_FRAME_SANDBOX).toBe("allow-scripts");
    expect(frame.getAttribute("src")).toBeNull();
    expect(frame.getAttribute("referrerpolicy")).toBe("no-referrer");
    expect(frame.getAttribute("srcdoc")).toBe(tagFrameDocument("G-TEST123"));
    expect(frame.getAttribute("srcdoc")).toContain("https://www.googletagmanager.com/gtag/js?id=G-TEST123");
    expect(frame.getAttribute("srcdoc")).toContain(`gtag('config', "G-TEST123");`);
    expect(document.querySelectorAll("body > script, head > script")).toHaveLength(0);
  });
});
