/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_CORVADEL_RELEASE_MANIFEST_URL?: string;
  readonly VITE_CORVADEL_SUPPORT_EMAIL?: string;
  readonly VITE_CORVADEL_ANALYTICS_ID?: string;
}
