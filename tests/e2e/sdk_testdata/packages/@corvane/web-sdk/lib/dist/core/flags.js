import { record } from "./log";

export function getFlags() {
  return {};
}

export function persistFlagsFromURL(names) {
  record("persistFlagsFromURL " + names.join(","));
}

export function flagEnabled(name) {
  return false;
}
