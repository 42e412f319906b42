import { record } from "../log";

export function mergeIntoPubProvidedId(options) {
  record("mergeIntoPubProvidedId " + options.instances.join(","));
}
