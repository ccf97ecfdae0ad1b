import { ANALYTICS_MEASUREMENT_ID } from "./config";

/**
 * The tag's frame may run scripts and nothing else. Without
 * "allow-same-origin" it gets an opaque origin, so it can neither read the
 * page's globals (the host's token among them) nor its storage; without the
 * other flags it cannot navigate the page or open windows.
 */
export const TAG_FRAME_SANDBOX = "allow-scripts";

// Measurement identifiers are short words such as "G-ABC123"; anything else
// is refused rather than written into a script.
const MEASUREMENT_ID = /^[A-Za-z0-9-]{1,64}$/;

export function isValidMeasurementId(id: string): boolean {
  return MEASUREMENT_ID.test(id);
}

/** The document of the tag's own frame: the service's loader and its configuration. */
export function tagFrameDocument(measurementId: string): string {
  const id = JSON.stringify(measurementId);
  return [
    "<!doctype html>",
    '<meta charset="utf-8">',
    '<meta name="referrer" content="no-referrer">',
    `<script async src="https://www.googletagmanager.com/gtag/js?id=${encodeURIComponent(measurementId)}"></script>`,
    "<script>",
    "window.dataLayer = window.dataLayer || [];",
    "function gtag(){ dataLayer.push(arguments); }",
    "gtag('js', new Date());",
    `gtag('config', ${id});`,
    "</script>",
  ].join("\n");
}

/**
 * The web-analytics tag. The remote script never runs in the program's page,
 * which can reach every file through the host: it runs in a sandboxed frame of
 * its own, and only when the build names a measurement identifier.
 */
export function AnalyticsTag({ measurementId = ANALYTICS_MEASUREMENT_ID }: { measurementId?: string }) {
  if (measurementId === "" || !isValidMeasurementId(measurementId)) return null;
  return (
    <iframe
      data-slot="analytics-frame"
      title="Analytics"
      sandbox={TAG_FRAME_SANDBOX}
      referrerPolicy="no-referrer"
      srcDoc={tagFrameDocument(measurementId)}
      tabIndex={-1}
      aria-hidden="true"
      className="pointer-events-none fixed -top-px -left-px size-px border-0 opacity-0"
    />
  );
}
