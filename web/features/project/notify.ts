import { toast } from "sonner";

export type NotificationKind = "success" | "info" | "warning" | "error";

export interface Notification {
  kind: NotificationKind;
  title: string;
  description?: string;
  action?: { label: string; onClick: () => void };
}

export type Notify = (notification: Notification) => void;

export const showNotification: Notify = ({ kind, title, description, action }) => {
  toast[kind](title, { description, action });
};
